/*
 * Checks IniFile through its public calls, on files that mostly live in a temporary folder of the
 * running test. A typical test puts raw bytes on disk, builds an IniFile on that path and compares
 * either a value read or the bytes left behind. Writes gather inside the object and reach the disk
 * at UpdateFile, so the write tests look at the file both before and after that call. Injected
 * faults and unusable paths cover the failing side, where the old content has to survive.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/support_file_faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed with everything in it afterwards.
class IniFileTest : public ::testing::Test {
protected:

    // The name may hold folders, as in no/such/folder/x.ini; nothing is created for it.
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode keeps CR LF, BOM and non-UTF-8 bytes exactly as given. The stream is a
    // temporary, closed at the end of its statement, so the bytes are on disk before the path is
    // returned. Calling it again with the same name replaces the old content.
    std::string Put(const std::string& bytes, const std::string& name = "test.ini") const
    {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Raw bytes, so that line ends and the BOM can be compared. A file that is not there gives an
    // empty string, so absence has to be tested with fs::exists.
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Has to stay above dir_: members are initialised in declaration order, and dir_ is taken from
    // temp_.
    testsupport::TempDir temp_{"ini"};
    const fs::path dir_ = temp_.Path();
};

// An empty string and nothing are different outcomes here: key= is present with an empty value,
// while ;key=1 is no key at all.
struct ReadCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nothing: the key counts as missing
};

TEST_F(IniFileTest, ReadsValuesAsTheProfileFunctionsDo)
{
    // Blanks are trimmed first, then at most one pair of quotes goes. So a quoted x with blanks
    // outside gives x, a doubly quoted x keeps its inner pair, and a single quote character is too
    // short to be a pair and stays.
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
        // Put reuses test.ini and truncates it, so a case sees nothing of the one before.
        const IniFile ini(Put(c.file));
        // The three calls have to agree. For a key that is not there they give nothing, false and
        // <default>; for key= they give an empty string, true and an empty string, so an empty
        // value must not be replaced by the default.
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

    // A folder that does not exist reads like a file that does not exist: defaults, no exception.
    const IniFile inMissingFolder(PathOf("no/such/folder/x.ini"));
    EXPECT_EQ(inMissingFolder.ReadString("S", "key", "dflt"), "dflt");
}

TEST_F(IniFileTest, ReadSectionListsEachKeyOnceInFileOrder)
{
    // Of the lines in [Sat], z, a and M remain. ;c=3 is a comment, noequals has no equals sign,
    // A=5 repeats a in another case, and =6 has no key name. x and y belong to the neighbouring
    // sections. One line ends in CR LF and the others in LF, which must not matter.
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
    EXPECT_FALSE(fs::exists(path)) << "written by UpdateFile only";
    ini.UpdateFile();
    // Sections and keys stand in the order of their first write, with no blank line put between
    // sections.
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
    // The line keeps the file's spelling of the key, but the blanks around the equals sign go:
    // Doc1_X = 5 becomes Doc1_X=77.
    ini.WriteString("TFRMMAIN", "doc1_x", "77");  // existing key, other spelling
    // The new line goes after the last non-blank line of the section, so the blank line that sets
    // off [Sat] stays where it was.
    ini.WriteString("TfrmMain", "Doc2", "True");  // new key of an existing section
    ini.WriteString("LNB", "Freq", "9750");       // new section
    ini.UpdateFile();
    // The file came in with CR LF; a rewrite ends each line with LF, also on lines that were not
    // changed.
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
    ini.UpdateFile();
    // The BOM has to stay in front of the first section and appear once; doubled or moved, it
    // would become part of a line.
    EXPECT_EQ(Bytes(path), "\xEF\xBB\xBF[S]\nk=2\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
}

// One update writes the file once, whole, through a temporary file; what it wrote is what the next
// reader reads, and an object that was not changed writes nothing.
TEST_F(IniFileTest, AnUpdateWritesTheFileOnceAndLaterReadersSeeIt)
{
    const std::string path = Put("[S]\nold=1\n", "shared.ini");
    IniFile writer(path);
    {
        // Step::None makes nothing fail. The object serves as a counter here: Reached tells how
        // often a step of the write was run.
        faults::InjectedFault none(faults::Step::None, 0);
        for (int i = 0; i < 100; ++i) writer.WriteString("S", "k" + std::to_string(i), std::to_string(i));
        // Erasing a section that is not there must leave the waiting writes alone.
        writer.EraseSection("Gone");
        EXPECT_TRUE(writer.Modified());
        EXPECT_EQ(Bytes(path), "[S]\nold=1\n") << "nothing written before the update";
        writer.UpdateFile();
        writer.UpdateFile();  // nothing waits: no second write
        EXPECT_FALSE(writer.Modified());
        // 100 writes, one erase and two updates add up to a single temporary file and a single
        // rename.
        EXPECT_EQ(none.Reached(faults::Step::CreateTemp), 1);
        EXPECT_EQ(none.Reached(faults::Step::Rename), 1);
    }
    const IniFile reader(path);
    EXPECT_EQ(reader.ReadString("S", "old", ""), "1");
    EXPECT_EQ(reader.ReadString("S", "k99", ""), "99");
    // old plus k0 to k99 make 101 keys.
    EXPECT_EQ(reader.ReadSection("S").size(), 101u);
}

// A failed update leaves the file as it was and keeps the changes waiting, so a later update
// can still write them.
TEST_F(IniFileTest, AFailedUpdateKeepsTheOldFileAndTheChanges)
{
    const std::string path = Put("[TfrmMain]\nDoc1=False\n");
    IniFile ini(path);
    ini.WriteString("TfrmMain", "Doc1", "True");
    // The steps follow the path of a write: create the temporary file, fill it, sync it, rename
    // it. Whichever one fails, the target must still hold its old bytes, and Modified must stay
    // true for the next round of the loop.
    for (const auto& [step, error] : {std::pair{faults::Step::CreateTemp, ENOSPC}, std::pair{faults::Step::Write, ENOSPC},
                                      std::pair{faults::Step::SyncFile, EIO}, std::pair{faults::Step::Rename, EIO}}) {
        SCOPED_TRACE(faults::StepName(step));
        faults::InjectedFault fault(step, error);
        EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
        EXPECT_EQ(Bytes(path), "[TfrmMain]\nDoc1=False\n");
        EXPECT_TRUE(ini.Modified());
    }
    // No fault is active any more. The value was set once, before the four failures, so this
    // update can write it only if the object kept it.
    ini.UpdateFile();
    EXPECT_EQ(Bytes(path), "[TfrmMain]\nDoc1=True\n");
}

TEST_F(IniFileTest, WrittenValuesReadBack)
{
    // Besides Cyrillic text, the values hold an equals sign and a semicolon: both are plain
    // characters once the value has begun.
    const std::string values[] = {"", "0", "-15", "TBXMultiDock3", "Один раз", "a=b", "x;y"};
    IniFile ini(PathOf("round.ini"));
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        // UpdateFile is not called in this test, so the reads see changes that are still waiting
        // in the object.
        ini.WriteString("S", "key", v);
        EXPECT_EQ(ini.ReadString("S", "key", "<default>"), v);
    }
    // Seven writes to the same key replace one another and leave one line.
    EXPECT_EQ(ini.ReadSection("S").size(), 1u);
}

TEST_F(IniFileTest, EraseSectionRemovesItsLinesOnly)
{
    // Sat occurs twice, in different case. A lookup uses the first such section, but erasing takes
    // both, along with the comment and the blank line inside the first.
    const std::string path = Put(
        "[Sat]\nName=1\n; kept with the section\n\n"
        "[TfrmMain]\nDoc1=True\n"
        "[SAT]\nWidth=2\n"
        "[LNB]\nFreq=3\n");
    IniFile ini(path);
    ini.EraseSection("sat");
    ini.UpdateFile();
    EXPECT_EQ(Bytes(path), "[TfrmMain]\nDoc1=True\n[LNB]\nFreq=3\n");
    EXPECT_FALSE(ini.SectionExists("Sat"));
    EXPECT_EQ(ini.ReadString("Sat", "Name", "gone"), "gone");

    ini.WriteString("Sat", "Name", "4");  // a layout section is emptied, then written again
    // Width stood in the second Sat section; it must not come back with the new one.
    EXPECT_EQ(ini.ReadSection("Sat"), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc1", ""), "True");
}

TEST_F(IniFileTest, EraseOfAMissingSectionChangesNothing)
{
    // The CR LF ends are the proof: a rewrite would turn them into LF, so equal bytes mean that
    // the file was not written.
    const std::string content = "[A]\r\nk=1\r\n";
    const std::string path = Put(content);
    IniFile ini(path);
    ini.EraseSection("B");
    EXPECT_FALSE(ini.Modified());
    ini.UpdateFile();
    EXPECT_EQ(Bytes(path), content);

    // The same on a file that does not exist: with no change waiting, the update must not create
    // an empty file.
    const std::string none = PathOf("none.ini");
    IniFile missing(none);
    missing.EraseSection("A");
    missing.UpdateFile();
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
            // Both calls stand inside the try, because the failure may come from the write as well
            // as from the update. Either way the text has to name the path.
            ini.WriteString("TfrmMain", "Doc1", "False");
            ini.UpdateFile();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        // A fresh object on the same path reads the default, so nothing of the failed write can
        // have landed there.
        EXPECT_EQ(IniFile(path).ReadString("TfrmMain", "Doc1", "unchanged"), "unchanged");
    }
    EXPECT_FALSE(fs::exists(PathOf("missing")));

    IniFile folder(PathOf("folder.ini"));
    try {
        // Erasing raises here by itself, without UpdateFile. On a file that merely does not exist
        // it changes nothing and raises nothing.
        folder.EraseSection("Sat");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + PathOf("folder.ini"));
    }
}

// A file above 1 MiB counts as missing (a value read from it takes its default); a rewrite then
// replaces it with the file's new content.
TEST_F(IniFileTest, AFileAbove1MiBCountsAsMissing)
{
    // The header ends in a semicolon, so the filler behind it is one long comment line and cannot
    // affect the lookup.
    const std::string header = "[TfrmMain]\nCurlng_Text=Deutsch.lng\n;";
    // Header, filler and the final line end make exactly kMaxFileSize bytes. The second file has
    // one filler byte more and is over the limit, so the limit itself still counts as readable.
    const std::string atLimit = Put(header + std::string(IniFile::kMaxFileSize - header.size() - 1, 'x') + "\n", "at.ini");
    const std::string above = Put(header + std::string(IniFile::kMaxFileSize - header.size(), 'x') + "\n", "above.ini");
    EXPECT_EQ(IniFile(atLimit).ReadString("TfrmMain", "Curlng_Text", "English.lng"), "Deutsch.lng");
    EXPECT_EQ(IniFile(above).ReadString("TfrmMain", "Curlng_Text", "English.lng"), "English.lng");
    EXPECT_FALSE(IniFile(above).SectionExists("TfrmMain"));

    // The object starts out empty for such a file, so the rewritten file holds Doc1 and no longer
    // Curlng_Text.
    IniFile rewrite(above);
    rewrite.WriteString("TfrmMain", "Doc1", "True");
    rewrite.UpdateFile();
    EXPECT_EQ(Bytes(above), "[TfrmMain]\nDoc1=True\n");
}

// A pipe or a device is no INI file: it is not read (nor waited for) and not written.
TEST_F(IniFileTest, APipeIsNeitherReadNorWritten)
{
    // A plain open of a FIFO for reading waits until someone opens it for writing. Nobody does so
    // here, so a reader that did not look at the file type first would hang the test.
    const std::string pipe = PathOf("pipe.lng");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const IniFile ini(pipe);
    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXItem1_Caption", "dflt"), "dflt");
    IniFile writer(pipe);
    // The refusal comes with the write itself, before any update.
    EXPECT_THROW(writer.WriteString("S", "k", "v"), std::runtime_error);
    // /dev/zero has no end, so reading it up to the end would not return.
    EXPECT_EQ(IniFile("/dev/zero").ReadSection("S"), std::vector<std::string>{});
}

// Language files written by older versions are Windows-1251; a valid UTF-8 file stays UTF-8.
TEST_F(IniFileTest, TextThatIsNotUtf8IsReadAsWindows1251WhereAsked)
{
    struct Case {
        const char* what;
        std::string bytes;
        IniText text;
        std::string expected;
    };
    // The choice is made for the file as a whole. When it is not valid UTF-8 and the caller allows
    // Windows-1251, each byte is taken as one character, so C0 AF becomes the two letters
    // expected. With IniText::Utf8 the bytes CE F2 come back unchanged, although they are not
    // valid UTF-8.
    const Case cases[] = {
        {"Windows-1251", "[TfrmMain]\nTBXItem1_Caption=\xCE\xF2\xEA\xF0\xFB\xF2\xFC\n", IniText::Utf8OrWindows1251,
         "Открыть"},
        {"Windows-1251 after a BOM", "\xEF\xBB\xBF[TfrmMain]\nTBXItem1_Caption=\xB9 1\n", IniText::Utf8OrWindows1251, "№ 1"},
        {"UTF-8", "[TfrmMain]\nTBXItem1_Caption=Открыть\n", IniText::Utf8OrWindows1251, "Открыть"},
        {"UTF-8 asked", "[TfrmMain]\nTBXItem1_Caption=\xCE\xF2\n", IniText::Utf8, "\xCE\xF2"},
        // An overlong form is no UTF-8: the whole file is Windows-1251.
        {"overlong", "[TfrmMain]\nTBXItem1_Caption=\xC0\xAF\n", IniText::Utf8OrWindows1251, "АЇ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini(Put(c.bytes, "Russian.lng"), c.text);
        EXPECT_EQ(ini.ReadString("TfrmMain", "TBXItem1_Caption", ""), c.expected);
    }
}

}  // namespace
