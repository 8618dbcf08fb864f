// Favourites and groups on the real window: the add-to-group submenu, adding and deleting
// favourites, moving them with the buttons and by dragging (their channels moving along), and
// moving a group, after which the membership bits and the group numbers are rebuilt.
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <cerrno>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <tuple>

#include "app/support_app.h"
#include "platform/qt/text_codec_qt.h"
#include "platform/support_file_faults.h"
#include "platform/table_error.h"

namespace {

using namespace apptest;

constexpr uint32_t Bit(int g) { return 1u << g; }

// The document's memberships by service Code. TV services have the Codes 0..29, radio 30..41.
// Group 0 (N 1): TV 2, 5, 9, 14, radio 31, 35, 41 (the last service); group 1: 5, 20; group 15: 7.
// Service 9 also has bit 31, service 25 only a bit no group uses.
std::map<int, uint32_t> StandardMasks()
{
    return {{2, Bit(0)},  {5, Bit(0) | Bit(1)}, {7, Bit(15)},  {9, Bit(0) | Bit(31)}, {14, Bit(0)},
            {20, Bit(1)}, {25, Bit(20)},        {31, Bit(0)}, {35, Bit(0)},          {41, Bit(0)}};
}

class FavouritesTest : public AppTest {
protected:
    void SetUp() override
    {
        spec.satellites = 3;
        spec.lnbs = 2;
        spec.transponders = 12;
        spec.tvServices = 30;
        spec.radioServices = 12;
        spec.groups = 16;
        spec.timers = 0;
        spec.cardShares = 0;
        Open(StandardMasks());
    }

    // A generated document whose memberships are `masks` (every other service in none), group 3
    // without a name, opened in a new run of the program.
    void Open(const std::map<int, uint32_t>& masks)
    {
        p.reset();
        const std::string path = temp.File("fav" + std::to_string(++documents) + ".fdu");
        const uint32_t written = WithCodec([&](fdutest::Codec& c) {
            c.dm.EmptyTables();
            fdutest::GenerateDocument(c.dm, c.fdu, spec);
            for (RowHandle row : c.dm.ServiceTable.Snapshot()) {
                c.dm.ServiceTable.GotoRow(row);
                const auto m = masks.find(c.dm.ServiceTableCode->AsInteger());
                c.dm.ServiceTable.Edit();
                c.dm.ServiceTableFavIdx->SetAsInteger(static_cast<int32_t>(m == masks.end() ? 0u : m->second));
                c.dm.ServiceTable.Post();
            }
            if (c.dm.GroupFavTable.Locate("Code", 3)) {
                c.dm.GroupFavTable.Edit();
                c.dm.GroupFavTableName->SetAsString("");
                c.dm.GroupFavTable.Post();
            }
            return c.Save(path);
        });
        ASSERT_EQ(written, 0u);
        p = Start({path});
        ASSERT_TRUE(W().PageControl1->isEnabled());
        ASSERT_TRUE(messages.entries.empty());
    }

    TfrmMain& W() { return p->w; }
    TDM_Q4n& Dm() { return p->dm; }

    static int RowOf(MemTable& table, const char* field, int value)
    {
        const std::vector<std::string> values = ViewValues(table, field);
        const auto it = std::find(values.begin(), values.end(), std::to_string(value));
        return it == values.end() ? -1 : static_cast<int>(it - values.begin());
    }
    static std::vector<int> Ints(MemTable& table, const char* field)
    {
        std::vector<int> out;
        for (const std::string& v : ViewValues(table, field)) out.push_back(std::stoi(v));
        return out;
    }

    // The favourites tab with the group of view row `groupRow` clicked and a page chosen.
    void ShowFavourites(int groupRow, int page = 0)
    {
        ClickTab(*W().PageControl1, 2);
        ClickRow(*W().DBGridEh6, groupRow);
        ClickTab(*W().glPageControl2, page);
    }
    DBGrid& FavGrid() { return W().glPageControl2->currentIndex() == 0 ? *W().DBGridEh9 : *W().DBGridEh7; }
    // The channels of the shown favourites, in the grid's order, and their numbers as the grid shows them.
    std::vector<int> ShownChannels() { return Ints(Dm().FavTable, "Service_Code"); }
    std::vector<std::string> ShownNumbers()
    {
        std::vector<std::string> out;
        DBGrid& grid = FavGrid();
        for (int r = 0; r < grid.model()->rowCount(); ++r) out.push_back(CellText(grid, r, "N").toStdString());
        return out;
    }
    // The channels in ServiceTable's row order (the favourites tab shows every channel).
    std::vector<int> ChannelOrder()
    {
        EXPECT_EQ(Dm().ServiceTable.Filter(), "");
        return Ints(Dm().ServiceTable, "Code");
    }
    // `code` taken out of `order` and put back just before or after `beside`.
    static void MoveBeside(std::vector<int>& order, int code, int beside, bool after)
    {
        order.erase(std::find(order.begin(), order.end(), code));
        const auto at = std::find(order.begin(), order.end(), beside);
        order.insert(after ? at + 1 : at, code);
    }
    // Every channel's mask by Code (the favourites tab shows every channel).
    std::map<int, uint32_t> Masks()
    {
        EXPECT_EQ(Dm().ServiceTable.Filter(), "");
        std::map<int, uint32_t> out;
        for (RowHandle row : Dm().ServiceTable.Snapshot()) {
            MemTable::RowReader reader(Dm().ServiceTable, row);
            out[Dm().ServiceTableCode->AsInteger()] = static_cast<uint32_t>(Dm().ServiceTableFavIdx->AsInteger());
        }
        return out;
    }
    // Every favourite in FavTable's row order, as dump lines; the current favourite stays current.
    std::vector<std::string> FavouriteLines()
    {
        MemTable& favs = Dm().FavTable;
        const MemTable::Bookmark current = favs.GetBookmark();
        std::vector<std::string> lines = fdutest::DumpTable(favs);
        if (favs.BookmarkValid(current)) favs.GotoBookmark(current);
        return lines;
    }
    static std::string FieldOf(const std::string& line, const std::string& name)
    {
        const size_t at = ("|" + line).find("|" + name + "=");
        if (at == std::string::npos) return "?";
        const size_t from = at + name.size() + 1;
        return line.substr(from, line.find('|', from) - from);
    }
    // Every favourite in FavTable's row order: (group Code, channel Code, N).
    std::vector<std::tuple<int, int, int>> AllFavourites()
    {
        std::vector<std::tuple<int, int, int>> out;
        for (const std::string& line : FavouriteLines())
            out.emplace_back(std::stoi(FieldOf(line, "GroupFav_Code")), std::stoi(FieldOf(line, "Service_Code")),
                             std::stoi(FieldOf(line, "N")));
        return out;
    }

    void PressButton(QToolBar& bar, QAction& action)
    {
        QWidget* button = bar.widgetForAction(&action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
    void Up() { W().glPageControl2->currentIndex() == 0 ? PressButton(*W().TBXToolbar6, *W().UPItem) : PressButton(*W().TBXToolbar7, *W().TBXItem13); }
    void Down() { W().glPageControl2->currentIndex() == 0 ? PressButton(*W().TBXToolbar6, *W().DownItem) : PressButton(*W().TBXToolbar7, *W().TBXItem14); }
    void Drag(DBGrid& grid, int from, int to)
    {
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, from));
        QTest::mouseMove(grid.viewport(), CellCentre(grid, to));
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, to));
        Settle();
    }
    void CtrlDel(DBGrid& grid)
    {
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
        Settle();
    }

    // The channel grid's popup menu opened with the right button on a row, then its add-to-group
    // submenu, as the user opens them.
    QMenu* OpenGroupSubmenu(DBGrid& grid, int row)
    {
        ClickRow(grid, row, Qt::RightButton);
        QMenu* popup = W().SVCPopupMenu->Menu();
        EXPECT_TRUE(popup->isVisible());
        popup->setActiveAction(W().TBXSubmenuItem2);
        QTest::keyClick(popup, Qt::Key_Right);
        Settle();
        QMenu* submenu = W().TBXSubmenuItem2->Menu();
        EXPECT_TRUE(submenu->isVisible());
        return submenu;
    }
    void ClickMenuItem(QMenu& menu, QAction& item)
    {
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(&item).center());
        Settle();
    }
    // The channel with `code` added from the TV (tab 0) or radio (tab 1) grid to the group listed at `index`.
    void AddToGroup(int tab, int code, int index)
    {
        ClickTab(*W().PageControl1, tab);
        DBGrid& grid = tab == 0 ? *W().SVC_TVGridEh : *W().SVC_Rd_Grid;
        QMenu* submenu = OpenGroupSubmenu(grid, RowOf(Dm().ServiceTable, "Code", code));
        ASSERT_NE(submenu, nullptr);
        ClickMenuItem(*submenu, *W().TBXSubmenuItem2->Item(index));
        CloseMenus();
    }
    static void CloseMenus()
    {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        Settle();
    }

    DocumentSpec spec;
    int documents = 0;
    std::unique_ptr<Program> p;
};

// ---------------------------------------------------------------- the submenu

TEST_F(FavouritesTest, TheSubmenuListsEveryGroupInOrderWithTheChannelsOwnGroupsDisabled)
{
    // Channel 5 belongs to the groups numbered 1 and 2.
    QMenu* submenu = OpenGroupSubmenu(*W().SVC_TVGridEh, RowOf(Dm().ServiceTable, "Code", 5));
    ASSERT_NE(submenu, nullptr);
    SubmenuItem& groups = *W().TBXSubmenuItem2;
    const std::vector<std::string> names = ViewValues(Dm().GroupFavTable, "Name");
    ASSERT_EQ(groups.Count(), 16);
    for (int i = 0; i < groups.Count(); ++i) {
        MenuItem* item = groups.Item(i);
        SCOPED_TRACE(i);
        // The name as drawn: its control bytes (a code-page byte) are not shown.
        EXPECT_EQ(item->Caption(), Cp1251ToDisplayText(names[static_cast<size_t>(i)]));
        EXPECT_EQ(item->HelpContext(), i);  // the group's Code
        EXPECT_EQ(item->isEnabled(), i > 1);
        EXPECT_TRUE(item->AutoCheck());
    }
    EXPECT_EQ(groups.Item(3)->Caption(), "");  // a group without a name is listed all the same
    // The walk leaves the last group current.
    EXPECT_EQ(Dm().GroupFavTable.RecNo(), 16);
    CloseMenus();

    // Every opening builds the list anew, for the channel it is opened on.
    OpenGroupSubmenu(*W().SVC_TVGridEh, RowOf(Dm().ServiceTable, "Code", 7));
    ASSERT_EQ(groups.Count(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(groups.Item(i)->isEnabled(), i != 15) << i;
    CloseMenus();
}

// ---------------------------------------------------------------- adding

TEST_F(FavouritesTest, AddingAChannelToTheGroupNumberedThreeSetsBitTwoAndAppendsItsFavourite)
{
    struct Case {
        int tab, code, typCh;
    };
    // A TV channel that is in another group already, then a radio channel that is in none.
    const Case cases[] = {{0, 9, 1}, {1, 33, 0}};
    int counter = W().FduFile.FavCounters[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ClickTab(*W().PageControl1, c.tab);
        ASSERT_TRUE(Dm().ServiceTable.Locate("Code", c.code));
        const uint32_t before = static_cast<uint32_t>(Dm().ServiceTableFavIdx->AsInteger());
        const std::string satName = Dm().ServiceTableSatName->AsString();
        const std::vector<std::tuple<int, int, int>> favsBefore = AllFavourites();

        AddToGroup(c.tab, c.code, 2);
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_EQ(Dm().ServiceTableCode->AsInteger(), c.code);
        // Bit 2 set; the window keeps a changed mask to its low 16 bits.
        EXPECT_EQ(static_cast<uint32_t>(Dm().ServiceTableFavIdx->AsInteger()), (before | Bit(2)) & 0xFFFFu);
        EXPECT_EQ(W().FduFile.FavCounters[2], ++counter);
        // One row more, at the end of FavTable's row order.
        const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
        ASSERT_EQ(favs.size(), favsBefore.size() + 1);
        EXPECT_EQ(favs.back(), std::make_tuple(2, c.code, counter));
        const std::string last = FavouriteLines().back();
        EXPECT_EQ(FieldOf(last, "TypCh"), std::to_string(c.typCh));
        EXPECT_EQ(FieldOf(last, "SatName"), satName);
    }

    // The group's pages show them.
    ShowFavourites(2, 0);
    EXPECT_EQ(ShownChannels(), std::vector<int>{9});
    ClickTab(*W().glPageControl2, 1);
    EXPECT_EQ(ShownChannels(), std::vector<int>{33});
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"2"});
}

TEST_F(FavouritesTest, AddingAddsNothingForAMemberAVanishedGroupOrNoChannel)
{
    auto unchanged = [this](const std::vector<std::tuple<int, int, int>>& favs, const std::array<int, 16>& counters) {
        EXPECT_EQ(AllFavourites(), favs);
        EXPECT_EQ(W().FduFile.FavCounters, counters);
        EXPECT_TRUE(messages.entries.empty());
    };
    const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
    const std::array<int, 16> counters = W().FduFile.FavCounters;

    // A member: its item is disabled; clicked all the same, nothing happens.
    OpenGroupSubmenu(*W().SVC_TVGridEh, RowOf(Dm().ServiceTable, "Code", 5));
    CloseMenus();
    ASSERT_FALSE(W().TBXSubmenuItem2->Item(1)->isEnabled());
    W().TBXSubmenuItem2->Item(1)->Click();
    unchanged(favs, counters);
    ASSERT_TRUE(Dm().ServiceTable.Locate("Code", 5));
    EXPECT_EQ(Dm().ServiceTableFavIdx->AsInteger(), static_cast<int32_t>(Bit(0) | Bit(1)));

    // A group that went away after the submenu was made.
    OpenGroupSubmenu(*W().SVC_TVGridEh, RowOf(Dm().ServiceTable, "Code", 6));
    ASSERT_TRUE(Dm().GroupFavTable.Locate("Code", 4));
    Dm().GroupFavTable.Delete();
    ClickMenuItem(*W().TBXSubmenuItem2->Menu(), *W().TBXSubmenuItem2->Item(4));
    CloseMenus();
    unchanged(favs, counters);
    EXPECT_EQ(Dm().ServiceTableFavIdx->AsInteger(), 0);

    // No channel shown: a document without radio channels, its radio tab.
    spec.radioServices = 0;
    Open({{3, Bit(0)}});
    ClickTab(*W().PageControl1, 1);
    ASSERT_TRUE(Dm().ServiceTable.IsEmpty());
    const std::vector<std::tuple<int, int, int>> none = AllFavourites();
    const std::array<int, 16> noneCounters = W().FduFile.FavCounters;
    W().TBXSubmenuItem2->DoPopup();
    ASSERT_EQ(W().TBXSubmenuItem2->Count(), 16);
    W().TBXSubmenuItem2->Item(0)->Click();
    unchanged(none, noneCounters);
}

// ---------------------------------------------------------------- deleting

TEST_F(FavouritesTest, DeletingAFavouriteLowersItsCounterWhateverItsNumberAndTheNextAddReusesIt)
{
    ASSERT_EQ(W().FduFile.FavCounters[0], 7);
    ShowFavourites(0, 0);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{2, 5, 9, 14}));
    // Ctrl+Del on the second TV favourite (N 2) of the group numbered 1.
    ClickRow(*W().DBGridEh9, 1);
    CtrlDel(*W().DBGridEh9);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 9, 14}));
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(W().FduFile.FavCounters[0], 6);
    EXPECT_EQ(Masks()[5], Bit(1));  // bit 0 cleared, its other group kept

    // The radio grid's popup menu: its delete item on the last radio favourite (N 7).
    ClickTab(*W().glPageControl2, 1);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{31, 35, 41}));
    ClickRow(*W().DBGridEh7, 2, Qt::RightButton);
    QMenu* popup = W().FavPopupMenu->Menu();
    ASSERT_TRUE(popup->isVisible());
    ClickMenuItem(*popup, *W().TBXItem6);
    CloseMenus();
    EXPECT_EQ(ShownChannels(), (std::vector<int>{31, 35}));
    EXPECT_EQ(W().FduFile.FavCounters[0], 5);
    EXPECT_EQ(Masks()[41], 0u);

    // The next favourite of the group gets the lowered counter + 1: the N of radio favourite 35.
    AddToGroup(0, 3, 0);
    EXPECT_EQ(W().FduFile.FavCounters[0], 6);
    EXPECT_EQ(AllFavourites().back(), std::make_tuple(0, 3, 6));
    ShowFavourites(0, 1);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"5", "6"}));
    // The next move renumbers the shown favourites.
    ClickTab(*W().glPageControl2, 0);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{2, 9, 14, 3}));
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "3", "4", "6"}));
    ClickRow(*W().DBGridEh9, 0);
    Up();
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(FavouritesTest, DeletingWithNoFavouriteShownFailsWithTheEnginesErrorAndChangesNoCounter)
{
    const std::array<int, 16> counters = W().FduFile.FavCounters;
    const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
    ShowFavourites(2, 0);  // the group numbered 3 has no favourite
    ASSERT_EQ(W().DBGridEh9->model()->rowCount(), 0);
    CtrlDel(*W().DBGridEh9);
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Cannot perform this operation on an empty dataset."});
    EXPECT_EQ(W().FduFile.FavCounters, counters);
    EXPECT_EQ(AllFavourites(), favs);
}

TEST_F(FavouritesTest, DeletingAFavouriteBeingEnteredDropsItAndChangesNoCounter)
{
    ShowFavourites(1, 0);
    const std::array<int, 16> counters = W().FduFile.FavCounters;
    const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
    const std::map<int, uint32_t> masks = Masks();
    W().DBGridEh9->setFocus();
    QTest::keyClick(W().DBGridEh9, Qt::Key_Insert);
    Settle();
    ASSERT_EQ(Dm().FavTable.State(), TableState::Insert);
    CtrlDel(*W().DBGridEh9);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_NE(Dm().FavTable.State(), TableState::Insert);
    EXPECT_EQ(AllFavourites(), favs);
    EXPECT_EQ(W().FduFile.FavCounters, counters);
    EXPECT_EQ(Masks(), masks);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{5, 20}));
}

// ---------------------------------------------------------------- up and down

TEST_F(FavouritesTest, UpAndDownMoveTheFavouriteAndItsChannelNextToTheNeighbours)
{
    ShowFavourites(0, 0);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{2, 5, 9, 14}));
    std::vector<int> channels = ChannelOrder();

    // Up on the third: before the second, channel 9 before channel 5.
    ClickRow(*W().DBGridEh9, 2);
    Up();
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 9, 5, 14}));
    MoveBeside(channels, 9, 5, false);
    EXPECT_EQ(ChannelOrder(), channels);
    EXPECT_EQ(Dm().FavTableService_Code->AsInteger(), 9);  // the moved favourite stays current
    EXPECT_EQ(W().DBGridEh9->currentIndex().row(), 1);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "2", "3", "4"}));

    // Down on the first: after the second, channel 2 after channel 9.
    ClickRow(*W().DBGridEh9, 0);
    Down();
    EXPECT_EQ(ShownChannels(), (std::vector<int>{9, 2, 5, 14}));
    MoveBeside(channels, 2, 9, true);
    EXPECT_EQ(ChannelOrder(), channels);
    EXPECT_EQ(Dm().FavTableService_Code->AsInteger(), 2);
    EXPECT_EQ(W().DBGridEh9->currentIndex().row(), 1);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FavouritesTest, UpOnTheFirstAndDownOnTheLastMoveNothingAndRenumber)
{
    struct Case {
        int page;
        int row;  // the first (up) or the last (down) shown favourite
        bool up;
        std::vector<int> shown;
        std::vector<std::string> before;
    };
    // The radio favourites of the group continue the TV numbers; a delete leaves a gap on the TV page.
    const Case cases[] = {{1, 0, true, {31, 35, 41}, {"5", "6", "7"}}, {0, 2, false, {2, 9, 14}, {"1", "3", "4"}}};
    ShowFavourites(0, 0);
    ClickRow(*W().DBGridEh9, 1);
    CtrlDel(*W().DBGridEh9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ClickTab(*W().glPageControl2, c.page);
        ASSERT_EQ(ShownChannels(), c.shown);
        ASSERT_EQ(ShownNumbers(), c.before);
        const std::vector<int> channels = ChannelOrder();
        const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
        ClickRow(FavGrid(), c.row);
        c.up ? Up() : Down();
        EXPECT_EQ(ShownChannels(), c.shown);
        EXPECT_EQ(ChannelOrder(), channels);
        EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(FavGrid().currentIndex().row(), c.row);
        // Only the shown favourites are renumbered.
        std::vector<std::tuple<int, int, int>> renumbered = AllFavourites();
        for (size_t i = 0; i < favs.size(); ++i) {
            const auto [group, channel, n] = favs[i];
            const auto pos = std::find(c.shown.begin(), c.shown.end(), channel);
            const int expected = group == 0 && pos != c.shown.end() ? static_cast<int>(pos - c.shown.begin()) + 1 : n;
            EXPECT_EQ(renumbered[i], std::make_tuple(group, channel, expected));
        }
    }
}

TEST_F(FavouritesTest, DownOnTheSecondToLastMakesItAndItsChannelTheLastRowsOfTheirTables)
{
    // Radio favourite 41 is the last row of FavTable, its channel the last of ServiceTable.
    ShowFavourites(0, 1);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{31, 35, 41}));
    ASSERT_EQ(ChannelOrder().back(), 41);
    ASSERT_EQ(std::get<1>(AllFavourites().back()), 41);
    ClickRow(*W().DBGridEh7, 1);
    Down();
    EXPECT_EQ(ShownChannels(), (std::vector<int>{31, 41, 35}));
    EXPECT_EQ(ChannelOrder().back(), 35);
    EXPECT_EQ(ChannelOrder()[ChannelOrder().size() - 2], 41);
    EXPECT_EQ(std::get<1>(AllFavourites().back()), 35);
    EXPECT_EQ(Dm().FavTable.RecNo(), static_cast<int>(AllFavourites().size()));
}

// ---------------------------------------------------------------- dragging favourites

TEST_F(FavouritesTest, ADraggedFavouriteLandsBesideTheTargetAndItsChannelFollowsInItsDirection)
{
    ShowFavourites(0, 0);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{2, 5, 9, 14}));
    std::vector<int> channels = ChannelOrder();

    // Up: the last onto the second, before it; channel 14 before channel 5.
    Drag(*W().DBGridEh9, 3, 1);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 14, 5, 9}));
    MoveBeside(channels, 14, 5, false);
    EXPECT_EQ(ChannelOrder(), channels);
    EXPECT_EQ(Dm().FavTableService_Code->AsInteger(), 14);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "2", "3", "4"}));

    // Down: the first onto the third, after it; channel 2 after channel 5.
    Drag(*W().DBGridEh9, 0, 2);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{14, 5, 2, 9}));
    MoveBeside(channels, 2, 5, true);
    EXPECT_EQ(ChannelOrder(), channels);
    EXPECT_EQ(Dm().FavTableService_Code->AsInteger(), 2);

    // Press and release on one row: nothing moves.
    const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
    Drag(*W().DBGridEh9, 1, 1);
    EXPECT_EQ(AllFavourites(), favs);
    EXPECT_EQ(ChannelOrder(), channels);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FavouritesTest, AChannelInTwoGroupsTakesItsNewPlaceInTheOtherGroupAfterASaveAndALoad)
{
    // Channel 5 is in the groups numbered 1 (with 2, 9, 14) and 2 (with 20). Dragged below 20 in
    // group 2, it goes after channel 20, behind 9 and 14 as well.
    ShowFavourites(1, 0);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{5, 20}));
    Drag(*W().DBGridEh9, 0, 1);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{20, 5}));
    std::vector<int> channels = ChannelOrder();
    EXPECT_LT(std::find(channels.begin(), channels.end(), 20), std::find(channels.begin(), channels.end(), 5));

    // Group 1's rows did not move: its list shows 5 second, though its channel now stands last.
    ClickRow(*W().DBGridEh6, 0);
    ASSERT_EQ(ShownChannels(), (std::vector<int>{2, 5, 9, 14}));
    // Dragged down onto 9, favourite 5 goes after 9, and channel 5 back up, right after channel 9.
    Drag(*W().DBGridEh9, 1, 2);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 9, 5, 14}));
    MoveBeside(channels, 5, 9, true);
    EXPECT_EQ(ChannelOrder(), channels);

    // After a save and a load each group lists its channels in channel order: group 2 now has 5 first again.
    W().SaveItem->Click();
    ASSERT_TRUE(W().LastSaveWritten);
    W().OpenFile(W().FduFile.FileName);
    ClickTab(*W().PageControl1, 2);
    auto names = [this](int groupRow) {
        ClickRow(*W().DBGridEh6, groupRow);
        return ViewValues(Dm().FavTable, "SeviceName");
    };
    const std::vector<std::string> group1 = names(0);
    const std::vector<std::string> group2 = names(1);
    ASSERT_EQ(group1.size(), 4u);
    ASSERT_EQ(group2.size(), 2u);
    EXPECT_EQ(group2[0], group1[2]);  // channel 5, third in group 1, stands before channel 20
}

// ---------------------------------------------------------------- moves under a channel sort

TEST_F(FavouritesTest, WhileTheChannelsAreSortedFavouriteMovesMoveNothingButRenumber)
{
    // Sorted by name on the TV tab; the sort belongs to ServiceTable and stays.
    ClickTitle(*W().SVC_TVGridEh, "Name");
    ASSERT_TRUE(Dm().ServiceTable.Sorted());
    ShowFavourites(0, 0);
    ClickRow(*W().DBGridEh9, 1);
    CtrlDel(*W().DBGridEh9);  // leaves the numbers 1, 3, 4
    const std::vector<int> shown = ShownChannels();
    const std::vector<int> channels = ChannelOrder();
    struct Case {
        const char* what;
        std::function<void()> move;
    };
    const Case cases[] = {{"up", [&] { ClickRow(*W().DBGridEh9, 2); Up(); }},
                          {"down", [&] { ClickRow(*W().DBGridEh9, 0); Down(); }},
                          {"drag", [&] { Drag(*W().DBGridEh9, 2, 0); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.move();
        EXPECT_EQ(ShownChannels(), shown);
        EXPECT_EQ(ChannelOrder(), channels);
        EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"1", "2", "3"}));
    }
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FavouritesTest, AFavouriteWhoseChannelIsGoneMovesAloneAndNoOtherChannelMoves)
{
    ShowFavourites(0, 0);
    ClickRow(*W().DBGridEh9, 2);
    Dm().FavTable.Edit();
    Dm().FavTableService_Code->SetAsInteger(999);  // names no channel
    Dm().FavTable.Post();
    const std::vector<int> channels = ChannelOrder();
    Up();
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 999, 5, 14}));
    Drag(*W().DBGridEh9, 1, 3);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 5, 14, 999}));
    EXPECT_EQ(ChannelOrder(), channels);
    EXPECT_TRUE(messages.entries.empty());
}

// ---------------------------------------------------------------- the group grid

TEST_F(FavouritesTest, APlainClickOnAGroupRebuildsEveryMaskAndNumbersTheGroups)
{
    ClickTab(*W().PageControl1, 2);
    std::map<int, uint32_t> expected = Masks();
    ASSERT_EQ(expected, ([] {
                  std::map<int, uint32_t> all;
                  for (int code = 0; code < 42; ++code) all[code] = 0;
                  for (auto [code, mask] : StandardMasks()) all[code] = mask;
                  return all;
              }()));
    // Disagreements for the rebuild to mend: a stray bit, a lost bit, numbers out of order.
    auto setMask = [this](int code, uint32_t mask) {
        ASSERT_TRUE(Dm().ServiceTable.Locate("Code", code));
        Dm().ServiceTable.Edit();
        Dm().ServiceTableFavIdx->SetAsInteger(static_cast<int32_t>(mask));
        Dm().ServiceTable.Post();
    };
    setMask(3, Bit(4));
    setMask(20, 0);
    for (int code : {0, 7, 15}) {
        ASSERT_TRUE(Dm().GroupFavTable.Locate("Code", code));
        Dm().GroupFavTable.Edit();
        Dm().GroupFavTableN->SetAsInteger(40 - code);
        Dm().GroupFavTable.Post();
    }
    expected[9] = Bit(0);  // bit 31 had no group
    expected[25] = 0;      // nor had bit 20

    ClickRow(*W().DBGridEh6, 4);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(Masks(), expected);
    EXPECT_EQ(Ints(Dm().GroupFavTable, "N"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // The clicked group stays current and its favourites shown; every channel still shown; the
    // grids attached again and drawn.
    EXPECT_EQ(Dm().GroupFavTableCode->AsInteger(), 4);
    EXPECT_EQ(Dm().FavTable.Filter(), "GroupFav_Code=4 and TypCh=1");
    EXPECT_EQ(Dm().ServiceTable.Filter(), "");
    for (DBGrid* grid : {W().DBGridEh6, W().DBGridEh9, W().SVC_TVGridEh}) EXPECT_NE(grid->DataSet(), nullptr);
    EXPECT_EQ(Dm().ServiceTable.DisableCount(), 0);
    EXPECT_EQ(W().DBGridEh6->model()->rowCount(), 16);

    // A second click changes nothing more.
    ClickRow(*W().DBGridEh6, 0);
    EXPECT_EQ(Masks(), expected);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 5, 9, 14}));
}

TEST_F(FavouritesTest, TheFirstOfSixteenGroupsDraggedBelowTheLastBecomesGroupSixteen)
{
    ClickTab(*W().PageControl1, 2);
    const std::vector<std::string> names = ViewValues(Dm().GroupFavTable, "Name");
    Drag(*W().DBGridEh6, 0, 15);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(Ints(Dm().GroupFavTable, "Code"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
    EXPECT_EQ(Ints(Dm().GroupFavTable, "N"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // Bit 0 became bit 15, the others moved down one. Channel 9 loaded with bit 31 as well: its
    // mask is cleared whole and holds its one group's bit alone.
    std::map<int, uint32_t> expected;
    for (int code = 0; code < 42; ++code) expected[code] = 0;
    for (int code : {2, 9, 14, 31, 35, 41}) expected[code] = Bit(15);
    expected[5] = Bit(15) | Bit(0);
    expected[20] = Bit(0);
    expected[7] = Bit(14);
    EXPECT_EQ(Masks(), expected);
    // The dragged group stays current, its favourites shown; their rows and numbers are as they were.
    EXPECT_EQ(Dm().GroupFavTableCode->AsInteger(), 0);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{2, 5, 9, 14}));
    EXPECT_EQ(W().FduFile.FavCounters[0], 7);

    // A channel added to the group now numbered 16 gets bit 15.
    AddToGroup(0, 11, 15);
    EXPECT_EQ(Dm().ServiceTableCode->AsInteger(), 11);
    EXPECT_EQ(Dm().ServiceTableFavIdx->AsInteger(), static_cast<int32_t>(Bit(15)));
    EXPECT_EQ(AllFavourites().back(), std::make_tuple(0, 11, 8));

    // Saved, the group's name goes into the last slot; loaded again, group 16 holds its channels.
    W().SaveItem->Click();
    ASSERT_TRUE(W().LastSaveWritten);
    std::vector<std::string> moved(names.begin() + 1, names.end());
    moved.push_back(names.front());
    WithCodec([&](fdutest::Codec& c) {
        c.Open(W().FduFile.FileName);
        EXPECT_EQ(ViewValues(c.dm.GroupFavTable, "Name"), moved);
        c.dm.FavTable.SetFilter("GroupFav_Code=15");
        EXPECT_EQ(Ints(c.dm.FavTable, "Service_Code"), (std::vector<int>{2, 5, 9, 11, 14, 31, 35, 41}));
        c.dm.FavTable.SetFilter("GroupFav_Code=0");
        EXPECT_EQ(Ints(c.dm.FavTable, "Service_Code"), (std::vector<int>{5, 20}));
        EXPECT_EQ(c.fdu.FavCounters[14], 1);  // channel 7, now in group 15
    });
}

TEST_F(FavouritesTest, ASaveThatFailsAfterAGroupMoveLeavesTheFileAndKeepsTheMoveForTheNextSave)
{
    ClickTab(*W().PageControl1, 2);
    Drag(*W().DBGridEh6, 0, 15);
    const std::map<int, uint32_t> masks = Masks();
    const std::string path = W().FduFile.FileName;
    const std::vector<uint8_t> old = ReadBytes(path);
    {
        faults::InjectedFault full(faults::Step::Write, ENOSPC);
        W().SaveItem->trigger();
    }
    EXPECT_FALSE(W().LastSaveWritten);
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Stream write error."});
    EXPECT_EQ(ReadBytes(path), old);
    ClickTab(*W().PageControl1, 2);
    EXPECT_EQ(Masks(), masks);
    EXPECT_EQ(Ints(Dm().GroupFavTable, "Code").back(), 0);

    W().SaveItem->Click();
    ASSERT_TRUE(W().LastSaveWritten);
    WithCodec([&](fdutest::Codec& c) {
        c.Open(path);
        c.dm.FavTable.SetFilter("GroupFav_Code=15");
        EXPECT_EQ(Ints(c.dm.FavTable, "Service_Code"), (std::vector<int>{2, 5, 9, 14, 31, 35, 41}));
    });
}

TEST_F(FavouritesTest, ARoundTripKeepsTheGroupsAndTheirFavouritesInTheOrderTheGridsShowed)
{
    // Add, delete and move favourites, drag a group.
    AddToGroup(0, 11, 2);
    AddToGroup(0, 12, 2);
    AddToGroup(1, 33, 2);
    ShowFavourites(0, 0);
    ClickRow(*W().DBGridEh9, 3);
    CtrlDel(*W().DBGridEh9);  // channel 14
    ClickRow(*W().DBGridEh9, 2);
    Up();  // channel 9 before 5
    ClickRow(*W().DBGridEh6, 2);
    Drag(*W().DBGridEh9, 1, 0);  // channel 12 before 11
    Drag(*W().DBGridEh6, 2, 0);  // the group numbered 3 first
    ASSERT_TRUE(messages.entries.empty());

    // What the grids show, group by group.
    struct Group {
        std::string name;
        std::vector<std::string> tv, radio;
        bool operator==(const Group&) const = default;
    };
    // The names as the tables hold them (the grids leave control bytes undrawn), rows in the grids' order.
    auto shown = [this](DBGrid& grid) {
        EXPECT_EQ(grid.model()->rowCount(), Dm().FavTable.ViewCount());
        return ViewValues(Dm().FavTable, "SeviceName");
    };
    std::vector<Group> before;
    for (int row = 0; row < 16; ++row) {
        ClickRow(*W().DBGridEh6, row);
        Group g{Dm().GroupFavTableName->AsString(), {}, {}};
        ClickTab(*W().glPageControl2, 0);
        g.tv = shown(*W().DBGridEh9);
        ClickTab(*W().glPageControl2, 1);
        g.radio = shown(*W().DBGridEh7);
        ClickTab(*W().glPageControl2, 0);
        before.push_back(g);
    }
    ASSERT_EQ(before[0].tv.size(), 2u);
    ASSERT_EQ(before[1].tv.size(), 3u);

    W().SaveItem->Click();
    ASSERT_TRUE(W().LastSaveWritten);
    const std::vector<Group> after = WithCodec([&](fdutest::Codec& c) {
        c.Open(W().FduFile.FileName);
        std::vector<Group> out;
        for (RowHandle row : c.dm.GroupFavTable.Snapshot()) {
            c.dm.GroupFavTable.GotoRow(row);
            Group g{c.dm.GroupFavTableName->AsString(), {}, {}};
            const std::string code = c.dm.GroupFavTableCode->AsString();
            c.dm.FavTable.SetFilter("GroupFav_Code=" + code + " and TypCh=1");
            g.tv = ViewValues(c.dm.FavTable, "SeviceName");
            c.dm.FavTable.SetFilter("GroupFav_Code=" + code + " and TypCh=0");
            g.radio = ViewValues(c.dm.FavTable, "SeviceName");
            out.push_back(g);
        }
        return out;
    });
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name) << i;
        EXPECT_EQ(after[i].tv, before[i].tv) << i;
        EXPECT_EQ(after[i].radio, before[i].radio) << i;
    }
}

TEST_F(FavouritesTest, WithNoGroupAReleaseOnTheGroupGridLeavesEveryMaskAtZero)
{
    ClickTab(*W().PageControl1, 2);
    MemTable& groups = Dm().GroupFavTable;
    while (!groups.IsEmpty()) groups.Delete();
    ASSERT_EQ(W().DBGridEh6->model()->rowCount(), 0);
    // No row to press on: the release handler is called as the grid would call it.
    W().DBGridEh6MouseUp(W().DBGridEh6);
    EXPECT_TRUE(messages.entries.empty());
    for (const auto& [code, mask] : Masks()) EXPECT_EQ(mask, 0u) << code;
    EXPECT_EQ(AllFavourites().size(), 10u);  // the favourites stay
    EXPECT_EQ(Dm().ServiceTable.DisableCount(), 0);
}

TEST_F(FavouritesTest, AFavouriteOfAGroupWithoutNameSlotKeepsItsRowButItsChannelLosesTheBit)
{
    // As a file whose name area has no slot for the group of bit 15: its favourites name no group.
    ClickTab(*W().PageControl1, 2);
    ASSERT_TRUE(Dm().GroupFavTable.Locate("Code", 15));
    Dm().GroupFavTable.Delete();
    ASSERT_EQ(Masks()[7], Bit(15));
    ClickRow(*W().DBGridEh6, 0);
    EXPECT_EQ(Masks()[7], 0u);
    const std::vector<std::tuple<int, int, int>> favs = AllFavourites();
    EXPECT_NE(std::find(favs.begin(), favs.end(), std::make_tuple(15, 7, 1)), favs.end());
}

TEST_F(FavouritesTest, AFailureInsideTheRebuildIsShownAndLeavesTheGridsAttached)
{
    ClickTab(*W().PageControl1, 2);
    // The first channel written fails, as a table whose post is refused.
    Dm().ServiceTable.BeforePost = [](MemTable&) { throw TableError("Post refused"); };
    ClickRow(*W().DBGridEh6, 1);
    Dm().ServiceTable.BeforePost = nullptr;
    Dm().ServiceTable.Cancel();
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Post refused."});
    for (DBGrid* grid : {W().DBGridEh6, W().DBGridEh9, W().DBGridEh7, W().SVC_TVGridEh, W().SatDBGrid})
        EXPECT_NE(grid->DataSet(), nullptr) << grid->objectName().toStdString();
    for (MemTable* t : Dm().DocumentTables()) EXPECT_EQ(t->DisableCount(), 0) << t->Name();
    // The window goes on: the next click rebuilds.
    ClickRow(*W().DBGridEh6, 1);
    EXPECT_EQ(Masks()[9], Bit(0));
    EXPECT_EQ(ShownChannels(), (std::vector<int>{5, 20}));
}

TEST_F(FavouritesTest, AFailureInsideTheRenumberingResumesTheFavouritesGrids)
{
    ShowFavourites(0, 0);
    Dm().FavTable.BeforePost = [](MemTable&) { throw TableError("Post refused"); };
    ClickRow(*W().DBGridEh9, 1);
    Up();
    Dm().FavTable.BeforePost = nullptr;
    Dm().FavTable.Cancel();
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Post refused."});
    EXPECT_EQ(Dm().FavTable.DisableCount(), 0);
    EXPECT_EQ(ShownChannels(), (std::vector<int>{5, 2, 9, 14}));  // the move was made
    EXPECT_EQ(W().DBGridEh9->model()->rowCount(), 4);
}

}  // namespace
