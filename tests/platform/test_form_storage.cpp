/*
 * Checks how FormStorage moves properties and named values between a program and one section of an
 * INI file. A test writes a file with Put, binds keys to getters and setters, adds values, calls
 * Restore or Save and compares the texts or the file. Restore runs the placement handler, then the
 * properties, then the values, and the kind of a property decides what happens to blanks, missing
 * keys and exceptions. The failure tests hold an InjectedFault around Save and look at the bytes
 * left on disk.
 */
#include "platform/form_storage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/support_file_faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A component with one text property, as the storage sees it.
struct Component {
    std::string text;
    // Counts setter calls, which tells a property set to an empty or equal text from one that was
    // not touched.
    int sets = 0;
};

class FormStorageTest : public ::testing::Test {
protected:

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode keeps line ends and control characters as given. The stream is a temporary that
    // closes at the end of its statement, so the file is complete before the path is returned. A
    // second call with the same name replaces the file.
    std::string Put(const std::string& bytes, const std::string& name = "English.lng") const
    {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Both lambdas refer to the component itself, so it must still exist whenever the storage
    // restores or saves.
    static void Bind(FormStorage& s, const std::string& key, Component& c, FormStorage::PropertyKind kind)
    {
        s.AddProperty(
            key, [&c] { return c.text; },
            [&c](const std::string& v) {
                c.text = v;
                ++c.sets;
            },
            kind);
    }

    testsupport::TempDir temp_{"storage"};
    // Initialised from temp_, so it has to be declared after it.
    const fs::path dir_ = temp_.Path();
};

using Kind = FormStorage::PropertyKind;

// A getter of a fixed text that counts its calls.
FormStorage::Getter Counted(int& calls, std::string text)
{
    // The text is copied into the getter but the counter is a reference, so the caller's counter
    // must outlive the storage's use of it.
    return [&calls, text] {
        ++calls;
        return text;
    };
}

struct CaptionCase {
    const char* what;
    std::optional<std::string> file;  // nothing: no file at all
    std::string design;               // the caption before the restore
    std::string expected;
};

TEST_F(FormStorageTest, CaptionsAreTrimmedOfBlanksAndControlCharacters)
{
    // Two paths lead to a trimmed caption. With the key present, the text from the file is
    // trimmed; the quotes in two rows keep the outer blanks alive through reading, so it is the
    // caption step that removes them. With the key, section or file missing, the component's
    // current text is fetched, trimmed and set back, so " Позиция" becomes "Позиция". Blanks
    // inside stay: "Sound  Mode" keeps both of its own.
    const CaptionCase cases[] = {
        {"value replaces the caption", "[TfrmMain]\nTBXItem1_Caption=Open\n", "Открыть", "Open"},
        {"key compared without case", "[tfrmmain]\ntbxitem1_caption=Open\n", "Открыть", "Open"},
        {"quoted blanks and control characters go", "[TfrmMain]\nTBXItem1_Caption=\"\x01 Open \t\x1f\"\n", "x",
         "Open"},
        {"inner blanks stay", "[TfrmMain]\nTBXItem1_Caption=\" Sound  Mode \"\n", "x", "Sound  Mode"},
        {"empty value empties the caption", "[TfrmMain]\nTBXItem1_Caption=\n", "Открыть", ""},
        {"missing key trims the design caption", "[TfrmMain]\nOther_Caption=x\n", " Позиция", "Позиция"},
        {"missing key, trailing blank", "[TfrmMain]\n", "Sound Mode ", "Sound Mode"},
        {"missing key, control characters", "[TfrmMain]\n", "\x02\tText\r\n", "Text"},
        {"key only in another section", "[DM_Q4n]\nTBXItem1_Caption=Open\n", " Открыть ", "Открыть"},
        {"missing file", std::nullopt, "  Позиция  ", "Позиция"},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows with a file reuse English.lng, so a row sees nothing of the one before; Missing.lng
        // is not created at all.
        const std::string path = c.file ? Put(*c.file) : PathOf("Missing.lng");
        FormStorage storage(path, "TfrmMain");
        Component item{c.design};
        Bind(storage, "TBXItem1_Caption", item, Kind::Caption);
        storage.Restore();
        EXPECT_EQ(item.text, c.expected);
    }
}

TEST_F(FormStorageTest, CaptionThatCannotBeSetIsSkippedSilently)
{
    FormStorage storage(Put("[DM_Q4n]\nA_DisplayLabel=One\nB_DisplayLabel=Two\nC_DisplayLabel=Three\n"), "DM_Q4n");
    Component a, c;
    Bind(storage, "A_DisplayLabel", a, Kind::Caption);
    // The key is in the file, so the failure comes from the setter.
    storage.AddProperty(
        "B_DisplayLabel", [] { return std::string(" b "); },
        [](const std::string&) { throw std::runtime_error("read-only"); }, Kind::Caption);
    // The key is missing, so the current text is needed and the getter fails. With no text to
    // trim, the setter must not be called at all.
    storage.AddProperty(
        "Missing_DisplayLabel", []() -> std::string { throw std::runtime_error("no getter"); },
        [](const std::string&) { ADD_FAILURE() << "set without a text"; }, Kind::Caption);
    // Bound last on purpose: its new text shows that the restore went on past both failures.
    Bind(storage, "C_DisplayLabel", c, Kind::Caption);
    EXPECT_NO_THROW(storage.Restore());
    EXPECT_EQ(a.text, "One");
    EXPECT_EQ(c.text, "Three");
}

TEST_F(FormStorageTest, PlainPropertyIsLeftAloneWhenItsKeyIsMissing)
{
    FormStorage storage(Put("[TfrmMain]\nPanel1_DockPos=3\nPanel1_Name=\" a\x01 \"\nPanel1_Empty=\n", "Tivano.ini"),
                        "TfrmMain");
    // The blanks around the first and last texts would reveal any trimming of a plain property
    // whose key is missing.
    Component pos{" 0 "}, name{"x"}, empty{"x"}, missing{" design value "};
    Bind(storage, "Panel1_DockPos", pos, Kind::Plain);
    Bind(storage, "Panel1_Name", name, Kind::Plain);
    Bind(storage, "Panel1_Empty", empty, Kind::Plain);
    Bind(storage, "Panel1_Visible", missing, Kind::Plain);
    storage.Restore();
    EXPECT_EQ(pos.text, "3");
    EXPECT_EQ(name.text, " a\x01 ");  // passed as read, no caption trimming
    EXPECT_EQ(empty.text, "");
    // An empty value in the file still counts as present: the setter runs once with an empty text.
    // A missing key makes no call, hence the zero below.
    EXPECT_EQ(empty.sets, 1);
    EXPECT_EQ(missing.text, " design value ");
    EXPECT_EQ(missing.sets, 0);

    Component untouched{" 7 "};
    // A file that does not exist acts like one in which the key is missing.
    FormStorage none(PathOf("none.ini"), "TfrmMain");
    Bind(none, "Panel1_DockPos", untouched, Kind::Plain);
    none.Restore();
    EXPECT_EQ(untouched.text, " 7 ");
    EXPECT_EQ(untouched.sets, 0);
}

TEST_F(FormStorageTest, PlainPropertyThatCannotBeSetEndsTheRestore)
{
    FormStorage storage(Put("[TfrmMain]\nA_DockPos=abc\nB_DockPos=2\n", "Tivano.ini"), "TfrmMain");
    // No kind is passed, so this relies on the default, which has to let the setter's exception
    // out as a plain property does.
    storage.AddProperty(
        "A_DockPos", [] { return std::string("0"); },
        [](const std::string& v) { throw std::invalid_argument("'" + v + "' is not a valid integer value"); });
    Component b{"0"};
    Bind(storage, "B_DockPos", b, Kind::Plain);
    storage.AddValue("Doc1", "False");
    EXPECT_THROW(storage.Restore(), std::invalid_argument);
    // B was bound after A, so the exception ended the restore before its turn although its key is
    // in the file.
    EXPECT_EQ(b.sets, 0);
}

TEST_F(FormStorageTest, RestoreRunsPlacementThenPropertiesInOrderThenValues)
{
    FormStorage storage(Put("[TfrmMain]\nNormPos=1,2,3,4\nP2_Visible=False\nP1_Visible=True\nDoc1=True\n", "Tivano.ini"),
                        "TfrmMain");
    std::vector<std::string> log;
    storage.OnRestorePlacement = [&](const IniFile& file, const std::string& section) {
        log.push_back("placement " + file.ReadString(section, "NormPos", ""));
    };
    // The setters run later, inside Restore, so key is captured by value; a reference to the loop
    // variable would be dangling by then.
    for (const char* key : {"P2_Visible", "P1_Visible"})
        storage.AddProperty(
            key, [] { return std::string(); },
            [&, key](const std::string& v) {
                // Reading the value from within a setter shows the order: Doc1 is still "False"
                // here and turns "True" once the properties are done.
                log.push_back(std::string(key) + "=" + v + " with Doc1=" + storage.Value(0));
            });
    storage.AddValue("Doc1", "False");
    storage.Restore();
    EXPECT_EQ(log, (std::vector<std::string>{"placement 1,2,3,4", "P2_Visible=False with Doc1=False",
                                             "P1_Visible=True with Doc1=False"}));
    EXPECT_EQ(storage.Value(0), "True");
}

TEST_F(FormStorageTest, StoredValuesAreReadUntrimmedByNameAndPosition)
{
    // The second key is in lower case and its value starts with a control character; the name
    // still matches, and the character is kept because values are not trimmed as captions are.
    FormStorage storage(Put("[Constants]\nAlarmMode1=\" Один раз \"\nalarmmode2=\x01\xD0\x95\nAlarmType1=\n"),
                        "Constants");
    const char* names[] = {"AlarmMode1", "AlarmMode2", "AlarmMode3", "AlarmType1", "AlarmType2"};
    const char* builtIn[] = {"Один раз", "Ежедневно", "Еженедельно", "Просмотр", "Запись"};
    for (int i = 0; i < 5; ++i) storage.AddValue(names[i], builtIn[i]);
    storage.SetValue(4, "changed before");  // a missing key keeps the current text, not the default
    storage.Restore();

    // Positions 0, 1 and 3 come from the file, the last of them as an empty text. Positions 2 and
    // 4 have no key, so they keep the built-in text and the one set before the restore.
    const std::string expected[] = {" Один раз ", "\x01\xD0\x95", "Еженедельно", "", "changed before"};
    ASSERT_EQ(storage.ValueCount(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(storage.ValueName(i), names[i]);
        EXPECT_EQ(storage.Value(i), expected[i]);
        EXPECT_EQ(storage.Value(names[i]), expected[i]);
    }
    EXPECT_EQ(storage.Value("alarmtype2"), "changed before");
    // Five values take positions 0 to 4, so 5 is the first one out of range.
    EXPECT_THROW((void)storage.Value(5), std::out_of_range);
    EXPECT_THROW((void)storage.Value("AlarmMode0"), std::out_of_range);
    // Setting an unknown name throws instead of adding a value; names come in through AddValue.
    EXPECT_THROW(storage.SetValue("AlarmMode0", "x"), std::out_of_range);
}

TEST_F(FormStorageTest, SaveWritesPlacementPropertiesAndValuesInOrder)
{
    // P2_Visible is already in the file with another value and Sat belongs to someone else, so the
    // save has to update the one and preserve the other.
    const std::string path = Put("[Sat]\nName=40\n[TfrmMain]\nP2_Visible=True\n", "Tivano.ini");
    FormStorage storage(path, "TfrmMain");
    storage.OnSavePlacement = [](IniFile& file, const std::string& section) {
        file.WriteString(section, "NormPos", "10,20,300,400");
    };
    Component dock{"TBXMultiDock3"}, visible{"False"}, lang{"Deutsch.lng"};
    Bind(storage, "P2_CurrentDock", dock, Kind::Plain);
    Bind(storage, "P2_Visible", visible, Kind::Plain);
    Bind(storage, "Curlng_Text", lang, Kind::Plain);
    storage.AddValue("Doc1", "False");
    storage.AddValue("Doc1_X", "0");
    storage.SetValue("Doc1_X", "-12");
    storage.Save();

    const IniFile ini(path);
    // P2_Visible stays first because an existing key is changed where it stands. New keys are
    // appended in the order they are written: placement, then properties, then values.
    EXPECT_EQ(ini.ReadSection("TfrmMain"),
              (std::vector<std::string>{"P2_Visible", "NormPos", "P2_CurrentDock", "Curlng_Text", "Doc1", "Doc1_X"}));
    EXPECT_EQ(ini.ReadString("TfrmMain", "P2_Visible", ""), "False");
    EXPECT_EQ(ini.ReadString("TfrmMain", "Curlng_Text", ""), "Deutsch.lng");
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc1_X", ""), "-12");
    EXPECT_EQ(ini.ReadString("Sat", "Name", ""), "40");

    // What one storage saved, another restores.
    FormStorage next(path, "TfrmMain");
    // The starting texts differ from the saved ones, so a match below can only come from the file.
    Component dock2, visible2{"True"}, lang2{"English.lng"};
    Bind(next, "P2_CurrentDock", dock2, Kind::Plain);
    Bind(next, "P2_Visible", visible2, Kind::Plain);
    Bind(next, "Curlng_Text", lang2, Kind::Plain);
    next.AddValue("Doc1", "True");
    next.AddValue("Doc1_X", "0");
    next.Restore();
    EXPECT_EQ(dock2.text, "TBXMultiDock3");
    EXPECT_EQ(visible2.text, "False");
    EXPECT_EQ(lang2.text, "Deutsch.lng");
    EXPECT_EQ(next.Value(0), "False");
    EXPECT_EQ(next.Value(1), "-12");
}

// The whole section is written in one replacement of the file; a failure leaves the old file as it was.
TEST_F(FormStorageTest, SaveWritesTheFileOnceAndAFailureKeepsTheOldFile)
{
    const std::string path = PathOf("Tivano.ini");
    FormStorage storage(path, "TfrmMain");
    int gets = 0;
    for (const char* key : {"A", "B", "C"}) storage.AddProperty(key, Counted(gets, key), [](const std::string&) {});
    for (const char* name : {"Doc1", "Doc2"}) storage.AddValue(name, "False");
    storage.OnSavePlacement = [](IniFile& file, const std::string& section) { file.WriteString(section, "Flags", "0"); };
    {
        // A fault on None fails nothing and serves as a counter. The block ends it before the
        // failing saves begin.
        faults::InjectedFault none(faults::Step::None, 0);
        storage.Save();
        // Six entries are written, yet there is one temporary file and one rename, so the entries
        // are not saved one by one.
        EXPECT_EQ(none.Reached(faults::Step::CreateTemp), 1);
        EXPECT_EQ(none.Reached(faults::Step::Rename), 1);
    }
    const std::string written = "[TfrmMain]\nFlags=0\nA=A\nB=B\nC=C\nDoc1=False\nDoc2=False\n";
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), written);

    // The three steps break the save partway through the content, after the content is written,
    // and at the moment the new file would take the old one's place. The content is 52 bytes;
    // handed over in one piece, its first write takes 26 and the next one fails.
    for (const faults::Step step : {faults::Step::Write, faults::Step::SyncFile, faults::Step::Rename}) {
        SCOPED_TRACE(faults::StepName(step));
        // Makes the new content differ from the old, so a file that had been replaced would show
        // Doc1=True in the comparison below.
        storage.SetValue("Doc1", "True");
        faults::InjectedFault fault(step, ENOSPC);
        try {
            storage.Save();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // The message names the target file and is the same for all three steps.
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        // Read through a plain stream, which does not use the replaced calls, so the fault may
        // still be alive here.
        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), written);
    }
}

TEST_F(FormStorageTest, SaveIntoAMissingFolderFailsAndCreatesNothing)
{
    // The folder is missing, so no file can be created there. The save must report that with the
    // same message as a failed write and must not make the folder.
    const std::string path = PathOf("no folder/Tivano.ini");
    FormStorage storage(path, "TfrmMain");
    int gets = 0;
    storage.AddProperty("A", Counted(gets, "1"), [](const std::string&) {});
    try {
        storage.Save();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_FALSE(fs::exists(PathOf("no folder")));
}

TEST_F(FormStorageTest, SaveValuesWritesOnlyTheValues)
{
    const std::string path = PathOf("Tivano.ini");
    FormStorage storage(path, "TfrmMain");
    // Bound so that there is something to leave out: SaveValues must not write this property, and
    // the section ends up with Doc2 alone.
    storage.AddProperty(
        "P1_Visible", [] { return std::string("True"); }, [](const std::string&) {});
    storage.AddValue("Doc2", "False");
    storage.SetValue(0, "True");
    storage.SaveValues();
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadSection("TfrmMain"), (std::vector<std::string>{"Doc2"}));
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc2", ""), "True");

    // Changes the text in memory but not in the file, so getting "True" back shows that
    // RestoreValues read the file again.
    storage.SetValue(0, "stale");
    storage.RestoreValues();
    EXPECT_EQ(storage.Value(0), "True");
}

TEST_F(FormStorageTest, FileAndSectionCanBeChangedAtRunTime)
{
    const std::string english = Put("[DM_Q4n]\nAlarmTableSTime_DisplayLabel=Start time\n", "English.lng");
    // The same key stands in two sections with different texts, so the result shows which section
    // was read.
    const std::string german = Put("[DM_Q4n]\nAlarmTableSTime_DisplayLabel=Startzeit\n[Other]\n"
                                   "AlarmTableSTime_DisplayLabel=Other\n",
                                   "Deutsch.lng");
    FormStorage storage;
    Component label{"Время начала"};
    // Bound while neither file nor section is set. The key is looked up during Restore, so one
    // binding serves every later change of file or section.
    Bind(storage, "AlarmTableSTime_DisplayLabel", label, Kind::Caption);
    storage.SetIniSection("DM_Q4n");
    storage.SetIniFileName(english);
    storage.Restore();
    EXPECT_EQ(label.text, "Start time");
    // Changing the name does not alter the label by itself; the Restore that follows reads the new
    // file.
    storage.SetIniFileName(german);
    storage.Restore();
    EXPECT_EQ(label.text, "Startzeit");
    storage.SetIniSection("Other");
    storage.Restore();
    EXPECT_EQ(label.text, "Other");
    EXPECT_EQ(storage.IniFileName(), german);
    EXPECT_EQ(storage.IniSection(), "Other");
}

}  // namespace
