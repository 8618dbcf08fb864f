// Row ordering on the real window: rows dragged inside the satellite, transponder and channel
// grids, and the position editors above them; what a save then writes.
#include <QMenu>
#include <QTest>

#include <algorithm>

#include "app/support_app.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

// The row order after the row holding `moved` is taken out and put back before (or after) the row
// holding `target`.
Strings Placed(Strings order, const std::string& moved, const std::string& target, bool after)
{
    order.erase(std::find(order.begin(), order.end(), moved));
    auto at = std::find(order.begin(), order.end(), target);
    order.insert(after ? at + 1 : at, moved);
    return order;
}

// Puts the rows of `table` into the row order of `codes` (every row's Code once), with the engine's
// own moves.
void Arrange(MemTable& table, const std::vector<int>& codes)
{
    for (size_t i = 0; i < codes.size(); ++i) {
        const Strings order = OrderValues(table, "Code");
        const auto at = std::find(order.begin(), order.end(), std::to_string(codes[i]));
        ASSERT_NE(at, order.end()) << codes[i];
        table.MoveRecord(static_cast<int>(at - order.begin()) + 1, static_cast<int>(i) + 1);
    }
    table.Refresh();
    Settle();
}

class OrderingTest : public AppTest {
protected:
    void SetUp() override
    {
        spec.satellites = 4;
        spec.lnbs = 2;
        spec.transponders = 16;  // four per satellite, Code k on satellite k / 4
        spec.tvServices = 10;
        spec.radioServices = 6;
        spec.groups = 2;
        spec.timers = 0;
        spec.cardShares = 0;
        path = Document(spec);
        p = Start({path});
        ASSERT_TRUE(p->w.PageControl1->isEnabled());
        ASSERT_TRUE(messages.entries.empty());
    }

    TfrmMain& W() { return p->w; }
    TDM_Q4n& Dm() { return p->dm; }
    void FilterOn()
    {
        W().FilterItem->trigger();
        Settle();
        ASSERT_TRUE(W().FilterItem->Checked());
    }
    // Transponders of the four satellites by turns: those of one satellite stand four rows apart.
    void InterleaveTransponders()
    {
        std::vector<int> codes;
        for (int k = 0; k < 4; ++k)
            for (int sat = 0; sat < 4; ++sat) codes.push_back(sat * 4 + k);
        Arrange(Dm().TrTable, codes);
    }
    // TV and radio channels mixed: TV 0, radio 10, TV 1, TV 2, radio 11, ...
    void MixChannels()
    {
        std::vector<int> codes;
        int tv = 0, radio = 10;
        while (tv < 10 || radio < 16) {
            if (tv < 10) codes.push_back(tv++);
            if (tv < 10 && tv % 3 == 0) codes.push_back(tv++);
            if (radio < 16) codes.push_back(radio++);
        }
        Arrange(Dm().ServiceTable, codes);
    }
    Strings Order(MemTable& t, const char* field = "Code") { return OrderValues(t, field); }
    Strings Shown(MemTable& t, const char* field = "Code") { return ViewValues(t, field); }

    DocumentSpec spec;
    std::string path;
    std::unique_ptr<Program> p;
};

// ---------------------------------------------------------------- dragging

TEST_F(OrderingTest, ATransponderDraggedDownLandsRightAfterTheDropRowInTheWholeOrder)
{
    InterleaveTransponders();
    FilterOn();
    ClickRow(*W().SatDBGrid, 0);
    ASSERT_EQ(Shown(Dm().TrTable), (Strings{"0", "1", "2", "3"}));
    const Strings before = Order(Dm().TrTable);
    const Strings n = Order(Dm().TrTable, "N");

    // The first shown transponder onto the third: rows of the other satellites lie between them.
    DragRow(*W().TpDBGrid, 0, 2);
    const Strings after = Order(Dm().TrTable);
    EXPECT_EQ(after, Placed(before, "0", "2", true));
    EXPECT_EQ(Shown(Dm().TrTable), (Strings{"1", "2", "0", "3"}));
    EXPECT_EQ(Dm().TrTableCode->AsInteger(), 0) << "the moved row is current";
    // The other satellites' transponders keep their order among themselves, and no field changed.
    auto without = [](Strings s, const std::string& code) {
        s.erase(std::find(s.begin(), s.end(), code));
        return s;
    };
    EXPECT_EQ(without(after, "0"), without(before, "0"));
    EXPECT_EQ(Placed(n, n[0], n[8], true), Order(Dm().TrTable, "N"));

    // Dragged up it lands right before the drop row.
    DragRow(*W().TpDBGrid, 3, 0);
    EXPECT_EQ(Order(Dm().TrTable), Placed(after, "3", "1", false));
    EXPECT_EQ(Shown(Dm().TrTable), (Strings{"3", "1", "2", "0"}));
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OrderingTest, SatellitesDragUpAndDownOntoTheFirstAndTheLastRow)
{
    struct Case {
        int from, to;
    };
    const Case cases[] = {{0, 3}, {3, 0}, {1, 2}, {2, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.to));
        const Strings before = Order(Dm().SatelliteTable);
        DragRow(*W().SatDBGrid, c.from, c.to);
        const Strings after = Order(Dm().SatelliteTable);
        EXPECT_EQ(after, Placed(before, before[c.from], before[c.to], c.from < c.to));
        EXPECT_EQ(after[c.to], before[c.from]);
        EXPECT_EQ(Dm().SatelliteTableCode->AsString(), before[c.from]);
        EXPECT_EQ(W().SatDBGrid->Model()->CurrentRow(), c.to);
    }
}

TEST_F(OrderingTest, AChannelDraggedInTheRadioGridPassesTheHiddenTvChannels)
{
    MixChannels();
    ClickTab(*W().PageControl1, 1);
    const Strings shown = Shown(Dm().ServiceTable);
    ASSERT_EQ(shown.size(), 6u);
    const Strings before = Order(Dm().ServiceTable);

    DragRow(*W().SVC_Rd_Grid, 4, 1);
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(before, shown[4], shown[1], false));
    EXPECT_EQ(Shown(Dm().ServiceTable), Placed(shown, shown[4], shown[1], false));
    EXPECT_EQ(Dm().ServiceTableCode->AsString(), shown[4]);

    ClickTab(*W().PageControl1, 0);
    const Strings tv = Shown(Dm().ServiceTable);
    const Strings mid = Order(Dm().ServiceTable);
    DragRow(*W().SVC_TVGridEh, 0, static_cast<int>(tv.size()) - 1);
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(mid, tv.front(), tv.back(), true));
}

TEST_F(OrderingTest, ReleasesThatEndNoDragMoveNothing)
{
    DBGrid& grid = *W().SatDBGrid;
    const Strings before = Order(Dm().SatelliteTable);
    // Every button pressed and released on one row, a right-click with its popup menu included.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        ClickRow(grid, 2, button);
        if (QMenu* menu = grid.PopupMenu(); menu && menu->isVisible()) menu->close();
        EXPECT_EQ(Order(Dm().SatelliteTable), before);
        EXPECT_EQ(W().DragFromRecNo, 3);
    }
    // Away and back to the pressed row.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1));
    QTest::mouseMove(grid.viewport(), CellCentre(grid, 3));
    QTest::mouseMove(grid.viewport(), CellCentre(grid, 1));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1));
    Settle();
    EXPECT_EQ(Order(Dm().SatelliteTable), before);

    // A press on a title or below the last row, released on a data row.
    QHeaderView* header = grid.horizontalHeader();
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0));
    Settle();
    EXPECT_EQ(Order(Dm().SatelliteTable), before);
    // The channels of one satellite leave room below the rows of the TV grid.
    FilterOn();
    ClickRow(grid, 0);
    DBGrid& tv = *W().SVC_TVGridEh;
    const Strings channels = Order(Dm().ServiceTable);
    ASSERT_GE(tv.model()->rowCount(), 2);
    const QPoint below(CellCentre(tv, 0).x(), tv.viewport()->height() - 2);
    ASSERT_LT(tv.DataRowAt(below), 0) << "the grid has room below its rows";
    QTest::mousePress(tv.viewport(), Qt::LeftButton, {}, below);
    QTest::mouseMove(tv.viewport(), CellCentre(tv, 1));
    QTest::mouseMove(tv.viewport(), CellCentre(tv, 0));
    QTest::mouseRelease(tv.viewport(), Qt::LeftButton, {}, CellCentre(tv, 0));
    Settle();
    EXPECT_EQ(Order(Dm().ServiceTable), channels);
    EXPECT_EQ(Order(Dm().SatelliteTable), before);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OrderingTest, NothingMovesUnderASortAndSwitchingItOffGivesBackTheRowOrderWithEarlierMoves)
{
    DragRow(*W().SatDBGrid, 3, 0);
    const Strings moved = Order(Dm().SatelliteTable);
    ClickTitle(*W().SatDBGrid, "Name");
    ASSERT_TRUE(Dm().SatelliteTable.Sorted());
    const Strings sorted = Order(Dm().SatelliteTable);
    DragRow(*W().SatDBGrid, 0, 3);
    DragRow(*W().SatDBGrid, 2, 1);
    EXPECT_EQ(Order(Dm().SatelliteTable), sorted);

    // Up, down, off: the title clicks move no row.
    ClickTitle(*W().SatDBGrid, "Name");
    ClickTitle(*W().SatDBGrid, "Name");
    ASSERT_FALSE(Dm().SatelliteTable.Sorted());
    EXPECT_EQ(Order(Dm().SatelliteTable), moved);
    DragRow(*W().SatDBGrid, 0, 3);
    EXPECT_EQ(Order(Dm().SatelliteTable), Placed(moved, moved[0], moved[3], true));
}

TEST_F(OrderingTest, ASaveAfterMovesWritesTheNewOrderNumberedFromOne)
{
    InterleaveTransponders();
    MixChannels();
    DragRow(*W().SatDBGrid, 0, 2);
    DragRow(*W().TpDBGrid, 15, 1);
    DragRow(*W().SVC_TVGridEh, 7, 0);
    ClickTab(*W().PageControl1, 1);
    DragRow(*W().SVC_Rd_Grid, 0, 5);

    auto names = [this](MemTable& t) { return Order(t, "Name"); };
    const Strings satellites = names(Dm().SatelliteTable);
    const Strings transponders = Order(Dm().TrTable, "Freq");
    const Strings channels = names(Dm().ServiceTable);
    const Strings kinds = Order(Dm().ServiceTable, "TypCh");
    const std::string saved = temp.File("saved.fdu");
    W().FduFile.FileName = saved;
    W().SaveItem->trigger();
    Settle();
    ASSERT_TRUE(W().LastSaveWritten);

    WithCodec([&](fdutest::Codec& c) {
        c.Open(saved);
        EXPECT_EQ(names(c.dm.SatelliteTable), satellites);
        EXPECT_EQ(OrderValues(c.dm.TrTable, "Freq"), transponders);
        // The reader appends TV, then radio: each kind in the order the window held it.
        Strings tvFirst;
        for (const char* kind : {"1", "0"})
            for (size_t i = 0; i < channels.size(); ++i)
                if (kinds[i] == kind) tvFirst.push_back(channels[i]);
        EXPECT_EQ(names(c.dm.ServiceTable), tvFirst);
        auto numbered = [](const Strings& n, size_t from, size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (n[from + i] != std::to_string(i + 1)) return false;
            return true;
        };
        EXPECT_TRUE(numbered(OrderValues(c.dm.SatelliteTable, "N"), 0, 4));
        EXPECT_TRUE(numbered(OrderValues(c.dm.TrTable, "N"), 0, 16));
        const Strings n = OrderValues(c.dm.ServiceTable, "N");
        EXPECT_TRUE(numbered(n, 0, 10));
        EXPECT_TRUE(numbered(n, 10, 6));
    });
}

}  // namespace
