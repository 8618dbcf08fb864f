// Start-up, settings and shut-down of the real window: the first start, what a close writes, what
// a restart brings back, a bad stored value, the file association, the command line, the routing of
// Ctrl+Del and the grids bound to the tables.
#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>

#include "app/support_app.h"
#include "platform/ini_file.h"
#include "platform/support_file_faults.h"
#include "platform/registry.h"
#include "platform/qt/text_codec_qt.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// Settings keys are built as panel name, underscore, property name, for example
// TBXDockablePanel1_DockPos.
const char* const kPanels[3] = {"TBXDockablePanel1", "TBXDockablePanel2", "TBXDockablePanel4"};
// The order matters: the close test reads everything from index 2 on as integers, while
// CurrentDock and Visible hold a name and a True or False.
const char* const kDockProperties[9] = {"CurrentDock",    "Visible",      "DockPos",     "FloatingWidth", "FloatingHeight",
                                        "DockedWidth",    "DockedHeight", "SplitHeight", "SplitWidth"};
// The first three are stored as True or False and the other six as integers; the close test splits
// the list at index 3.
const char* const kValues[9] = {"Doc1", "Doc2", "Doc3", "Doc1_X", "Doc1_Y", "Doc2_X", "Doc2_Y", "Doc3_X", "Doc3_Y"};

// The grids whose column layouts the settings file keeps, with their sections and columns.
struct LayoutGrid {
    const char* grid;
    const char* section;
    // Listed in column order, because the tests compare them as a sequence and not as a set.
    std::vector<std::string> fields;
};
// This table serves both the check of the written sections and the check of the columns in a fresh
// window, so a changed column has to be changed here once.
const std::vector<LayoutGrid> kLayoutGrids = {
    {"SatDBGrid", "Sat", {"N", "Name", "USALS"}},
    {"LNBDBGrid", "LNB", {"N", "Freq", "LowFreq", "HighFreq", "Diseqc10Name", "Diseqc11Name", "LnbPower", "V12", "Kh22", "Used"}},
    {"TpDBGrid", "Tp", {"N", "NetName", "Freq", "Sr", "TsId", "Polar_Lookup", "SatName"}},
    {"SVC_TVGridEh", "SVC_Ch", {"N", "Name", "SvcId", "PmtPid", "PcrPid", "VideoPid", "AudioPid", "SatName", "TpName", "CaSystem"}},
    {"SVC_Rd_Grid", "SVC_R", {"N", "Name", "SvcId", "PmtPid", "PcrPid", "VideoPid", "AudioPid", "SatName", "TpName", "CaSystem"}},
};

std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        // Empty parts are kept: "a,,b" gives three parts, and an empty text gives one empty part.
        // The test for seven parts depends on that.
        const size_t at = text.find(sep, start);
        // When no separator is left, at is npos and the length is far too large; substr cuts it at
        // the end of the text, so the last part comes out whole.
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

bool IsInteger(const std::string& s)
{
    // The search below finds no foreign character in an empty text either, so without this line a
    // missing setting would count as an integer.
    if (s.empty()) return false;
    return s.find_first_not_of("-0123456789") == std::string::npos;
}

std::vector<std::string> ColumnFields(const DBGrid& grid)
{
    std::vector<std::string> out;
    // Goes by column index, which stays the same when the user drags a column to another position.
    for (int i = 0; i < grid.ColumnCount(); ++i) out.push_back(grid.Column(i)->fieldName);
    return out;
}

using StartupTest = AppTest;

// ---------------------------------------------------------------- first start

TEST_F(StartupTest, FirstStartShowsTheDesignedWindowWithTheDocumentCommandsDisabled)
{
    // The language file is put in place before the start, since the window picks up its language
    // while it starts.
    InstallShippedLanguage();
    auto p = Start();
    TfrmMain& w = p->w;

    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(kDesignCaption));
    EXPECT_EQ(w.pos(), QPoint(217, 368));
    EXPECT_EQ(w.size(), QSize(1071, 471));
    EXPECT_EQ(w.Curlng->Text(), "English.lng");

    // Satellites above LNBs in the first left column, transponders in the second.
    for (DockablePanel* panel : {w.TBXDockablePanel4, w.TBXDockablePanel1, w.TBXDockablePanel2}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_FALSE(panel->Floating());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(w.dockWidgetArea(panel), Qt::LeftDockWidgetArea);
    }
    EXPECT_EQ(w.TBXDockablePanel4->CurrentDock(), "TBXMultiDock3");
    EXPECT_EQ(w.TBXDockablePanel4->DockPos(), 0);
    EXPECT_EQ(w.TBXDockablePanel1->CurrentDock(), "TBXMultiDock3");
    EXPECT_EQ(w.TBXDockablePanel1->DockPos(), 1);
    EXPECT_EQ(w.TBXDockablePanel2->CurrentDock(), "TBXMultiDock4");
    EXPECT_EQ(w.TBXDockablePanel4->x(), w.TBXDockablePanel1->x());
    EXPECT_LT(w.TBXDockablePanel4->y(), w.TBXDockablePanel1->y());
    // x + width - 1 is the last pixel column of the satellite panel, so the transponder panel must
    // begin to the right of it.
    EXPECT_GT(w.TBXDockablePanel2->x(), w.TBXDockablePanel4->x() + w.TBXDockablePanel4->width() - 1);
    EXPECT_LT(w.TBXDockablePanel2->x(), w.PageControl1->x());
    EXPECT_EQ(w.TBXDockablePanel3->CurrentDock(), "TBXMultiDock2");
    // This panel is docked in the timers window and not in the main one, so its area is asked of
    // that window.
    EXPECT_EQ(w.TimersWindow->dockWidgetArea(w.TBXDockablePanel3), Qt::RightDockWidgetArea);

    // The TV tab, and no tab can be chosen before a document is open.
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_FALSE(w.PageControl1->isEnabled());
    // The click goes to a disabled tab control and must leave the index at 0.
    ClickTab(*w.PageControl1, 1);
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    for (MenuItem* item : {static_cast<MenuItem*>(w.SaveItem), static_cast<MenuItem*>(w.SaveAsItem),
                           static_cast<MenuItem*>(w.TBXSubmenuItem3), w.FilterItem}) {
        SCOPED_TRACE(item->objectName().toStdString());
        EXPECT_FALSE(item->isEnabled());
    }
    EXPECT_FALSE(w.FilterItem->Checked());
    EXPECT_FALSE(w.TBXItem22->isVisible());
    EXPECT_FALSE(w.TBXItem23->isVisible());
    // What needs no document is usable.
    for (QAction* item : {static_cast<QAction*>(w.TBXItem1), static_cast<QAction*>(w.TBXSubmenuItem1),
                          static_cast<QAction*>(w.TBXItem9), static_cast<QAction*>(w.TBXItem3)})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_TRUE(w.SatDBGrid->isEnabled());
    EXPECT_TRUE(messages.entries.empty());
    // Starting alone writes no settings; the file comes into being when the window closes or is
    // destroyed.
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(StartupTest, ComponentsCarryTheirDesignNamesAsObjectNames)
{
    auto p = Start();
    // Other code finds components by these names, for instance the column test below, which looks
    // up its grids through findChild.
    for (const char* name : {"TBXItem1", "SaveItem", "SaveAsItem", "TBXSubmenuItem3", "FilterItem", "TBXSubmenuItem1",
                             "TBXItem9", "LanguageSubmenuItem", "TBXItem3", "Curlng", "SatDBGrid", "LNBDBGrid",
                             "TpDBGrid", "SVC_TVGridEh", "SVC_Rd_Grid", "DBGridEh6", "DBGridEh9", "DBGridEh7",
                             "DBGridEh1", "DBGridEh2", "PageControl1", "glPageControl2", "TBXSpinEditItem1",
                             "TBXSpinEditItem2", "TBXSpinEditItem3", "TBXSpinEditItem4", "DBCheckBoxEh_1",
                             "DBCheckBoxEh_7", "TBXStatusBar1", "TBXItem17", "TBXItem5", "TBXItem2", "TBXItem6",
                             "TBXItem21", "TBXPopupMenu1", "TabSheet3", "TabSheet7", "DBEditEh1", "DBLookupComboboxEh7"})
        EXPECT_NE(p->w.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
}

// ---------------------------------------------------------------- close

TEST_F(StartupTest, CloseWritesEveryStoredPropertyValuePlacementAndLayout)
{
    // A column that no longer exists leaves no key behind: each layout section is emptied first.
    WriteText(SettingsFile(), "[Sat]\nSatDBGrid.Gone=0,10,0,1,0,7,0\n");
    {
        auto p = Start();
        p->Close();
        EXPECT_FALSE(p->w.isVisible());
    }
    // Read only after the window object is gone, so whatever its destruction still saves is part
    // of what is checked.
    const IniFile ini(SettingsFile());
    std::set<std::string> keys;
    for (const std::string& k : ini.ReadSection("TfrmMain")) keys.insert(k);

    int properties = 0;
    for (const char* panel : kPanels)
        for (const char* property : kDockProperties) {
            const std::string key = std::string(panel) + "_" + property;
            EXPECT_TRUE(keys.count(key)) << key;
            ++properties;
        }
    EXPECT_TRUE(keys.count("Curlng_Text"));
    // Three panels with nine properties each make 27, and the language name is the 28th.
    EXPECT_EQ(properties + 1, 28);
    for (const char* value : kValues) EXPECT_TRUE(keys.count(value)) << value;
    for (const char* placement : {"Flags", "ShowCmd", "NormPos", "PixelsPerInch", "Visible"})
        EXPECT_TRUE(keys.count(placement)) << placement;

    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXDockablePanel4_CurrentDock", ""), "TBXMultiDock3");
    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXDockablePanel1_CurrentDock", ""), "TBXMultiDock3");
    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXDockablePanel2_CurrentDock", ""), "TBXMultiDock4");
    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXDockablePanel4_DockPos", ""), "0");
    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXDockablePanel1_DockPos", ""), "1");
    for (const char* panel : kPanels) {
        EXPECT_EQ(ini.ReadString("TfrmMain", std::string(panel) + "_Visible", ""), "True") << panel;
        // Starts behind CurrentDock and Visible, which are not numbers.
        for (size_t i = 2; i < 9; ++i)
            EXPECT_TRUE(IsInteger(ini.ReadString("TfrmMain", std::string(panel) + "_" + kDockProperties[i], "")));
    }
    EXPECT_EQ(ini.ReadString("TfrmMain", "Curlng_Text", ""), "English.lng");
    for (const char* doc : {"Doc1", "Doc2", "Doc3"}) EXPECT_EQ(ini.ReadString("TfrmMain", doc, ""), "False") << doc;
    for (size_t i = 3; i < 9; ++i) EXPECT_TRUE(IsInteger(ini.ReadString("TfrmMain", kValues[i], ""))) << kValues[i];

    for (const LayoutGrid& g : kLayoutGrids) {
        SCOPED_TRACE(g.section);
        std::vector<std::string> expected;
        for (const std::string& f : g.fields) expected.push_back(std::string(g.grid) + "." + f);
        // An exact comparison of the key list: it fails on a missing or misplaced column, and also
        // if the SatDBGrid.Gone key written at the start has survived.
        EXPECT_EQ(ini.ReadSection(g.section), expected);
        for (const std::string& key : expected) {
            // Each layout value is a list of seven integers, such as 0,150,0,1,0,7,0, with the
            // visible flag in fourth position.
            const std::vector<std::string> parts = Split(ini.ReadString(g.section, key, ""), ',');
            ASSERT_EQ(parts.size(), 7u) << key;
            for (const std::string& part : parts) EXPECT_TRUE(IsInteger(part)) << key;
            EXPECT_EQ(parts[3], "1") << key;  // visible
        }
    }
}

TEST_F(StartupTest, GridsShowTheColumnsOfTheDesign)
{
    auto p = Start();
    for (const LayoutGrid& g : kLayoutGrids) {
        auto* grid = p->w.findChild<DBGrid*>(QString::fromLatin1(g.grid));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(ColumnFields(*grid), g.fields) << g.grid;
    }
    EXPECT_EQ(ColumnFields(*p->w.DBGridEh1), (std::vector<std::string>{"alarmModeName", "SDate", "STime", "LongTime", "ETime",
                                                                       "alarmDaysName", "SvcName", "alarmType"}));
    EXPECT_EQ(ColumnFields(*p->w.DBGridEh2), (std::vector<std::string>{"Code", "CaId", "ProviderId"}));
    EXPECT_EQ(ColumnFields(*p->w.DBGridEh9), (std::vector<std::string>{"N", "SeviceName", "SatName"}));
    EXPECT_EQ(ColumnFields(*p->w.DBGridEh6), (std::vector<std::string>{"N", "Name"}));
    // Asks for the width by field name, so the check holds wherever the column stands.
    EXPECT_EQ(p->w.DBGridEh1->ColumnWidth(*p->w.DBGridEh1->ColumnByField("alarmType")), 30);
}

TEST_F(StartupTest, AnUnwritableSettingsFileIsReportedAndTheWindowClosesAllTheSame)
{
    // A folder at that path can neither be opened as a file nor be replaced by one.
    fs::create_directories(SettingsFile());  // a folder where the file should be
    auto p = Start();
    p->Close();
    EXPECT_FALSE(p->w.isVisible());
    const std::vector<std::string> errors = Texts(RecordingMessages::Kind::Error);
    // Both writers try on their own and report on their own, and the second failure does not keep
    // the window open.
    ASSERT_EQ(errors.size(), 2u);  // the storage's save, then the close handler's first write
    for (const std::string& e : errors) EXPECT_EQ(e, "Unable to write to " + SettingsFile() + ".");
}

// The close writes Tivano.ini once, whole, through a temporary file and a rename: a failure at
// close (a full disk, a kill) leaves the settings of the last close, never an emptied file.
TEST_F(StartupTest, CloseWritesTheSettingsFileOnceAndAFailureKeepsTheOldOne)
{
    {
        auto p = Start();
        // A fault with Step::None injects no error and is used for its counters. It is created
        // after the start so that they cover the close alone.
        faults::InjectedFault none(faults::Step::None, 0);
        p->Close();
        // One temporary file and one rename for the entire close, although the stored properties,
        // the values and the column layouts all end up in the file.
        EXPECT_EQ(none.Reached(faults::Step::CreateTemp), 1);
        EXPECT_EQ(none.Reached(faults::Step::Rename), 1);
    }
    const std::string before = ReadText(SettingsFile());
    // Makes sure the reference is a complete file with the last layout section in it; otherwise
    // comparing against it would prove little.
    ASSERT_NE(before.find("[SVC_R]"), std::string::npos);
    // Each round fails at another stage: creating the temporary file, filling it, flushing it to
    // disk and putting it in the old file's place.
    for (const auto& [step, error] : {std::pair{faults::Step::CreateTemp, ENOSPC}, std::pair{faults::Step::Write, ENOSPC},
                                      std::pair{faults::Step::SyncFile, EIO}, std::pair{faults::Step::Rename, EIO}}) {
        SCOPED_TRACE(faults::StepName(step));
        // Errors of the previous round would otherwise be counted in this one.
        messages.Clear();
        auto p = Start();
        // Changes something that gets stored, so a write that went through would make the file
        // differ from the earlier text.
        p->w.TBXDockablePanel2->SetOwnVisible(false);
        {
            // The fault exists only while the window closes, so the start and the checks
            // afterwards work with normal file access.
            faults::InjectedFault fault(step, error);
            p->Close();
        }
        EXPECT_FALSE(p->w.isVisible());
        EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Unable to write to " + SettingsFile() + "."});
        // The comparison covers the whole text, which rules out a partly written file as well as
        // an emptied one.
        EXPECT_EQ(ReadText(SettingsFile()), before);
    }
}

TEST_F(StartupTest, AWindowDestroyedWithoutClosingStillSavesTheStorage)
{
    {
        // Close is not called here: leaving the block destroys the window, and only that path can
        // have written what is read below.
        auto p = Start();
        p->w.TBXDockablePanel2->SetOwnVisible(false);
    }
    const IniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadString("TfrmMain", "TBXDockablePanel2_Visible", ""), "False");
    EXPECT_TRUE(ini.ValueExists("TfrmMain", "Doc1"));
    // The column layouts come from the close handler, so their absence tells the two ways of
    // ending apart.
    EXPECT_FALSE(ini.SectionExists("Sat"));  // the close handler did not run
}

// ---------------------------------------------------------------- restart

TEST_F(StartupTest, ARestartBringsBackPanelsColumnsAndLanguage)
{
    // Two languages with different captions for one item, so that the caption shows which file was
    // loaded after the restart.
    WriteLanguage("English.lng", "[TfrmMain]\nTBXItem1_Caption=Open\n");
    WriteLanguage("Deutsch.lng", "[TfrmMain]\nTBXItem1_Caption=Öffnen\n[DM_Q4n]\nAlarmTableSvcName_DisplayLabel=Sender\n");
    const QPoint floatAt(640, 180);
    // Declared outside the block because the width set in the first run is compared in the second.
    int nameWidth = 0;
    {
        auto p = Start();
        TfrmMain& w = p->w;
        // The LNB panel floats, the transponder panel is hidden from the View menu.
        w.TBXDockablePanel1->setFloating(true);
        // The panel has to float first; while it is docked, the main window's layout decides where
        // it stands.
        w.TBXDockablePanel1->move(floatAt);
        Settle();
        ASSERT_TRUE(w.TBXVisibilityToggleItem2->Checked());
        w.TBXVisibilityToggleItem2->trigger();
        Settle();
        ASSERT_FALSE(w.TBXDockablePanel2->isVisible());
        // The satellite grid's Name column moved to the front and widened, and marked for sorting.
        GridColumn* name = w.SatDBGrid->ColumnByField("Name");
        QHeaderView* header = w.SatDBGrid->horizontalHeader();
        // moveSection works with visual positions, so the column's own index is translated first.
        header->moveSection(header->visualIndex(name->Index()), 0);
        // Sizes, unlike moves, go by the column's own index. The extra 37 pixels make the width
        // differ from the one it started with.
        nameWidth = header->sectionSize(name->Index()) + 37;
        header->resizeSection(name->Index(), nameWidth);
        // The marker is set to show that a restart does not bring it back: the second run expects
        // no sorted column.
        w.SatDBGrid->SetSortMarker(*name, smUpEh);
        // The language picked from the View menu.
        w.LanguageSubmenuItem->DoPopup();
        // The entry is searched by its caption after the submenu has been opened, so the test does
        // not depend on its position in the list.
        MenuItem* deutsch = nullptr;
        for (MenuItem* item : w.LanguageSubmenuItem->Items())
            if (item->Caption() == "Deutsch.lng") deutsch = item;
        ASSERT_NE(deutsch, nullptr);
        deutsch->trigger();
        ASSERT_EQ(w.TBXItem1->Caption(), QString::fromUtf8("Öffnen"));
        p->Close();
    }
    // The first program was closed and destroyed with its block, so this one can know the earlier
    // state only from the settings file.
    auto p = Start();
    TfrmMain& w = p->w;
    EXPECT_TRUE(w.TBXDockablePanel1->Floating());
    EXPECT_EQ(w.TBXDockablePanel1->FloatingPosition(), floatAt);
    EXPECT_EQ(w.TBXDockablePanel1->pos(), floatAt);
    EXPECT_TRUE(w.TBXDockablePanel1->isVisible());
    // OwnVisible is the panel's own setting and isVisible is what is on screen; both must say
    // hidden.
    EXPECT_FALSE(w.TBXDockablePanel2->OwnVisible());
    EXPECT_FALSE(w.TBXDockablePanel2->isVisible());
    EXPECT_FALSE(w.TBXVisibilityToggleItem2->Checked());
    EXPECT_FALSE(w.TBXDockablePanel4->Floating());
    EXPECT_TRUE(w.TBXDockablePanel4->isVisible());

    GridColumn* name = w.SatDBGrid->ColumnByField("Name");
    // Position is where the column stands on screen; its index in the grid is a separate thing and
    // is used only to find it.
    EXPECT_EQ(w.SatDBGrid->ColumnPosition(*name), 0);
    EXPECT_EQ(w.SatDBGrid->ColumnWidth(*name), nameWidth);
    EXPECT_EQ(name->GetSortMarker(), smNoneEh);
    EXPECT_TRUE(w.SatDBGrid->SortMarkedColumns().empty());

    EXPECT_EQ(w.Curlng->Text(), "Deutsch.lng");
    EXPECT_EQ(w.TBXItem1->Caption(), QString::fromUtf8("Öffnen"));
    // The text was given for a table field in the [DM_Q4n] section, so it has to travel through
    // the field to the header of the timers grid.
    EXPECT_EQ(w.DBGridEh1->model()->headerData(w.DBGridEh1->ColumnByField("SvcName")->Index(), Qt::Horizontal).toString(),
              "Sender");
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(StartupTest, TheDefaultLayoutCommandDocksFloatingPanelsAndShowsHiddenOnes)
{
    auto p = Start();
    TfrmMain& w = p->w;
    // Each panel is put out of place in a different way: one floats, one is in another dock and
    // one is hidden. A single command has to undo all three.
    w.TBXDockablePanel4->setFloating(true);
    w.TBXDockablePanel2->SetCurrentDock("TBXMultiDock6");
    w.TBXDockablePanel1->SetOwnVisible(false);
    Settle();
    w.TBXItem3->trigger();
    Settle();
    EXPECT_FALSE(w.TBXDockablePanel4->Floating());
    EXPECT_EQ(w.TBXDockablePanel4->CurrentDock(), "TBXMultiDock3");
    EXPECT_EQ(w.TBXDockablePanel4->DockPos(), 0);
    EXPECT_EQ(w.TBXDockablePanel2->CurrentDock(), "TBXMultiDock4");
    EXPECT_EQ(w.TBXDockablePanel1->CurrentDock(), "TBXMultiDock3");
    for (DockablePanel* panel : {w.TBXDockablePanel4, w.TBXDockablePanel1, w.TBXDockablePanel2}) {
        EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
        EXPECT_EQ(w.dockWidgetArea(panel), Qt::LeftDockWidgetArea);
    }
    // The menu's check mark has to follow a panel that was shown by the command and not by the
    // menu item.
    EXPECT_TRUE(w.TBXVisibilityToggleItem1->Checked());
}

// ---------------------------------------------------------------- a bad stored value

struct BadValue {
    const char* key;
    const char* value;
    // Only a part is compared, so the wording around the rejected value is left open.
    const char* shown;  // part of the error text
};

class BadStoredValueTest : public AppTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(BadStoredValueTest, IsShownAndSkipsTheRestOfTheShowHandler)
{
    const std::string document = Document(DocumentSpec{});
    WriteLanguage("English.lng", "[TfrmMain]\nTBXItem1_Caption=Open\n");
    const BadValue& bad = GetParam();
    // The file mixes good values with one bad one. The good layout line shows which steps ran, and
    // the document passed to Start shows whether the later ones did.
    WriteText(SettingsFile(), std::string("[TfrmMain]\nDoc1_X=300\nDoc1_Y=200\nDoc2=True\n") + bad.key + "=" + bad.value +
                                  "\n[Sat]\nSatDBGrid.Name=0,150,0,1,0,7,0\n");
    auto p = Start({document});
    TfrmMain& w = p->w;

    const std::vector<std::string> errors = Texts(RecordingMessages::Kind::Error);
    // One message only: the first value that cannot be read ends the handler, so nothing after it
    // can report again.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(bad.shown), std::string::npos) << errors[0];
    // The steps before the failing value ran: language and column layouts.
    EXPECT_EQ(w.TBXItem1->Caption(), "Open");
    // 150 is the second number of the SatDBGrid.Name line above, so the layout was applied before
    // the bad value was met.
    EXPECT_EQ(w.SatDBGrid->ColumnWidth(*w.SatDBGrid->ColumnByField("Name")), 150);
    // The rest was skipped: no panel floats, no file was opened.
    EXPECT_FALSE(w.TBXDockablePanel1->Floating());
    EXPECT_FALSE(w.TBXDockablePanel4->Floating());
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(kDesignCaption));
    EXPECT_FALSE(w.SaveAsItem->isEnabled());
    // The document on the command line holds satellites when it is opened, so an empty table shows
    // that loading was never reached.
    EXPECT_EQ(p->dm.SatelliteTable.RecordCount(), 0);
}

// One case puts a word where True or False is expected, the other a number with letters behind it,
// which must be rejected as a whole and not read as 12.
INSTANTIATE_TEST_SUITE_P(Values, BadStoredValueTest,
                         ::testing::Values(BadValue{"Doc1", "maybe", "maybe"}, BadValue{"Doc3_Y", "12px", "12px"}));

// ---------------------------------------------------------------- the file association

TEST_F(StartupTest, EveryStartWritesTheAssociationAndItsFreedesktopMirror)
{
    {
        // Another program's class name is replaced.
        Registry reg(RegistryFile());
        // With true as second argument the key is created if it is missing. The reads further down
        // pass false, so they succeed only on keys that the start has written.
        ASSERT_TRUE(reg.OpenKey("\\.fdu", true));
        // An empty value name stands for the key's default value, which is where the class name of
        // a file extension is kept.
        reg.WriteString("", "Other.File");
    }
    auto p = Start();
    Registry reg(RegistryFile());
    ASSERT_TRUE(reg.OpenKey("\\.fdu", false));
    EXPECT_EQ(reg.ReadString(""), "fdu.File");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File", false));
    EXPECT_EQ(reg.ReadString(""), "Tivano Settings file");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File\\DefaultIcon", false));
    // In a DefaultIcon value, the number behind the comma selects an icon within the program file.
    EXPECT_EQ(reg.ReadString(""), ExecutablePath() + ",1");
    ASSERT_TRUE(reg.OpenKey("\\fdu.File\\shell\\open\\command", false));
    // The quotes keep a program path or document path with spaces together as one argument; %1
    // stands for the document.
    EXPECT_EQ(reg.ReadString(""), "\"" + ExecutablePath() + "\" \"%1\"");

    const std::string mime = ReadText(DataHome() + "/" + kFduMimePackage);
    EXPECT_NE(mime.find("*.fdu"), std::string::npos);
    EXPECT_NE(mime.find(kFduMimeType), std::string::npos);
    EXPECT_NE(mime.find("Tivano Settings file"), std::string::npos);
    const std::string desktop = ReadText(DataHome() + "/" + kDesktopEntryFile);
    // In a desktop entry, %f stands for a single file, matching a program that opens one document
    // from its command line.
    EXPECT_NE(desktop.find("Exec=" + ExecutablePath() + " %f"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find(kFduMimeType), std::string::npos);
    const std::string apps = ReadText(ConfigHome() + "/" + kMimeAppsList);
    // This line of the list makes the desktop entry the handler for the document type, as the
    // registry's command key does on Windows.
    EXPECT_NE(apps.find(std::string(kFduMimeType) + "=" + kDesktopEntryName), std::string::npos) << apps;
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(StartupTest, ARegistryThatCannotBeWrittenIsSkippedSilently)
{
    WriteText(temp.File("blocker"), "a file, not a folder");
    MainWindowOptions o = Options();
    // The path leads through a regular file as if it were a folder, so the registry file cannot be
    // created there.
    o.registryFile = temp.File("blocker") + "/registry.ini";
    // Built directly from the altered options, since the other tests' Start helper is called
    // without any.
    Program p(o);
    EXPECT_TRUE(messages.entries.empty());
    // No desktop entry is written either once the registry part has failed.
    EXPECT_FALSE(fs::exists(DataHome() + "/" + kDesktopEntryFile));
}

// ---------------------------------------------------------------- the command line

struct CommandLine {
    const char* name;
    // A function and not a fixed list, because the paths of the document and the temporary folder
    // are known only while the test runs.
    std::function<std::vector<std::string>(const std::string& document, const std::string& folder)> arguments;
};

class CommandLineTest : public AppTest, public ::testing::WithParamInterface<CommandLine> {};

TEST_P(CommandLineTest, OpensNothingAndSaysNothing)
{
    const std::string document = Document(DocumentSpec{});
    // A valid document exists in every case, so if nothing opens, the arguments are the reason.
    auto p = Start(GetParam().arguments(document, temp.Path()));
    EXPECT_EQ(p->w.windowTitle(), QString::fromUtf8(kDesignCaption));
    EXPECT_FALSE(p->w.SaveAsItem->isEnabled());
    EXPECT_FALSE(p->w.PageControl1->isEnabled());
    EXPECT_EQ(p->dm.SatelliteTable.RecordCount(), 0);
    EXPECT_TRUE(messages.entries.empty());
}

// The cases are no argument, two good paths, a path that does not exist and a folder. The last
// function turns each name into the test's suffix, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(CommandLine{"None", [](const std::string&, const std::string&) { return std::vector<std::string>{}; }},
                      CommandLine{"Two",
                                  [](const std::string& d, const std::string&) { return std::vector<std::string>{d, d}; }},
                      CommandLine{"MissingFile",
                                  [](const std::string& d, const std::string&) { return std::vector<std::string>{d + ".gone"}; }},
                      CommandLine{"Folder",
                                  [](const std::string&, const std::string& f) { return std::vector<std::string>{f}; }}),
    [](const ::testing::TestParamInfo<CommandLine>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Ctrl+Del

class CtrlDelTest : public AppTest {
protected:
    void SetUp() override
    {
        DocumentSpec spec;
        // Timers are needed because one of the tests deletes a row from their grid.
        spec.timers = 5;
        p = Start({Document(spec)});
        ASSERT_TRUE(p->w.PageControl1->isEnabled());
    }

    // Ctrl+Del pressed in grid: how often item was clicked.
    int PressIn(QWidget& target, MenuItem& item)
    {
        // The spy counts from its creation on, so each call reports only the clicks of its own key
        // press.
        QSignalSpy clicks(&item, &MenuItem::Clicked);
        // The widget needs the focus before the key is sent, since the focused grid decides which
        // command the shortcut runs.
        target.setFocus();
        Settle();
        QTest::keyClick(&target, Qt::Key_Delete, Qt::ControlModifier);
        Settle();
        // 1 means that the popup item handled the key; 0 means that it was left to the widget
        // itself.
        return static_cast<int>(clicks.count());
    }

    std::unique_ptr<Program> p;
};

TEST_F(CtrlDelTest, RunsThePopupDeleteItemOfEachGridInsteadOfTheGridsOwnDeletion)
{
    TfrmMain& w = p->w;
    struct Case {
        int tab;
        // Matters only on tab 2, where the favourites have pages of their own.
        int favPage;
        DBGrid* grid;
        MenuItem* item;
        int removed;  // rows the command takes from the grid's view
    };
    // TBXItem2 serves the TV and the radio grid, and TBXItem6 both favourites grids, so these
    // items have to act on the grid that is in use.
    const Case cases[] = {
        {0, 0, w.SatDBGrid, w.TBXItem17, 1}, {0, 0, w.TpDBGrid, w.TBXItem5, 1},  {0, 0, w.SVC_TVGridEh, w.TBXItem2, 1},
        {1, 0, w.SVC_Rd_Grid, w.TBXItem2, 1}, {2, 0, w.DBGridEh9, w.TBXItem6, 1}, {2, 1, w.DBGridEh7, w.TBXItem6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid->objectName().toStdString());
        ClickTab(*w.PageControl1, c.tab);
        if (c.tab == 2) ClickTab(*w.glPageControl2, c.favPage);
        MemTable* table = c.grid->DataSet();
        ASSERT_NE(table, nullptr);
        // Counted after the tabs are chosen and just before the key, since tabs change what a
        // shared table shows and earlier cases have already removed rows.
        const int rows = table->RecordCount();
        EXPECT_EQ(PressIn(*c.grid, *c.item), 1);
        EXPECT_EQ(table->RecordCount(), rows - c.removed);
    }
    // The grid's own deletion asks first, as the timers test shows, so the lack of a question
    // proves that it did not run.
    EXPECT_TRUE(Texts(RecordingMessages::Kind::Confirm).empty());
}

TEST_F(CtrlDelTest, ReachesThePopupItemWhileACellEditorHasTheFocus)
{
    DBGrid& grid = *p->w.SatDBGrid;
    ClickRow(grid, 1);
    const QModelIndex cell = grid.model()->index(1, grid.ColumnByField("Name")->Index());
    // A click on a row that was not current moves to it and opens no editor.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    // After waiting longer than a double click can take, the grid still has the focus, so the
    // editor used below is the one that F2 opens and not a late result of the click.
    EXPECT_EQ(QApplication::focusWidget(), &grid);
    grid.setFocus();
    grid.setCurrentIndex(cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    Settle();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The key must really go to a line edit, which has its own meaning for Ctrl+Del: it deletes up
    // to the end of the word. The popup item has to win over that.
    ASSERT_NE(editor, nullptr);
    const int rows = p->dm.SatelliteTable.RecordCount();
    EXPECT_EQ(PressIn(*editor, *p->w.TBXItem17), 1);
    EXPECT_EQ(p->dm.SatelliteTable.RecordCount(), rows - 1);
    EXPECT_TRUE(Texts(RecordingMessages::Kind::Confirm).empty());
}

TEST_F(CtrlDelTest, InTheTimersGridIsTheGridsOwnConfirmedDeletion)
{
    TfrmMain& w = p->w;
    ClickTab(*w.PageControl1, 3);
    MemTable& timers = p->dm.AlarmTable;
    const int rows = timers.RecordCount();
    // At least two rows, so the grid still has one left after the confirmed deletion.
    ASSERT_GT(rows, 1);

    // The refusal is tried first, so the unchanged count is checked while every row is still
    // there.
    messages.confirmAnswer = false;
    // The popup item must stay silent in both runs; the change in the row count comes from the
    // grid.
    EXPECT_EQ(PressIn(*w.DBGridEh1, *w.TBXItem21), 0);
    EXPECT_EQ(timers.RecordCount(), rows);
    messages.confirmAnswer = true;
    EXPECT_EQ(PressIn(*w.DBGridEh1, *w.TBXItem21), 0);
    EXPECT_EQ(timers.RecordCount(), rows - 1);
    // One question for each key press, the refused one included.
    EXPECT_EQ(Texts(RecordingMessages::Kind::Confirm), (std::vector<std::string>{"Delete record?", "Delete record?"}));
}

TEST_F(CtrlDelTest, TheGroupsAndCardShareGridsDeleteNothing)
{
    TfrmMain& w = p->w;
    ClickTab(*w.PageControl1, 2);
    // The counts are taken just before each key, and both are compared at the end.
    const int groups = p->dm.GroupFavTable.RecordCount();
    w.DBGridEh6->setFocus();
    QTest::keyClick(w.DBGridEh6, Qt::Key_Delete, Qt::ControlModifier);
    ClickTab(*w.PageControl1, 4);
    const int shares = p->dm.CardShareTable.RecordCount();
    w.DBGridEh2->setFocus();
    QTest::keyClick(w.DBGridEh2, Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(p->dm.GroupFavTable.RecordCount(), groups);
    EXPECT_EQ(p->dm.CardShareTable.RecordCount(), shares);
    // No question and no error either: the key is without any effect in these two grids.
    EXPECT_TRUE(messages.entries.empty());
}

// ---------------------------------------------------------------- grids bound to the tables

TEST_F(StartupTest, GridsShowTheirTablesAndMoveTheirCursors)
{
    auto p = Start();
    MemTable& sats = p->dm.SatelliteTable;
    DBGrid& grid = *p->w.SatDBGrid;
    for (const char* name : {"Astra", "Hot Bird", "Amos"}) {
        sats.Append();
        p->dm.SatelliteTableName->SetAsString(name);
        sats.Post();
    }
    Settle();
    // Rows added through the table must appear in the grid without any call to the grid.
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(CellText(grid, 1, "Name"), "Hot Bird");
    // The last Post leaves the table on the third record, so the N field belongs to grid row 2.
    EXPECT_EQ(CellText(grid, 2, "N"), QString::number(p->dm.SatelliteTableN->AsInteger()));

    ClickRow(grid, 1);
    // The table counts records from 1 and the grid counts rows from 0, so grid row 1 is record 2.
    EXPECT_EQ(sats.RecNo(), 2);
    EXPECT_EQ(p->dm.SatelliteTableName->AsString(), "Hot Bird");
    EXPECT_EQ(grid.currentIndex().row(), 1);
    // The satellite table's scroll rule writes the row number into the satellite panel's spin edit.
    EXPECT_EQ(p->w.TBXSpinEditItem3->Text(), "2");
    ClickRow(grid, 0);
    EXPECT_EQ(p->w.TBXSpinEditItem3->Text(), "1");
}

TEST_F(StartupTest, TheAboutBoxAndTheTrayMenu)
{
    auto p = Start();
    p->w.TBXItem9->trigger();
    const std::vector<std::string> shown = Texts(RecordingMessages::Kind::Message);
    ASSERT_EQ(shown.size(), 1u);
    // rfind with start 0 can match only at the very beginning, so this tests the prefix; what
    // stands in the second bracket is left open.
    EXPECT_EQ(shown[0].rfind("Tivano v1.0.3.3 [Norvik] [", 0), 0u) << shown[0];
    EXPECT_EQ(shown[0].back(), ']');
    EXPECT_TRUE(p->w.TrayIcon1->Hint().startsWith("Tivano for Kelvaro Q40"));

    // "Закрыть" takes the close road: the settings are written.
    p->w.TBXItem10->trigger();
    Settle();
    EXPECT_FALSE(p->w.isVisible());
    // The column layouts are written by the close handler only, so this section proves that the
    // menu item did not merely destroy or hide the window.
    EXPECT_TRUE(IniFile(SettingsFile()).SectionExists("SVC_R"));
}

TEST_F(StartupTest, TheTrayHidesAndRestoresTheWindowWithoutShowingItAgain)
{
    WriteLanguage("English.lng", "[TfrmMain]\nTBXItem1_Caption=Open\n");
    auto p = Start();
    TfrmMain& w = p->w;
    // Set by hand so that minimising hides the window whether or not the desktop running the test
    // has a tray.
    w.TrayIcon1->SetAvailable(true);
    w.showMinimized();
    Settle();
    ASSERT_TRUE(w.TrayIcon1->HiddenInTray());
    EXPECT_FALSE(w.isVisible());

    // "Открыть" brings it back; the show handler does not run again.
    WriteLanguage("English.lng", "[TfrmMain]\nTBXItem1_Caption=Changed\n");
    // The language file on disk has a new caption by now, which a second run of the show handler
    // would load.
    w.TBXItem8->trigger();
    Settle();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(w.TrayIcon1->HiddenInTray());
    // The old caption is still there, so the window was only made visible again.
    EXPECT_EQ(w.TBXItem1->Caption(), "Open");
}

TEST_F(StartupTest, ClosingFromTheTrayKeepsThePanelsOwnVisibilityAndComesBackNormal)
{
    {
        auto p = Start();
        TfrmMain& w = p->w;
        // Position and size are changed while the window is in its normal state, because the next
        // start has to come back to them and not to anything taken from the minimised window.
        w.move(300, 240);
        w.resize(900, 500);
        Settle();
        w.TrayIcon1->SetAvailable(true);
        w.showMinimized();
        Settle();
        ASSERT_TRUE(w.TrayIcon1->HiddenInTray());
        w.TBXItem10->trigger();
        Settle();
    }
    const IniFile ini(SettingsFile());
    // The window and its panels are off the screen at this moment, yet each panel's own setting is
    // what gets stored. Storing what is on screen would bring the next start up without panels.
    for (const char* panel : kPanels) EXPECT_EQ(ini.ReadString("TfrmMain", std::string(panel) + "_Visible", ""), "True") << panel;
    // The minimised state is recorded as it was; turning it into a normal window is left to the
    // next start.
    EXPECT_EQ(ini.ReadString("TfrmMain", "ShowCmd", ""), "2");

    auto p = Start();
    EXPECT_FALSE(p->w.isMinimized());
    EXPECT_TRUE(p->w.isVisible());
    // The stored normal placement is used even though the window was minimised when it closed.
    EXPECT_EQ(p->w.pos(), QPoint(300, 240));
    EXPECT_EQ(p->w.size(), QSize(900, 500));
    EXPECT_TRUE(p->w.TBXDockablePanel1->isVisible());
}

}  // namespace
