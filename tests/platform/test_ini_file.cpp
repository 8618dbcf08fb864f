/*
 * Checks IniFile against real files in a temporary folder: a test puts exact bytes on disk, calls
 * IniFile, then compares the value read or the whole file byte for byte. The fixture makes a new
 * folder before each test and removes it afterwards, so names such as test.ini can repeat. Reading
 * is expected to be lenient, with a missing file, section or key giving the default. Writing must
 * keep unrelated lines in place and raise an error when the file cannot be written. Reads must
 * reflect the file as it is at the moment of the call, even when something else has changed it.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed with everything in it afterwards.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "tivano-ini-XXXXXX").string();
        // mkdtemp fills in the six X characters in place, so it needs the writable buffer, and
        // tmpl holds the real folder name only after this call. A fatal failure here also keeps
        // the test body from running.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(dir_, ec);
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::string Put(const std::string& bytes, const std::string& name = "test.ini") const
    {
        const std::string path = PathOf(name);
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the path is returned. Binary mode keeps CR LF as given, and a file already there is
        // replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Bytes(const std::string& path)
    {
        // A file that cannot be opened yields an empty string, so a comparison with expected text
        // fails instead of throwing.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

struct ReadCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nothing: the key counts as missing
};

TEST_F(IniFileTest, ReadsValuesAsTheProfileFunctionsDo)
{
    // The order of steps matters: blanks are trimmed first, then one surrounding pair of quotes is
    // removed. So ""x"" gives "x" with its inner quotes, and a lone quote is no pair and stays.
    // With two equal sections only the first is searched, so a key that stands only in the second
    // is missing.
    const ReadCase cases[] = {
        {"plain pair", "[S]\nkey=value\n", "S", "key", "value"},
        {"key compared without case", "[S]\nCurlng_Text=English.lng\n", "S", "CURLNG_text", "English.lng"},
        {"section compared without case", "[TfrmMain]\nk=v\n", "TFRMMAIN", "k", "v"},
        {"blanks around key, = and value", "[S]\n  key \t=   some value \t \n", "S", "key", "some value"},
        {"present but empty", "[S]\nkey=\n", "S", "key", ""},
        {"present, only blanks", "[S]\nkey=   \n", "S", "key", ""},
        {"quotes keep inner blanks", "[S]\nkey=\"  two  words \"\n", "S", "key", "  two  words "},
        {"quotes after trimming", "[S]\nkey=  \"x\"  \n", "S", "key", "x"},
        {"only one pair of quotes", "[S]\nkey=\"\"x\"\"\n", "S", "key", "\"x\""},
        {"empty quotes", "[S]\nkey=\"\"\n", "S", "key", ""},
        {"a lone quote stays", "[S]\nkey=\"\n", "S", "key", "\""},
        {"an unbalanced quote stays", "[S]\nkey=\"abc\n", "S", "key", "\"abc"},
        {"inner quotes stay", "[S]\nkey=a \"b\" c\n", "S", "key", "a \"b\" c"},
        {"value may hold =", "[S]\nkey=a=b\n", "S", "key", "a=b"},
        {"CR LF line ends", "[S]\r\nkey=value\r\nnext=x\r\n", "S", "key", "value"},
        {"CR LF, empty value", "[S]\r\nkey=\r\n", "S", "key", ""},
        {"BOM before the first section", "\xEF\xBB\xBF[S]\nkey=value\n", "S", "key", "value"},
        {"no line end at the end", "[S]\nkey=value", "S", "key", "value"},
        {"UTF-8 passed through", "[S]\nkey= Позиция \n", "S", "key", "Позиция"},
        {"missing key", "[S]\nother=1\n", "S", "key", std::nullopt},
        {"missing section", "[T]\nkey=1\n", "S", "key", std::nullopt},
        {"key of the next section", "[S]\na=1\n[T]\nkey=2\n", "S", "key", std::nullopt},
        {"key before any section", "key=1\n[S]\na=1\n", "S", "key", std::nullopt},
        {"commented key", "[S]\n;key=1\n", "S", "key", std::nullopt},
        {"line without = ignored", "[S]\nkey\nkey2\nkey=3\n", "S", "key", "3"},
        {"first of two equal keys", "[S]\nkey=1\nKEY=2\n", "S", "key", "1"},
        {"first of two equal sections", "[S]\nkey=1\n[s]\nkey=2\n", "S", "key", "1"},
        {"only in the second equal section", "[S]\na=1\n[s]\nkey=2\n", "S", "key", std::nullopt},
        {"section after others", "[A]\nkey=1\n\n[B]\nkey=2\n", "b", "key", "2"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini(Put(c.file));
        // The three calls must agree on missing versus empty. For "key=" FindString holds an empty
        // string, ValueExists is true and ReadString gives "", while for a missing key ReadString
        // falls back to the default.
        EXPECT_EQ(ini.FindString(c.section, c.key), c.expected);
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected.has_value());
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected.value_or("<default>"));
    }
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReading)
{
    const std::string path = PathOf("none.ini");
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "key", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("S", "key", ""), "");
    EXPECT_FALSE(ini.SectionExists("S"));
    EXPECT_TRUE(ini.ReadSection("S").empty());
    EXPECT_FALSE(fs::exists(path));

    // A missing parent folder is no error for reading either, though a write to such a path raises
    // one.
    const IniFile inMissingFolder(PathOf("no/such/folder/x.ini"));
    EXPECT_EQ(inMissingFolder.ReadString("S", "key", "dflt"), "dflt");
}

TEST_F(IniFileTest, ReadSectionListsEachKeyOnceInFileOrder)
{
    // A repeats a in other case and is dropped, and =6 has no key name. The comment and the line
    // without = are no keys, which leaves z, a and M in the spelling of the file.
    const IniFile ini(Put("[A]\nx=0\n[Sat]\nz=1\r\na=2\n;c=3\nnoequals\nM = 4\nA=5\n=6\n[B]\ny=7\n"));
    EXPECT_EQ(ini.ReadSection("sat"), (std::vector<std::string>{"z", "a", "M"}));
    EXPECT_TRUE(ini.SectionExists("SAT"));
    EXPECT_TRUE(ini.SectionExists("B"));
    EXPECT_FALSE(ini.SectionExists("C"));
}

TEST_F(IniFileTest, FirstWriteCreatesTheFileWithLfLines)
{
    const std::string path = PathOf("Tivano.ini");
    IniFile ini(path);
    ini.WriteString("TfrmMain", "Doc1", "False");
    ini.WriteString("TfrmMain", "Doc1_X", "120");
    ini.WriteString("Sat", "Name", "32");
    // Sections follow each other without a blank line, and there are no blanks around the = sign.
    EXPECT_EQ(Bytes(path), "[TfrmMain]\nDoc1=False\nDoc1_X=120\n[Sat]\nName=32\n");
}

TEST_F(IniFileTest, WriteKeepsEveryUnrelatedLineInPlace)
{
    const std::string path = Put(
        "; settings\r\n"
        "[TfrmMain]\r\n"
        "Doc1=False\r\n"
        "Doc1_X = 5\r\n"
        "; panel 4\r\n"
        "junk line\r\n"
        "\r\n"
        "[Sat]\r\n"
        "Name=100\r\n");
    IniFile ini(path);
    // The line keeps its place and the file's spelling of the key, but is written anew as
    // Doc1_X=77, without the blanks that stood around the = sign.
    ini.WriteString("TFRMMAIN", "doc1_x", "77");  // existing key, other spelling
    // The new key goes after the last line of its section that is not blank, so the blank line
    // still separates it from [Sat].
    ini.WriteString("TfrmMain", "Doc2", "True");  // new key of an existing section
    ini.WriteString("LNB", "Freq", "9750");       // new section
    // A rewrite ends every line with LF, so the CR LF of the input is gone even from lines whose
    // text did not change.
    EXPECT_EQ(Bytes(path),
              "; settings\n"
              "[TfrmMain]\n"
              "Doc1=False\n"
              "Doc1_X=77\n"
              "; panel 4\n"
              "junk line\n"
              "Doc2=True\n"
              "\n"
              "[Sat]\n"
              "Name=100\n"
              "[LNB]\n"
              "Freq=9750\n");
    EXPECT_EQ(ini.ReadSection("TfrmMain"), (std::vector<std::string>{"Doc1", "Doc1_X", "Doc2"}));
}

TEST_F(IniFileTest, RewriteKeepsTheBom)
{
    const std::string path = Put("\xEF\xBB\xBF[S]\nk=1\n");
    IniFile ini(path);
    ini.WriteString("S", "k", "2");
    EXPECT_EQ(Bytes(path), "\xEF\xBB\xBF[S]\nk=2\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
}

TEST_F(IniFileTest, WritesAreSeenAtOnceByEveryReader)
{
    const std::string path = PathOf("shared.ini");
    IniFile writer(path);
    // The reader is made before the file exists, so its later results cannot come from anything
    // loaded at construction.
    const IniFile reader(path);
    writer.WriteString("S", "k", "1");
    EXPECT_EQ(reader.ReadString("S", "k", ""), "1");
    writer.WriteString("S", "k", "");
    EXPECT_EQ(reader.ReadString("S", "k", "dflt"), "");
    Put("[S]\nk=changed outside\n", "shared.ini");
    EXPECT_EQ(reader.ReadString("S", "k", ""), "changed outside");
}

TEST_F(IniFileTest, WrittenValuesReadBack)
{
    // A value may hold = because only the first one splits the line, and x;y must come back whole
    // although a semicolon at the start of a line makes it a comment.
    const std::string values[] = {"", "0", "-15", "TBXMultiDock3", "Один раз", "a=b", "x;y"};
    IniFile ini(PathOf("round.ini"));
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        ini.WriteString("S", "key", v);
        EXPECT_EQ(ini.ReadString("S", "key", "<default>"), v);
    }
    // Seven writes to one key must have replaced the same line, not added new ones.
    EXPECT_EQ(ini.ReadSection("S").size(), 1u);
}

TEST_F(IniFileTest, EraseSectionRemovesItsLinesOnly)
{
    const std::string path = Put(
        "[Sat]\nName=1\n; kept with the section\n\n"
        "[TfrmMain]\nDoc1=True\n"
        "[SAT]\nWidth=2\n"
        "[LNB]\nFreq=3\n");
    IniFile ini(path);
    // Unlike reading, which stops at the first equal section, erasing removes both [Sat] and
    // [SAT]. If only the first went, the second would come into view and Width would seem to
    // belong to Sat.
    ini.EraseSection("sat");
    EXPECT_EQ(Bytes(path), "[TfrmMain]\nDoc1=True\n[LNB]\nFreq=3\n");
    EXPECT_FALSE(ini.SectionExists("Sat"));
    EXPECT_EQ(ini.ReadString("Sat", "Name", "gone"), "gone");

    ini.WriteString("Sat", "Name", "4");  // a layout section is emptied, then written again
    EXPECT_EQ(ini.ReadSection("Sat"), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc1", ""), "True");
}

TEST_F(IniFileTest, EraseOfAMissingSectionChangesNothing)
{
    const std::string content = "[A]\r\nk=1\r\n";
    const std::string path = Put(content);
    IniFile(path).EraseSection("B");
    // The CR LF ends are still there, which shows that the file was not rewritten at all.
    EXPECT_EQ(Bytes(path), content);

    const std::string none = PathOf("none.ini");
    IniFile(none).EraseSection("A");
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(IniFileTest, FailedWritesRaiseUnableToWriteTo)
{
    Put("not a folder", "plain.txt");
    fs::create_directory(PathOf("folder.ini"));
    const std::string paths[] = {
        PathOf("missing/Tivano.ini"),    // the folder is not created
        PathOf("plain.txt/Tivano.ini"),  // parent is a regular file
        PathOf("folder.ini"),            // the name is a folder
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        IniFile ini(path);
        try {
            ini.WriteString("TfrmMain", "Doc1", "False");
            // A non-fatal failure lets the loop go on to the remaining paths.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        // The value of a failed write must not linger in the object: a later read still gives the
        // default.
        EXPECT_EQ(ini.ReadString("TfrmMain", "Doc1", "unchanged"), "unchanged");
    }
    EXPECT_FALSE(fs::exists(PathOf("missing")));

    // Erasing raises the same error when the path is a folder, whereas erasing from a file that
    // does not exist does nothing.
    IniFile folder(PathOf("folder.ini"));
    try {
        folder.EraseSection("Sat");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + PathOf("folder.ini"));
    }
}

}  // namespace
