/*
 * Exercises the file-backed registry, the mirroring of its file association into desktop files,
 * and the helpers that turn an association command into an Exec line. Most tests build their state
 * under a temporary folder: they write keys through one Registry, then read the file's raw text or
 * open it through a second instance, so that what counts is what reached the disc. The mirror
 * tests go on from there, calling MirrorFduAssociation on the stored keys and inspecting the
 * package, desktop entry and default-application list it leaves. Failures come from injected
 * faults, from plain files standing where folders are needed, and from small shell scripts found
 * through a replaced PATH.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/support_file_faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as it is. A file that is missing or cannot be opened gives an empty
// string, not an error, so a comparison against earlier content also needs that content to be
// non-empty to prove anything.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& text)
{
    // An ofstream does not create folders, so the parent must exist first. The unnamed stream is
    // closed at the end of its statement, so the text is in the file before the caller goes on.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The value of key in the first "[Desktop Entry]" group of a desktop file, unparsed.
std::optional<std::string> DesktopValue(const std::string& text, const std::string& key)
{
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lf = text.find('\n', pos);
        // With no further line feed the length is npos, so substr takes the rest and an
        // unterminated last line is still looked at.
        const std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        // The "=" belongs to the match and the match starts at the line's beginning, so "Type"
        // does not find "MimeType=...". The value keeps its escapes, which is the form ParseExec
        // expects.
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    return std::nullopt;
}

// How a desktop reads an Exec value: first the string escapes (\\ \n \t \r \s), then the quoting
// rules (double quotes group; inside them \" \` \$ \\ stand for the character), "%%" a literal "%".
// Field codes are returned as they stand ("%f").
std::vector<std::string> ParseExec(const std::string& value)
{
    // The escapes must be undone in full before the quotes are looked at, as both layers use the
    // backslash. The file text /opt/a\\"b inside quotes becomes /opt/a\"b here, and the second
    // pass makes it /opt/a"b.
    std::string s;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            // A character without a meaning of its own stands for itself, which is also how a
            // doubled backslash becomes one.
            s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 's' ? ' ' : e;
        } else {
            s += value[i];
        }
    }
    std::vector<std::string> args;
    std::string cur;
    // Kept apart from cur being empty: a pair of quotes with nothing between them is an empty
    // argument, while a run of blanks is none.
    bool inArg = false;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            // Before any other character the backslash is kept as an ordinary one and the scan
            // goes on with the next character.
            if (c == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos) {
                cur += s[++i];
            } else if (c == '"') {
                // Closing the quote does not end the argument; a blank or the end of the text
                // does, so text directly after the quote joins it.
                quoted = false;
            } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
                // Just the doubled form is folded. A single "%" falls through to the plain branch,
                // which is why "%f" comes out unchanged and "%%1" comes out as "%1".
                cur += '%';
                ++i;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = true;
            inArg = true;
        } else if (c == ' ') {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
        } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
            cur += '%';
            ++i;
            inArg = true;
        } else {
            // Outside quotes a reserved character would change what runs; none may appear unquoted.
            EXPECT_EQ(std::string(" \t\n\"'\\><~|&;$*?#()`").find(c), std::string::npos) << "unquoted '" << c << "' in " << value;
            cur += c;
            inArg = true;
        }
    }
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_FALSE(quoted) << "unterminated quote in " << value;
    if (inArg) args.push_back(cur);
    return args;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder and its own folders_. A test may change folders_ before it calls RegistryFile(), which
// works out the path anew on each call.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are names alone; neither folder is created here. Several tests rely on that when
        // they check that nothing was written or that missing folders get made.
        folders_ = {(dir_ / "data").string(), (dir_ / "config").string()};
    }

    std::string RegistryFile() const { return Registry::DefaultFileName(folders_); }

    // The start-up's association steps, as the window writes them.
    static void WriteAssociation(Registry& reg, const std::string& exe)
    {
        // Later steps open keys from the root, as the leading backslash says, so the root is
        // chosen first. An ASSERT that fails in this helper returns from the helper and not from
        // the test that called it.
        reg.SetRootKey(RegistryRoot::ClassesRoot);
        ASSERT_TRUE(reg.OpenKey("\\.fdu", true));
        reg.WriteString("", "fdu.File");
        // The class name is read back, so the keys below are built from what the registry holds
        // and not from the literal just written.
        const std::string className = reg.ReadString("");
        ASSERT_TRUE(reg.OpenKey("\\" + className, true));
        reg.WriteString("", "Tivano Settings file");
        ASSERT_TRUE(reg.OpenKey("\\" + className + "\\DefaultIcon", true));
        reg.WriteString("", exe + ",1");
        ASSERT_TRUE(reg.OpenKey("\\" + className + "\\shell\\open\\command", true));
        // Path and placeholder are quoted separately, so a path with blanks stays one argument:
        // /opt/My Apps/tivano gives "/opt/My Apps/tivano" "%1".
        reg.WriteString("", "\"" + exe + "\" \"%1\"");
        reg.CloseKey();
    }

    testsupport::TempDir temp_{"reg"};
    // Initialised from temp_, and members are initialised in the order of declaration, so it has
    // to stay below temp_.
    const fs::path dir_ = temp_.Path();
    XdgFolders folders_;
};

TEST_F(RegistryTest, DefaultFileIsTivanoRegistryIniUnderTheDataFolder)
{
    EXPECT_EQ(Registry::DefaultFileName(folders_), (dir_ / "data" / "Tivano" / "registry.ini").string());
}

TEST(XdgFoldersTest, AbsoluteVariablesAreUsedAndRelativeOnesIgnored)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, as the pointers from getenv may no longer hold once the
    // environment changes. An empty optional means the variable was unset, which the end of the
    // test must tell from set but empty.
    const std::optional<std::string> keepData = oldData ? std::optional<std::string>(oldData) : std::nullopt;
    const std::optional<std::string> keepConfig = oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;

    setenv("XDG_DATA_HOME", "/srv/share", 1);
    setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    XdgFolders f = XdgFolders::FromEnvironment();
    // The checks are EXPECTs so that a failure does not skip the restoring lines at the end; the
    // environment belongs to the whole process and later tests would see the changed values.
    EXPECT_EQ(f.dataHome, "/srv/share");
    EXPECT_EQ(f.configHome, "/srv/conf");

    // A relative value and a missing one take the same way out: both folders fall back to their
    // places below HOME.
    setenv("XDG_DATA_HOME", "relative/share", 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/tester", 1);
    f = XdgFolders::FromEnvironment();
    EXPECT_EQ(f.dataHome, "/home/tester/.local/share");
    EXPECT_EQ(f.configHome, "/home/tester/.config");

    setenv("HOME", home.c_str(), 1);
    if (keepData) setenv("XDG_DATA_HOME", keepData->c_str(), 1); else unsetenv("XDG_DATA_HOME");
    if (keepConfig) setenv("XDG_CONFIG_HOME", keepConfig->c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryTest, AssociationIsKeptInTheFileAndReadBackByAnotherInstance)
{
    const std::string exe = "/opt/My Apps/tivano";
    {
        // The writing instance is destroyed at the end of this block, so the one below can know
        // the values from the file alone.
        Registry reg(RegistryFile());
        WriteAssociation(reg, exe);
    }
    Registry reg(RegistryFile());
    // No SetRootKey is called on this instance, so a new Registry must start at the classes root
    // for the key to be found.
    ASSERT_TRUE(reg.OpenKey("\\.fdu", false));
    EXPECT_EQ(reg.ReadString(""), "fdu.File");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File", false));
    EXPECT_EQ(reg.ReadString(""), "Tivano Settings file");
    ASSERT_TRUE(reg.OpenKey("DefaultIcon", false));  // below the current key
    EXPECT_EQ(reg.ReadString(""), "/opt/My Apps/tivano,1");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File\\shell\\open\\command", false));
    EXPECT_EQ(reg.ReadString(""), "\"/opt/My Apps/tivano\" \"%1\"");
    EXPECT_EQ(reg.CurrentPath(), "fdu.File\\shell\\open\\command");

    const std::string text = ReadAll(RegistryFile());
    // The value with the empty name is stored as "@", directly under the header of its key. The
    // check covers the header and the line together, so the value cannot sit under another key.
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\.fdu]\n@=\"fdu.File\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\fdu.File\\shell\\open\\command]\n@=\"\\\"/opt/My Apps/tivano\\\" \\\"%1\\\"\"\n"),
              std::string::npos)
        << text;
}

TEST_F(RegistryTest, WritingAgainOverwritesAnotherClassName)
{
    Registry reg(RegistryFile());
    ASSERT_TRUE(reg.OpenKey("\\.fdu", true));
    reg.WriteString("", "Other.Document");
    reg.WriteString("Content Type", "application/octet-stream");
    WriteAssociation(reg, "/usr/bin/tivano");

    ASSERT_TRUE(reg.OpenKey("\\.fdu", false));
    EXPECT_EQ(reg.ReadString(""), "fdu.File");
    EXPECT_EQ(reg.ReadString("content type"), "application/octet-stream");  // other values stay
    const std::string text = ReadAll(RegistryFile());
    // The old text must be gone from the file, so a second write replaces the line and does not
    // add one after it.
    EXPECT_EQ(text.find("Other.Document"), std::string::npos);
}

TEST_F(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirFirstSpelling)
{
    Registry reg(RegistryFile());
    ASSERT_TRUE(reg.OpenKey("\\fdu.File\\Shell", true));
    reg.WriteString("FriendlyName", "a");
    ASSERT_TRUE(reg.OpenKey("\\FDU.FILE\\shell\\Open", true));
    // The first two names match existing keys and keep the spelling those were created with.
    // "Open" is new here, so it is stored as given.
    EXPECT_EQ(reg.CurrentPath(), "fdu.File\\Shell\\Open");
    ASSERT_TRUE(reg.OpenKey("\\fdu.file\\SHELL", false));
    EXPECT_EQ(reg.ReadString("friendlyname"), "a");
    reg.WriteString("FRIENDLYNAME", "b");
    EXPECT_EQ(reg.ReadString("FriendlyName"), "b");
    EXPECT_TRUE(reg.ValueExists("friendlyName"));
    EXPECT_FALSE(reg.ValueExists("Other"));
    const std::string text = ReadAll(RegistryFile());
    // The write through "FRIENDLYNAME" must have changed the existing value and left its name as
    // first written.
    EXPECT_NE(text.find("\"FriendlyName\"=\"b\""), std::string::npos) << text;
}

TEST_F(RegistryTest, OpeningAMissingKeyWithoutCreatingFailsAndKeepsTheCurrentKey)
{
    Registry reg(RegistryFile());
    EXPECT_FALSE(reg.OpenKey("\\.fdu", false));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(fs::exists(RegistryFile()));  // nothing created

    ASSERT_TRUE(reg.OpenKey("\\a\\b", true));
    EXPECT_TRUE(reg.KeyExists("\\a"));  // parents are created too
    // Without a leading backslash the name is looked up below the current key, here as a\b\c. The
    // failure must leave a\b open, since the next relative OpenKey builds on it.
    EXPECT_FALSE(reg.OpenKey("c", false));
    EXPECT_EQ(reg.CurrentPath(), "a\\b");
    ASSERT_TRUE(reg.OpenKey("c\\\\d\\", true));  // empty names between separators are dropped
    EXPECT_EQ(reg.CurrentPath(), "a\\b\\c\\d");
    // A missing value reads as an empty text, just as a stored empty one does; ValueExists is what
    // tells them apart.
    EXPECT_EQ(reg.ReadString("missing"), "");

    // Roots are separate trees.
    reg.SetRootKey(RegistryRoot::CurrentUser);
    // Choosing another root drops the open key, so a relative name cannot carry over from the tree
    // before.
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(reg.KeyExists("\\a"));
}

TEST_F(RegistryTest, TextsWithQuotesBackslashesAndLineEndsRoundTrip)
{
    // The file holds one value per line between quotes, so quotes, backslashes and line ends have
    // to be escaped on writing and restored on reading. The value names below contain a quote as
    // well, which puts them through the same treatment.
    const std::vector<std::string> texts = {"\"C:\\Program Files\\Tivano.exe\" \"%1\"", "a=b", "line\nnext\r\n", "\\", "\"", " blanks ", ""};
    {
        Registry reg(RegistryFile());
        ASSERT_TRUE(reg.OpenKey("\\k", true));
        for (size_t i = 0; i < texts.size(); ++i) reg.WriteString("v\"" + std::to_string(i), texts[i]);
    }
    Registry reg(RegistryFile());
    ASSERT_TRUE(reg.OpenKey("\\k", false));
    for (size_t i = 0; i < texts.size(); ++i) {
        // Needed beside the comparison: the last text is empty, and reading it would also give ""
        // if it had never been stored.
        EXPECT_TRUE(reg.ValueExists("v\"" + std::to_string(i)));
        EXPECT_EQ(reg.ReadString("v\"" + std::to_string(i)), texts[i]) << i;
    }
}

TEST_F(RegistryTest, AHandWrittenFileWithCrLfAndCommentsIsRead)
{
    WriteAll(RegistryFile(),
             "; comment\r\n[HKEY_CLASSES_ROOT\\.fdu]\r\n@=\"fdu.File\"\r\ngarbage line\r\n\"Name\"=\"x\"\r\n\r\n"
             "[HKEY_CLASSES_ROOT\\fdu.File]\r\n@=\"desc\"\r\n");
    Registry reg(RegistryFile());
    // The comment and the line that is neither header nor value are passed over, and "Name", which
    // follows the bad line, still belongs to this key. No carriage return may end up in a name or
    // value.
    ASSERT_TRUE(reg.OpenKey("\\.fdu", false));
    EXPECT_EQ(reg.ReadString(""), "fdu.File");
    EXPECT_EQ(reg.ReadString("Name"), "x");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File", false));
    EXPECT_EQ(reg.ReadString(""), "desc");
}

TEST_F(RegistryTest, KeysThatCannotBeCreatedFailSilently)
{
    // A plain file in the place of a parent folder makes creation fail for the superuser too,
    // which taking away permissions would not.
    WriteAll(dir_ / "blocker", "a file where a folder should be");
    Registry reg((dir_ / "blocker" / "Tivano" / "registry.ini").string());
    // Opening reports failure by its result, whereas WriteString throws RegistryError.
    EXPECT_FALSE(reg.OpenKey("\\.fdu", true));
    EXPECT_FALSE(reg.HasCurrentKey());
}

TEST_F(RegistryTest, AValueThatCannotBeWrittenRaisesFailedToSetDataAndKeepsTheFile)
{
    Registry reg(RegistryFile());
    ASSERT_TRUE(reg.OpenKey("\\.fdu", true));
    reg.WriteString("", "fdu.File");
    const std::string before = ReadAll(RegistryFile());

    // The file is rewritten through a temporary beside it and a rename; any failure keeps the old one.
    for (const faults::Step step : {faults::Step::CreateTemp, faults::Step::Write, faults::Step::Rename}) {
        SCOPED_TRACE(faults::StepName(step));
        // The fault lasts until the end of this pass of the loop, so each step fails alone and the
        // code after the loop runs without one.
        faults::InjectedFault fault(step, ENOSPC);
        try {
            reg.WriteString("", "other");
            FAIL() << "no error";
        } catch (const RegistryError& e) {
            // The message names the value as the caller gave it, so the default value shows as an
            // empty pair of quotes.
            EXPECT_STREQ(e.what(), "Failed to set data for ''");
        }
        try {
            reg.WriteString("Content Type", "x");
            FAIL() << "no error";
        } catch (const RegistryError& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'Content Type'");
        }
        // Compared after both failed writes: neither the change of an existing value nor the new
        // one may have reached the file.
        EXPECT_EQ(ReadAll(RegistryFile()), before);
    }

    Registry closed(RegistryFile());
    // The file is readable and the disc accepts writes here; the write fails because no key is
    // open on this instance.
    EXPECT_THROW(closed.WriteString("", "x"), RegistryError);
}

// A start sets the association the file already holds: nothing is written, so a full disc or a
// read-only folder does not stop it; a value that differs in one character is written as ever.
TEST_F(RegistryTest, ValuesTheFileAlreadyHoldsAreNotWrittenAgain)
{
    {
        Registry reg(RegistryFile());
        WriteAssociation(reg, "/usr/bin/tivano");
        ASSERT_TRUE(reg.OpenKey("\\.fdu", false));
        reg.WriteString("Content Type", "text/plain");
    }
    const std::string before = ReadAll(RegistryFile());
    {
        faults::InjectedFault fault(faults::Step::CreateTemp, ENOSPC);
        // Built while the fault is active, so opening the keys with create set must also get by
        // without a write when they exist.
        Registry again(RegistryFile());
        WriteAssociation(again, "/usr/bin/tivano");
        ASSERT_TRUE(again.OpenKey("\\.fdu", false));
        again.WriteString("content type", "text/plain");  // the same value under another spelling
        // The count is checked as well as the content, because a replacement that was tried and
        // failed would leave the same bytes behind.
        EXPECT_EQ(fault.Reached(faults::Step::CreateTemp), 0);
        EXPECT_EQ(ReadAll(RegistryFile()), before);
    }

    struct Case {
        const char* name;
        const char* value;
        const char* stored;
    };
    // The cases share one file and run in order, so the second is compared with the "text/plainx"
    // the first has stored. The last one is a value that does not exist yet: its empty text must
    // still be written, although reading it would have given "" before.
    const Case changed[] = {{"Content Type", "text/plainx", "\"Content Type\"=\"text/plainx\""},
                            {"Content Type", "Text/plain", "\"Content Type\"=\"Text/plain\""},
                            {"PerceivedType", "", "\"PerceivedType\"=\"\""}};
    for (const Case& c : changed) {
        SCOPED_TRACE(c.value);
        Registry reg(RegistryFile());
        ASSERT_TRUE(reg.OpenKey("\\.fdu", false));
        reg.WriteString(c.name, c.value);
        EXPECT_NE(ReadAll(RegistryFile()).find(c.stored), std::string::npos) << ReadAll(RegistryFile());
    }
}

// A registry file that exists but cannot be read is left alone: rewriting it would lose its keys.
TEST_F(RegistryTest, AnUnreadableFileIsLeftAloneNotReplaced)
{
    Registry reg(RegistryFile());
    ASSERT_TRUE(reg.OpenKey("\\.fdu", true));
    reg.WriteString("", "fdu.File");
    // Above the size any registry of this program reaches: not read, so counted unreadable.
    const std::string huge = ReadAll(RegistryFile()) + "; " + std::string(1024 * 1024, 'x') + "\n";
    { std::ofstream(RegistryFile(), std::ios::binary) << huge; }
    // What was appended is a comment line of more than 1 MiB, so the keys above it are still well
    // formed and the size is the sole obstacle.
    std::vector<std::string> unreadable = {RegistryFile()};
    if (::geteuid() != 0) {  // the superuser reads any file
        const std::string locked = (dir_ / "locked.ini").string();
        std::ofstream(locked, std::ios::binary) << "[HKEY_CLASSES_ROOT\\.fdu]\n@=\"fdu.File\"\n";
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        unreadable.push_back(locked);
    }
    for (const std::string& file : unreadable) {
        SCOPED_TRACE(file);
        Registry r(file);
        // Creating is allowed here and must still fail: treating the file as empty and adding the
        // key would replace its whole content.
        EXPECT_FALSE(r.OpenKey("\\.fdu", true));
        EXPECT_FALSE(r.OpenKey("\\fdu.File\\shell", true));
        EXPECT_EQ(r.ReadString(""), "");
    }
    // This instance opened its key while the file was still small. The open key must not let it
    // write over content it cannot read now.
    EXPECT_THROW(reg.WriteString("", "other"), RegistryError);
    EXPECT_EQ(ReadAll(RegistryFile()), huge);
    EXPECT_FALSE(MirrorFduAssociation(reg, folders_));
}

TEST(DesktopExec, ArgumentsAreQuotedAndEscapedByTheDesktopEntryRules)
{
    struct Case {
        std::string exe;
        std::string exec;  // as written into the file
    };
    // A path takes up to two layers. In /opt/$HOME/tivano quoting turns "$" into \$ and the string
    // escape then doubles the backslash, giving \\$ in the file. One backslash becomes two and
    // then four, which is eight in the literal below. "%" is doubled without calling for quotes,
    // and a line feed is written as the two characters \n.
    const Case cases[] = {
        {"/usr/bin/tivano", "/usr/bin/tivano %f"},
        {"/opt/My Apps/tivano", "\"/opt/My Apps/tivano\" %f"},
        {"/opt/a\"b/tivano", "\"/opt/a\\\\\"b/tivano\" %f"},
        {"/opt/$HOME/tivano", "\"/opt/\\\\$HOME/tivano\" %f"},
        {"/opt/back\\slash/tivano", "\"/opt/back\\\\\\\\slash/tivano\" %f"},
        {"/opt/100%/tivano", "/opt/100%%/tivano %f"},
        {"/opt/`id`/tivano", "\"/opt/\\\\`id\\\\`/tivano\" %f"},
        {"/opt/a;b|c&d/tivano", "\"/opt/a;b|c&d/tivano\" %f"},
        {"/opt/new\nline/tivano", "\"/opt/new\\nline/tivano\" %f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        // The path goes into the command without any escaping, so one with a quote in it must
        // still come out whole.
        EXPECT_EQ(DesktopExecFromCommand("\"" + c.exe + "\" \"%1\""), c.exec);
        const std::vector<std::string> args = ParseExec(c.exec);
        // The line above fixes the exact text; this one checks that a reader following the two
        // layers gets the path and the field code back as two arguments.
        EXPECT_EQ(args, (std::vector<std::string>{c.exe, "%f"}));
    }
}

TEST(DesktopExec, NoPathCanInjectAnArgumentOrAFieldCode)
{
    // Some entries imitate the end of the command itself. With /tmp/x" "%1 the command reads
    // "/tmp/x" "%1" "%1", and just the last "%1" is the file's place; all before it is the
    // program's path.
    const std::vector<std::string> nasty = {
        "/tmp/x\" %u \"y",   "/tmp/%f",          "/tmp/a b\\\" c",     "/tmp/'q'",  "/tmp/~user/(x)#*?",
        "/tmp/trailing\\",   "/tmp/$(rm -rf ~)", "/tmp/tab\there",     "/tmp/<in>", "/tmp/\\\\double",
        "/tmp/x\" \"%1",     "/tmp/=eq=",        "/tmp/%%",            "/tmp/\r",   "/tmp/\\n",
    };
    for (const std::string& exe : nasty) {
        SCOPED_TRACE(exe);
        const std::string exec = DesktopExecFromCommand("\"" + exe + "\" \"%1\"");
        // A real line feed would end the Exec line early and turn the rest of the path into a line
        // of its own in the desktop file.
        EXPECT_EQ(exec.find('\n'), std::string::npos);
        EXPECT_EQ(ParseExec(exec), (std::vector<std::string>{exe, "%f"}));
    }
}

TEST(DesktopExec, OtherCommandFormsAreSplitAtBlanksOutsideQuotes)
{
    EXPECT_EQ(SplitAssociationCommand("tivano --open \"%1\""), (std::vector<std::string>{"tivano", "--open", "%1"}));
    // Runs of blanks outside quotes, also at both ends, separate arguments without making empty
    // ones; the blank between the quotes stays.
    EXPECT_EQ(SplitAssociationCommand("  \"a b\"  c  "), (std::vector<std::string>{"a b", "c"}));
    EXPECT_EQ(SplitAssociationCommand("\"\""), (std::vector<std::string>{""}));
    // One file field code at most; a second "%1" is a literal argument.
    EXPECT_EQ(DesktopExecFromCommand("tivano %1 %1"), "tivano %f %%1");
    // An empty argument has to be written as a pair of quotes, or a reader would find no argument
    // there at all.
    EXPECT_EQ(QuoteExecArgument(""), "\"\"");
}

TEST_F(RegistryTest, MirrorWritesTheMimePackageDesktopEntryAndDefaultApplication)
{
    const std::string exe = (dir_ / "My Apps" / "tivano").string();
    Registry reg(RegistryFile());
    WriteAssociation(reg, exe);
    // Holds another type's default and a second group, so the checks at the end can show that the
    // new entry is merged in and the rest survives.
    WriteAll(dir_ / "config" / "mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n");

    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));

    const std::string package = ReadAll(dir_ / "data" / "mime" / "packages" / "tivano-fdu.xml");
    EXPECT_NE(package.find("<mime-type type=\"application/x-tivano-fdu\">"), std::string::npos) << package;
    EXPECT_NE(package.find("<glob pattern=\"*.fdu\"/>"), std::string::npos) << package;
    EXPECT_NE(package.find("<comment>Tivano Settings file</comment>"), std::string::npos) << package;

    const std::string entry = ReadAll(dir_ / "data" / "applications" / "tivano.desktop");
    ASSERT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    EXPECT_EQ(DesktopValue(entry, "Type"), "Application");
    EXPECT_EQ(DesktopValue(entry, "MimeType"), "application/x-tivano-fdu;");
    const std::optional<std::string> exec = DesktopValue(entry, "Exec");
    // A fatal check, since the value is dereferenced right after it.
    ASSERT_TRUE(exec);
    EXPECT_EQ(*exec, "\"" + exe + "\" %f");
    EXPECT_EQ(ParseExec(*exec), (std::vector<std::string>{exe, "%f"}));

    const IniFile mimeApps((dir_ / "config" / "mimeapps.list").string());
    EXPECT_EQ(mimeApps.ReadString("Default Applications", "application/x-tivano-fdu", ""), "tivano.desktop");
    EXPECT_EQ(mimeApps.ReadString("Default Applications", "text/plain", ""), "editor.desktop");
    EXPECT_EQ(mimeApps.ReadString("Added Associations", "image/png", ""), "viewer.desktop;");
}

// A start mirrors the association every time: files that already say it are not written again,
// so no replacement is made (nor synced), and a full disc does not fail the start.
TEST_F(RegistryTest, MirrorWritesNothingTheFilesAlreadySay)
{
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    const fs::path list = dir_ / "config" / "mimeapps.list";
    const std::string before = ReadAll(list);
    {
        faults::InjectedFault fault(faults::Step::CreateTemp, ENOSPC);
        EXPECT_TRUE(MirrorFduAssociation(reg, folders_));
        // The true result alone would not show that nothing was tried; the count does.
        EXPECT_EQ(fault.Reached(faults::Step::CreateTemp), 0);
    }
    EXPECT_EQ(ReadAll(list), before);

    // Another default for the type is replaced by the program's, the file's other lines kept.
    WriteAll(list, "[Default Applications]\napplication/x-tivano-fdu=other.desktop\ntext/plain=editor.desktop\n");
    // The fault ended with its block, so the list can be replaced again. The package and the entry
    // are unchanged, which leaves the foreign default as the one thing to correct.
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    const IniFile mimeApps(list.string());
    EXPECT_EQ(mimeApps.ReadString("Default Applications", "application/x-tivano-fdu", ""), "tivano.desktop");
    EXPECT_EQ(mimeApps.ReadString("Default Applications", "text/plain", ""), "editor.desktop");
}

TEST_F(RegistryTest, MirrorEscapesTheDescriptionAndCreatesMissingFolders)
{
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File", false));
    reg.WriteString("", "Files <of> \"Tivano\" & co");

    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    const std::string package = ReadAll(dir_ / "data" / "mime" / "packages" / "tivano-fdu.xml");
    // Each character is escaped once: the "&" that begins "&lt;" must not itself become "&amp;".
    EXPECT_NE(package.find("<comment>Files &lt;of&gt; &quot;Tivano&quot; &amp; co</comment>"), std::string::npos) << package;
    EXPECT_TRUE(fs::exists(dir_ / "config" / "mimeapps.list"));
}

TEST_F(RegistryTest, MirrorWritesNothingForAnIncompleteAssociation)
{
    Registry reg(RegistryFile());
    EXPECT_FALSE(MirrorFduAssociation(reg, folders_));  // no registry at all

    ASSERT_TRUE(reg.OpenKey("\\.fdu", true));
    reg.WriteString("", "fdu.File");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File", true));
    reg.WriteString("", "Tivano Settings file");
    EXPECT_FALSE(MirrorFduAssociation(reg, folders_));  // no open command

    // The data folder exists already because the registry lives in it, so the folders inside it
    // are checked. They show that the association is found incomplete before the first file is
    // written.
    EXPECT_FALSE(fs::exists(dir_ / "data" / "mime"));
    EXPECT_FALSE(fs::exists(dir_ / "data" / "applications"));
    EXPECT_FALSE(fs::exists(dir_ / "config"));
}

TEST_F(RegistryTest, MirrorReportsAFolderThatCannotBeWritten)
{
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    WriteAll(dir_ / "data" / "applications", "a file where a folder should be");
    EXPECT_FALSE(MirrorFduAssociation(reg, folders_));
    // The default application is not registered when its desktop entry could not be written, so
    // the list does not point to an entry that is missing.
    EXPECT_FALSE(fs::exists(dir_ / "config" / "mimeapps.list"));
}

// ---------------------------------------------------------------- the desktop's database tools

// PATH set to folder for as long as it lives.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder)
    {
        // Left empty when PATH is unset, so that the destructor removes the variable and does not
        // set it to an empty text.
        if (const char* old = std::getenv("PATH")) saved_ = old;
        setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath()
    {
        if (saved_)
            setenv("PATH", saved_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    // A copy would put the old PATH back when it is destroyed, while the first object still counts
    // on the new one.
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> saved_;
};

void WriteTool(const fs::path& path, const std::string& body)
{
    WriteAll(path, "#!/bin/sh\n" + body);
    // The kernel starts a script only with its execute bit set, which a newly written file lacks.
    // WriteAll has closed the file by now; one still open for writing could not be run.
    fs::permissions(path, fs::perms::owner_all);
}

// Adds two scripts under the names of the desktop's tools, in a folder that tests put into PATH
// through ScopedPath. log_ records their runs in order, so a test can tell whether, how often and
// with which arguments they were started.
class DesktopToolsTest : public RegistryTest {
protected:
    void SetUp() override
    {
        // Comes first in place of the base version this one overrides; without it folders_ would
        // stay empty.
        RegistryTest::SetUp();
        bin_ = dir_ / "bin";
        log_ = dir_ / "tools.log";
        // Each stand-in notes its name and every argument on a line of its own, and leaves the cache
        // the real tool builds.
        WriteTool(bin_ / "update-mime-database",
                  "printf 'update-mime-database\\n' >> '" + log_.string() + "'\n"
                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log_.string() + "'; done\n"
                  ": > \"$1/mime.cache\"\n");
        WriteTool(bin_ / "update-desktop-database",
                  "printf 'update-desktop-database\\n' >> '" + log_.string() + "'\n"
                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log_.string() + "'; done\n"
                  ": > \"$1/mimeinfo.cache\"\n");
    }

    fs::path bin_;
    fs::path log_;
};

TEST_F(DesktopToolsTest, MirrorRunsBothToolsOnItsFoldersWithFixedArgumentsAndNoShell)
{
    // A data folder whose name a shell would take apart and run.
    folders_.dataHome = (dir_ / "data $(touch INJECTED); 'x'").string();
    // folders_ was changed first, so the registry file lies in the oddly named folder too, while
    // the log stays outside it.
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    {
        ScopedPath path(bin_.string());
        ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    }
    // One bracketed line per tool means the whole folder name arrived as a single argument, blanks
    // and quotes included. The order of the two tools is fixed as well.
    EXPECT_EQ(ReadAll(log_), "update-mime-database\n[" + folders_.dataHome + "/mime]\nupdate-desktop-database\n[" +
                                 folders_.dataHome + "/applications]\n");
    EXPECT_FALSE(fs::exists("INJECTED"));
    EXPECT_FALSE(fs::exists(dir_ / "INJECTED"));
}

TEST_F(DesktopToolsTest, TheToolsRunAgainOnlyWhenWhatTheyReadChangedOrTheirCacheIsGone)
{
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    ScopedPath path(bin_.string());
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    const std::string once = ReadAll(log_);
    // An empty log would make the comparisons below hold without any tool having run.
    ASSERT_FALSE(once.empty());

    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));  // the next start: nothing changed
    EXPECT_EQ(ReadAll(log_), once);

    ASSERT_TRUE(reg.OpenKey("\\fdu.File", false));
    reg.WriteString("", "Receiver channel list");  // the comment of the package and of the entry
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    // Both files changed, so each tool has run exactly once more, with the same arguments as the
    // first time.
    EXPECT_EQ(ReadAll(log_), once + once);

    fs::remove(dir_ / "data" / "applications" / "mimeinfo.cache");
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    // The files are unchanged here; the missing cache alone is enough to run the tool again.
    EXPECT_TRUE(ReadAll(log_).ends_with("update-desktop-database\n[" + folders_.dataHome + "/applications]\n"));
}

TEST_F(DesktopToolsTest, WithoutTheToolsOrWithFailingOnesTheFilesAreWrittenAllTheSame)
{
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    {
        // This folder is never created, so the lookup finds nothing, and the scripts in bin_ stay
        // out of reach, as the missing log confirms.
        ScopedPath path((dir_ / "empty").string());  // neither tool installed
        EXPECT_TRUE(MirrorFduAssociation(reg, folders_));
    }
    EXPECT_TRUE(fs::exists(dir_ / "data" / "mime" / "packages" / "tivano-fdu.xml"));
    EXPECT_TRUE(fs::exists(dir_ / "data" / "applications" / "tivano.desktop"));
    EXPECT_FALSE(fs::exists(log_));

    WriteTool(bin_ / "update-mime-database", "exit 3\n");
    WriteTool(bin_ / "update-desktop-database", "exit 1\n");
    // With the folders gone the files have to be made again, so both tools are due and their
    // failing exit codes come into play.
    for (const char* folder : {"mime", "applications"}) fs::remove_all(dir_ / "data" / folder);
    ScopedPath path(bin_.string());
    EXPECT_TRUE(MirrorFduAssociation(reg, folders_));
    EXPECT_TRUE(fs::exists(dir_ / "data" / "applications" / "tivano.desktop"));
    EXPECT_TRUE(IniFile((dir_ / "config" / "mimeapps.list").string())
                    .ValueExists("Default Applications", "application/x-tivano-fdu"));
}

TEST_F(DesktopToolsTest, RunInstalledToolTellsWhetherTheToolRanAndSucceeded)
{
    WriteTool(bin_ / "ok-tool", "exit 0\n");
    WriteTool(bin_ / "failing-tool", "exit 2\n");
    // exec replaces the shell with sleep, so ending the started process ends the sleep itself and
    // leaves no child behind.
    WriteTool(bin_ / "hanging-tool", "exec sleep 30\n");
    WriteAll(bin_ / "not-executable", "#!/bin/sh\nexit 0\n");
    // The system folders are needed for sleep; with bin_ alone the script would fail at once and
    // not hang.
    ScopedPath path(bin_.string() + ":/bin:/usr/bin");
    struct Case {
        const char* program;
        // True means started and ended with code 0, so the failing tool counts as false although
        // it did start.
        bool ran;
    };
    const Case cases[] = {
        {"ok-tool", true},
        {"failing-tool", false},
        {"hanging-tool", false},  // killed after its time
        {"not-executable", false},
        {"no-such-tool", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(RunInstalledTool(c.program, {}, 300), c.ran) << c.program;
    // Only a name looked up in PATH runs, never a path.
    EXPECT_FALSE(RunInstalledTool((bin_ / "ok-tool").string(), {}));
}

TEST_F(RegistryTest, MirrorShipsTheIconAndNamesItInTheEntry)
{
    // Has a byte above the ASCII range and both kinds of line end, so the icon must pass through
    // byte by byte.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "icon data";
    Registry reg(RegistryFile());
    WriteAssociation(reg, "/usr/bin/tivano");
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_, png));
    EXPECT_EQ(ReadAll(dir_ / "data" / kDesktopIconFile), png);
    const std::string entry = ReadAll(dir_ / "data" / "applications" / "tivano.desktop");
    EXPECT_EQ(DesktopValue(entry, "Icon"), std::optional<std::string>(kDesktopIconName));

    // Without an icon the entry names none.
    fs::remove_all(dir_ / "data" / "applications");
    // The entry was removed before this call, so it is written from nothing and cannot keep the
    // Icon line of the first run.
    ASSERT_TRUE(MirrorFduAssociation(reg, folders_));
    EXPECT_EQ(DesktopValue(ReadAll(dir_ / "data" / "applications" / "tivano.desktop"), "Icon"), std::nullopt);
}

}  // namespace
