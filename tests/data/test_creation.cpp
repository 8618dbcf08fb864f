// The creation handler: the language file named by the main window gives the timer mode and type
// names, once; the names go into the lookup tables as Windows-1251 text cut to the field sizes.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/support_fixture.h"
#include "platform/messages.h"

namespace {

// Windows-1251 bytes of the built-in Russian names.
const std::string kOnce = "\xCE\xE4\xE8\xED \xF0\xE0\xE7";                  // Один раз
const std::string kDaily = "\xC5\xE6\xE5\xE4\xED\xE5\xE2\xED\xEE";           // Ежедневно
const std::string kWeekly = "\xC5\xE6\xE5\xED\xE5\xE4\xE5\xEB\xFC\xED\xEE";  // Еженедельно
const std::string kView = "\xCF\xF0\xEE\xF1\xEC\xEE\xF2\xF0";               // Просмотр
const std::string kRecord = "\xC7\xE0\xEF\xE8\xF1\xFC";                      // Запись

// 20 Cyrillic capitals, А to У, as the UTF-8 of a language file; in Windows-1251 they are the
// consecutive bytes 0xC0 to 0xD3.
const std::string kTwentyCyrillic = "АБВГДЕЖЗИЙКЛМНОПРСТУ";
// Adds count consecutive byte values from 0xC0 on, so 15 gives 0xC0 to 0xCE: the form
// kTwentyCyrillic must have after conversion and the cut to 15 characters. The sum is an int,
// hence the cast to char before it is appended.
std::string Cp1251Capitals(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(0xC0 + i);
    return s;
}

class CreationTest : public DataModuleTest {
protected:
    // The timer names are read while the module is being created, so each test must write its
    // language files first. The fixture is therefore told not to build a module, and the tests
    // call BuildWith when their files are in place.
    CreationTest() { buildInSetUp = false; }

    // Builds a fresh window and module for the given language file name, and may be called several
    // times in one test. The old module goes first, because it works with the window it was built
    // on and must not outlive it.
    void BuildWith(const std::string& curlng)
    {
        dm.reset();
        win = std::make_unique<HeadlessMainWindow>(dir.AppDir(), curlng);
        BuildModule();
    }

    // The five timer names as the lookup tables hold them: modes 1 to 3, types 0 and 1.
    std::vector<std::string> TimerNames()
    {
        return {LookupName(dm->AlarmMode, 1), LookupName(dm->AlarmMode, 2), LookupName(dm->AlarmMode, 3),
                LookupName(dm->AlarmType, 0), LookupName(dm->AlarmType, 1)};
    }
};

// The expected names stand in the order TimerNames returns them: modes 1 to 3, then types 0 and 1.
// The keys for types count from one, so AlarmType1 names type 0 and AlarmType2 names type 1.
struct LanguageCase {
    const char* what;
    std::optional<std::string> file;  // nothing: no language file
    std::vector<std::string> names;   // Windows-1251
};

TEST_F(CreationTest, TimerNamesComeFromTheLanguageFileCutToTheirFieldSizes)
{
    // Each name falls back to its built-in text on its own: a missing key keeps the Russian name,
    // while a key present without a value gives an empty one. The cut counts Windows-1251
    // characters. kTwentyCyrillic takes 40 bytes in UTF-8 and 20 after conversion, of which 15
    // stay, so converting has to come before cutting.
    const std::vector<LanguageCase> cases = {
        {"every name from the file",
         "[Constants]\nAlarmMode1=Once\nAlarmMode2=Daily\nAlarmMode3=Weekly\nAlarmType1=View\nAlarmType2=Record\n",
         {"Once", "Daily", "Weekly", "View", "Record"}},
        {"20 Cyrillic characters keep their first 15",
         "[Constants]\nAlarmMode3=" + kTwentyCyrillic + "\n",
         {kOnce, kDaily, Cp1251Capitals(15), kView, kRecord}},
        {"20 Latin characters keep their first 15",
         "[Constants]\nAlarmMode3=Every week at ten am\n",
         {kOnce, kDaily, "Every week at t", kView, kRecord}},
        {"a type name keeps its first 10", "[Constants]\nAlarmType2=Recording now\n",
         {kOnce, kDaily, kWeekly, kView, "Recording "}},
        {"Cyrillic text is converted", "[Constants]\nAlarmMode1=Один раз\nAlarmType1=Запись\n",
         {kOnce, kDaily, kWeekly, kRecord, kRecord}},
        {"keys compare without case", "[constants]\nalarmmode2=Daily\n", {kOnce, "Daily", kWeekly, kView, kRecord}},
        {"a key with an empty value gives an empty name", "[Constants]\nAlarmMode1=\n",
         {"", kDaily, kWeekly, kView, kRecord}},
        {"no Constants section", "[TfrmMain]\nAlarmMode1=Once\n", {kOnce, kDaily, kWeekly, kView, kRecord}},
        {"no file", std::nullopt, {kOnce, kDaily, kWeekly, kView, kRecord}},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCaches();
        // All cases share one temporary folder, so the file of the previous case must go, or the
        // "no file" case would read it. Removing a folder that does not exist is no error.
        std::filesystem::remove_all(dir.File("Language"));
        if (c.file) dir.Write("Language/English.lng", *c.file);
        BuildWith("English.lng");
        // Mode 0 has no key in any of the cases and stays "Off". With the three named modes it
        // makes the four rows counted below.
        EXPECT_EQ(LookupName(dm->AlarmMode, 0), "Off");
        EXPECT_EQ(TimerNames(), c.names);
        EXPECT_EQ(dm->AlarmMode.RecordCount(), 4);
        EXPECT_EQ(dm->AlarmType.RecordCount(), 2);
    }
}

// Checks the cut name where a timer shows it: the row stores only mode 3, and its name field must
// give the shortened text. The size is in bytes, which equals characters in Windows-1251.
TEST_F(CreationTest, ATimerOfMode3ShowsTheFirst15Characters)
{
    dir.Write("Language/Russian.lng", "[Constants]\nAlarmMode3=" + kTwentyCyrillic + "\n");
    BuildWith("Russian.lng");
    OpenDocument();
    dm->AlarmTable.Append();
    dm->AlarmTablealarmMode->SetAsInteger(3);
    dm->AlarmTable.Post();
    EXPECT_EQ(dm->AlarmTablealarmModeName->AsString(), Cp1251Capitals(15));
    EXPECT_EQ(dm->AlarmTablealarmModeName->AsString().size(), 15u);
}

TEST_F(CreationTest, TheConstantsStorageReadsTheLanguageFileOfTheMainWindow)
{
    dir.Write("Language/Deutsch.lng", "[Constants]\nAlarmMode1=Einmal\n");
    dir.Write("Language/English.lng", "[Constants]\nAlarmMode1=Once\n");
    // A decoy of the same name beside the Language folder. If the path were put together without
    // that folder, mode 1 would show the start of this text instead of "Einmal".
    dir.Write("Deutsch.lng", "[Constants]\nAlarmMode1=Outside the folder\n");
    BuildWith("Deutsch.lng");
    EXPECT_EQ(win->ConstantsStorage().IniFileName(), dir.AppDir() + "Language/Deutsch.lng");
    EXPECT_EQ(win->ConstantsStorage().Value(0), "Einmal");
    EXPECT_EQ(LookupName(dm->AlarmMode, 1), "Einmal");
}

TEST_F(CreationTest, ALaterLanguageChangeLeavesTheTimerNames)
{
    dir.Write("Language/English.lng", "[Constants]\nAlarmMode1=Once\nAlarmType2=Record\n");
    dir.Write("Language/Deutsch.lng",
              "[Constants]\nAlarmMode1=Einmal\nAlarmType2=Aufnahme\n"
              "[DM_Q4n]\nAlarmTablealarmModeName_DisplayLabel=Modus\n");
    BuildWith("English.lng");

    // Assigning the name loads nothing by itself; the two Restore calls below read the new file.
    // The window's storage takes the Constants section from it and the module's storage the DM_Q4n
    // section.
    win->curlng = "Deutsch.lng";
    const std::string file = dir.AppDir() + "Language/Deutsch.lng";
    win->ConstantsStorage().SetIniFileName(file);
    win->ConstantsStorage().Restore();
    dm->FormStorage1.SetIniFileName(file);
    dm->FormStorage1.Restore();

    EXPECT_EQ(win->ConstantsStorage().Value(0), "Einmal");
    EXPECT_EQ(dm->AlarmTablealarmModeName->DisplayLabel(), "Modus");
    // The lookup rows were filled once, at creation, and Restore does not refill them. "Once" and
    // "Record" still come from English.lng, and the three names it lacks are still the built-in
    // ones.
    EXPECT_EQ(TimerNames(), (std::vector<std::string>{"Once", kDaily, kWeekly, kView, "Record"}));
}

TEST_F(CreationTest, TheLanguageFileIsFoundWithoutRegardToCase)
{
    dir.Write("Language/English.lng", "[Constants]\nAlarmMode1=Once\n");
    BuildWith("english.lng");
    EXPECT_EQ(LookupName(dm->AlarmMode, 1), "Once");
}

// The exact name is written second of the three, so neither the first nor the last file written
// would give the right answer by chance. The three are separate files only where the file system
// tells case apart.
TEST_F(CreationTest, AnExactFileNameIsPreferredToOneThatDiffersInCase)
{
    dir.Write("Language/english.LNG", "[Constants]\nAlarmMode1=Other case\n");
    dir.Write("Language/English.lng", "[Constants]\nAlarmMode1=Exact\n");
    dir.Write("Language/ENGLISH.lng", "[Constants]\nAlarmMode1=Other case\n");
    BuildWith("English.lng");
    EXPECT_EQ(LookupName(dm->AlarmMode, 1), "Exact");
}

// The folder exists but holds only another language. That file must not stand in for the one asked
// for.
TEST_F(CreationTest, ALanguageFolderWithoutTheFileKeepsTheBuiltInNames)
{
    dir.Write("Language/Deutsch.lng", "[Constants]\nAlarmMode1=Einmal\n");
    BuildWith("Francais.lng");
    EXPECT_EQ(TimerNames(), (std::vector<std::string>{kOnce, kDaily, kWeekly, kView, kRecord}));
}

TEST_F(CreationTest, ALanguageNameThatIsNoFileKeepsTheBuiltInNames)
{
    dir.Write("Language/Sub/English.lng", "[Constants]\nAlarmMode1=Once\n");
    // An empty name leads to the Language folder itself, and "Sub" to a folder inside it. Neither
    // can be read as a file, and creation has to go on with the built-in names instead of
    // throwing.
    for (const char* curlng : {"", "Sub", "Sub/"}) {
        SCOPED_TRACE(curlng);
        ASSERT_NO_THROW(BuildWith(curlng));
        EXPECT_EQ(TimerNames(), (std::vector<std::string>{kOnce, kDaily, kWeekly, kView, kRecord}));
    }
}

TEST_F(CreationTest, CreationFillsOnlyTheLookupTables)
{
    dir.Write("Language/English.lng", "[Constants]\nAlarmMode1=Once\n");
    BuildWith("English.lng");
    for (MemTable* t : dm->DocumentTables())
        if (t->Active()) {
            EXPECT_EQ(t->RecordCount(), 0) << t->Name();
        }
    // The panels at odd positions hold the numbers. They are still blank because appending a row
    // is what fills them, and no document row has been appended.
    EXPECT_EQ(win->statusPanels, (std::array<std::string, 6>{"Sat:", "", "Tp:", "", "Ch:", ""}));
    // Every lookup row is committed: nothing is pending on any lookup table.
    for (MemTable* t : {&dm->PolarName, &dm->SoundMode, &dm->ChMode, &dm->PositionerMode, &dm->DiSEqC_10Mode,
                        &dm->DiSEqC_11Mode, &dm->TypLNBMode, &dm->AlarmMode, &dm->AlarmType})
        EXPECT_EQ(t->State(), TableState::Browse) << t->Name();
}

}  // namespace

namespace {

// A main window whose language file name cannot be had: the creation handler fails at its first step.
class FailingWindow : public HeadlessMainWindow {
public:
    using HeadlessMainWindow::HeadlessMainWindow;
    std::string CurlngText() const override { throw std::runtime_error("no language"); }
};

}  // namespace

TEST(CreationFailure, AnErrorInTheCreationHandlerIsShownAndTheModuleStands)
{
    RecordingMessages messages;
    // The handler has to be in place before the module is constructed, since the error arises
    // during construction. Locals are destroyed in reverse order, so it also outlasts the module.
    ScopedMessageHandler guard(messages);
    FailingWindow window("/nonexistent/");
    TDM_Q4n dm(window);

    // The exception does not leave the constructor. Its text is shown once as an error, with a
    // full stop added: "no language" becomes "no language."
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"no language."});
    // The rest of the handler was skipped: no lookup rows; the tables themselves are usable.
    EXPECT_EQ(dm.PolarName.RecordCount(), 0);
    dm.SatelliteTable.Append();
    dm.SatelliteTable.Post();
    EXPECT_EQ(dm.SatelliteTable.RecordCount(), 1);
}
