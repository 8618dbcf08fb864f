// Row ordering on the real window: rows dragged inside the satellite, transponder and channel
// grids, and the position editors above them; what a save then writes.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <algorithm>

#include "app/support_app.h"
#include "platform/qt/text_codec_qt.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

// The row order after the row holding `moved` is taken out and put back before (or after) the row
// holding `target`.
Strings Placed(Strings order, const std::string& moved, const std::string& target, bool after)
{
    // The row is taken out before the target is looked up, so the target's place is found in the
    // shortened list. With {0, 1, 2, 3}, moving 0 after 2 gives {1, 2, 3}, finds 2 at index 1 and
    // inserts at index 2: {1, 2, 0, 3}. The moved value must be present, because erase on end() is
    // undefined.
    order.erase(std::find(order.begin(), order.end(), moved));
    auto at = std::find(order.begin(), order.end(), target);
    // Placing after the last row inserts at end(), which is valid. The target must exist and
    // differ from the moved row, or at + 1 would step past end().
    order.insert(after ? at + 1 : at, moved);
    return order;
}

// Puts the rows of `table` into the row order of `codes` (every row's Code once), with the engine's
// own moves.
void Arrange(MemTable& table, const std::vector<int>& codes)
{
    // After pass i the first i + 1 rows hold their final codes and later passes take rows only
    // from below them. The order is read anew each pass because every move shifts the rows between
    // its two places.
    for (size_t i = 0; i < codes.size(); ++i) {
        const Strings order = OrderValues(table, "Code");
        const auto at = std::find(order.begin(), order.end(), std::to_string(codes[i]));
        // A failed ASSERT returns from this helper only: the calling test runs on, with the rows
        // partly arranged and without the Refresh below.
        ASSERT_NE(at, order.end()) << codes[i];
        // Record places count from 1 while the vector indexes count from 0, hence the + 1 on both
        // arguments.
        table.MoveRecord(static_cast<int>(at - order.begin()) + 1, static_cast<int>(i) + 1);
    }
    table.Refresh();
    Settle();
}

// The fixture opens one generated document in a running window. Derived fixtures change its size
// through Configure alone, so SetUp stays the same for all of them.
class OrderingTest : public AppTest {
protected:
    void SetUp() override
    {
        // Configure has to run before Document, which turns the spec into the file that Start then
        // opens; a later change of the spec would not reach the window.
        Configure();
        path = Document(spec);
        p = Start({path});
        // These two checks stop a test whose document did not open, or opened with a message,
        // before any row is moved.
        ASSERT_TRUE(p->w.PageControl1->isEnabled());
        ASSERT_TRUE(messages.entries.empty());
    }
    virtual void Configure()
    {
        spec.satellites = 4;
        spec.lnbs = 2;
        spec.transponders = 16;  // four per satellite, Code k on satellite k / 4
        spec.tvServices = 10;
        spec.radioServices = 6;
        spec.groups = 2;
        spec.timers = 0;
        spec.cardShares = 0;
    }

    TfrmMain& W() { return p->w; }
    TDM_Q4n& Dm() { return p->dm; }
    void FilterOn()
    {
        W().FilterItem->trigger();
        Settle();
        // Stops the helper if the trigger left the filter off; the tests that call it expect Shown
        // and Order to differ afterwards.
        ASSERT_TRUE(W().FilterItem->Checked());
    }
    // Transponders of the four satellites by turns: those of one satellite stand four rows apart.
    void InterleaveTransponders()
    {
        std::vector<int> codes;
        // The satellite runs in the inner loop, giving 0, 4, 8, 12, 1, 5, 9, 13, 2 and so on up to
        // 15.
        for (int k = 0; k < 4; ++k)
            for (int sat = 0; sat < 4; ++sat) codes.push_back(sat * 4 + k);
        Arrange(Dm().TrTable, codes);
    }
    // TV and radio channels mixed: TV 0, radio 10, TV 1, TV 2, radio 11, ...
    void MixChannels()
    {
        std::vector<int> codes;
        int tv = 0, radio = 10;
        // The full result is 0, 10, 1, 11, 2, 3, 12, 4, 13, 5, 6, 14, 7, 15, 8, 9. A second TV
        // code follows whenever the counter has just reached a multiple of 3. The bounds 10 and 16
        // match tvServices and radioServices in Configure and must change with them.
        while (tv < 10 || radio < 16) {
            if (tv < 10) codes.push_back(tv++);
            if (tv < 10 && tv % 3 == 0) codes.push_back(tv++);
            if (radio < 16) codes.push_back(radio++);
        }
        Arrange(Dm().ServiceTable, codes);
    }
    // The user's typing into a position editor: the text selected, then each key.
    void Type(SpinEditItem& editor, const QString& keys)
    {
        editor.Editor()->setFocus();
        // Selecting first makes the first key replace the old number; otherwise typing 2 behind 5
        // would give 52 or 25.
        editor.Editor()->selectAll();
        QTest::keyClicks(editor.Editor(), keys);
        Settle();
    }
    // A paste into a position editor: the whole text at once.
    void Paste(SpinEditItem& editor, const QString& text)
    {
        // The clipboard route avoids the moves that single keys cause: typing 51 would first move
        // the row to place 5, while a paste offers 51 alone.
        QApplication::clipboard()->setText(text);
        editor.Editor()->setFocus();
        editor.Editor()->selectAll();
        editor.Editor()->paste();
        Settle();
    }
    // The focus leaves the editors for the main tabs.
    void Leave()
    {
        // Tests call this to see the text an editor falls back to once nobody is typing in it.
        W().PageControl1->setFocus();
        Settle();
    }
    // Order covers the whole table, rows hidden by a filter or by the chosen tab included; Shown
    // covers only what the grid displays. Most drag checks need both.
    Strings Order(MemTable& t, const char* field = "Code") { return OrderValues(t, field); }
    Strings Shown(MemTable& t, const char* field = "Code") { return ViewValues(t, field); }

    DocumentSpec spec;
    std::string path;
    // Declared last, so the program is destroyed before the other members here and before the base
    // fixture's.
    std::unique_ptr<Program> p;
};

// ---------------------------------------------------------------- dragging

TEST_F(OrderingTest, ATransponderDraggedDownLandsRightAfterTheDropRowInTheWholeOrder)
{
    InterleaveTransponders();
    FilterOn();
    // Makes the first satellite current, which decides the four transponders that the filter
    // leaves in view.
    ClickRow(*W().SatDBGrid, 0);
    ASSERT_EQ(Shown(Dm().TrTable), (Strings{"0", "1", "2", "3"}));
    const Strings before = Order(Dm().TrTable);
    // The N values are kept alongside the codes to show later that a move carries the whole row
    // and renumbers nothing.
    const Strings n = Order(Dm().TrTable, "N");

    // The first shown transponder onto the third: rows of the other satellites lie between them.
    DragRow(*W().TpDBGrid, 0, 2);
    const Strings after = Order(Dm().TrTable);
    // In the whole order, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6 ... becomes 4, 8, 12, 1, 5, 9, 13, 2, 0,
    // 6 ..., so the row passes seven hidden or shown rows before it reaches Code 2 and then goes
    // behind it.
    EXPECT_EQ(after, Placed(before, "0", "2", true));
    EXPECT_EQ(Shown(Dm().TrTable), (Strings{"1", "2", "0", "3"}));
    EXPECT_EQ(Dm().TrTableCode->AsInteger(), 0) << "the moved row is current";
    // The other satellites' transponders keep their order among themselves, and no field changed.
    auto without = [](Strings s, const std::string& code) {
        s.erase(std::find(s.begin(), s.end(), code));
        return s;
    };
    EXPECT_EQ(without(after, "0"), without(before, "0"));
    // n[0] and n[8] are the numbers of Codes 0 and 2 in the interleaved order, so the same
    // placement must hold for the N column.
    EXPECT_EQ(Placed(n, n[0], n[8], true), Order(Dm().TrTable, "N"));

    // Dragged up it lands right before the drop row.
    DragRow(*W().TpDBGrid, 3, 0);
    // The view is 1, 2, 0, 3 by now, so shown rows 3 and 0 hold Codes 3 and 1.
    EXPECT_EQ(Order(Dm().TrTable), Placed(after, "3", "1", false));
    EXPECT_EQ(Shown(Dm().TrTable), (Strings{"3", "1", "2", "0"}));
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OrderingTest, SatellitesDragUpAndDownOntoTheFirstAndTheLastRow)
{
    struct Case {
        int from, to;
    };
    // The cases run in one window, each starting from the order the last one left. Beginning with
    // A B C D they give B C D A, A B C D, A C B D, A B C D and B A C D.
    const Case cases[] = {{0, 3}, {3, 0}, {1, 2}, {2, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.to));
        const Strings before = Order(Dm().SatelliteTable);
        DragRow(*W().SatDBGrid, c.from, c.to);
        const Strings after = Order(Dm().SatelliteTable);
        // A drag down goes behind the drop row and a drag up goes before it. Either way the moved
        // row ends at index c.to, which the next check confirms without Placed.
        EXPECT_EQ(after, Placed(before, before[c.from], before[c.to], c.from < c.to));
        EXPECT_EQ(after[c.to], before[c.from]);
        EXPECT_EQ(Dm().SatelliteTableCode->AsString(), before[c.from]);
        EXPECT_EQ(W().SatDBGrid->Model()->CurrentRow(), c.to);
        // The table holds the name as Windows-1251 bytes while the grid shows Unicode, so the
        // stored value is converted before comparing.
        EXPECT_EQ(CellText(*W().SatDBGrid, c.to, "Name"), Cp1251ToQString(Dm().SatelliteTableName->AsString()))
            << "the grid shows the moved row at the drop row";
    }
}

TEST_F(OrderingTest, AChannelDraggedInTheRadioGridPassesTheHiddenTvChannels)
{
    MixChannels();
    // Both channel grids work on ServiceTable, and the chosen tab decides which kind is in view.
    // Shown must therefore be read after the tab click.
    ClickTab(*W().PageControl1, 1);
    const Strings shown = Shown(Dm().ServiceTable);
    ASSERT_EQ(shown.size(), 6u);
    const Strings before = Order(Dm().ServiceTable);

    DragRow(*W().SVC_Rd_Grid, 4, 1);
    // The radio view is 10, 11, 12, 13, 14, 15, so 14 is dropped on 11. In the whole order it
    // jumps over TV channels 2 to 6 as well and lands between 1 and 11.
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(before, shown[4], shown[1], false));
    EXPECT_EQ(Shown(Dm().ServiceTable), Placed(shown, shown[4], shown[1], false));
    EXPECT_EQ(Dm().ServiceTableCode->AsString(), shown[4]);

    ClickTab(*W().PageControl1, 0);
    const Strings tv = Shown(Dm().ServiceTable);
    const Strings mid = Order(Dm().ServiceTable);
    DragRow(*W().SVC_TVGridEh, 0, static_cast<int>(tv.size()) - 1);
    // The same rule the other way round: the first TV channel goes behind the last one, past the
    // radio channels that this tab hides.
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(mid, tv.front(), tv.back(), true));
}

TEST_F(OrderingTest, TheRowIndicatorOnScreenFollowsTheCurrentRowAndTheMovedRow)
{
    DBGrid& grid = *W().SatDBGrid;
    QHeaderView* header = grid.verticalHeader();
    ASSERT_TRUE(header->isVisible());
    // The row header's sections as the screen holds them after the repaint.
    auto section = [&](int row) {
        // Pending repaints have to be through before the grab, or the picture would still show the
        // previous current row.
        Settle();
        const QPixmap screen = W().screen()->grabWindow(W().winId());
        // The section's place is given relative to the header, but the grabbed picture covers the
        // window, so the point is mapped into window coordinates first.
        const QPoint at = header->viewport()->mapTo(&W(), QPoint(0, header->sectionViewportPosition(row)));
        const qreal dpr = screen.devicePixelRatio();
        // The grab is in device pixels and the widget geometry is not, hence the scaling. At a
        // ratio of 2, a section 20 high at y 40 is cut out from y 80 with height 40.
        return screen.copy(QRectF(QPointF(at) * dpr, QSizeF(header->viewport()->width(), header->sectionSize(row)) * dpr).toRect())
            .toImage();
    };
    // Rows 1 and 2 of the four are drawn alike but for the mark.
    ClickRow(grid, 1);
    const QImage marked = section(1);
    const QImage plain = section(2);
    // Without this difference the later comparisons would pass even if no mark were ever drawn.
    ASSERT_NE(marked, plain) << "the current row is marked";
    ClickRow(grid, 2);
    EXPECT_EQ(section(1), plain);
    EXPECT_EQ(section(2), marked);
    // Dragged up from the last row, over row 2, onto row 1.
    DragRow(grid, 3, 1);
    // The dragged row is now at row 1 and carries the mark there; row 2, which the pointer crossed
    // on the way, must be left without one.
    EXPECT_EQ(section(1), marked);
    EXPECT_EQ(section(2), plain);
}

TEST_F(OrderingTest, ReleasesThatEndNoDragMoveNothing)
{
    DBGrid& grid = *W().SatDBGrid;
    const Strings before = Order(Dm().SatelliteTable);
    // Every button pressed and released on one row, a right-click with its popup menu included.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        ClickRow(grid, 2, button);
        // An open popup menu would take the mouse events meant for the grid in the next rounds, so
        // it is closed before going on.
        if (QMenu* menu = grid.PopupMenu(); menu && menu->isVisible()) menu->close();
        EXPECT_EQ(Order(Dm().SatelliteTable), before);
        // The start of a drag is kept as a record number counted from 1, so a press on grid row 2
        // gives 3.
        EXPECT_EQ(W().DragFromRecNo, 3);
    }
    // Away and back to the pressed row.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1));
    // The pointer really passes over another row here, so what counts is that the release falls on
    // the pressed row.
    QTest::mouseMove(grid.viewport(), CellCentre(grid, 3));
    QTest::mouseMove(grid.viewport(), CellCentre(grid, 1));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1));
    Settle();
    EXPECT_EQ(Order(Dm().SatelliteTable), before);

    // A press on a title or below the last row, released on a data row.
    QHeaderView* header = grid.horizontalHeader();
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    // The last press on a data row was on row 1. If that start were still used, this release on
    // row 0 would move row 1 up, and the check below would show it.
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0));
    Settle();
    EXPECT_EQ(Order(Dm().SatelliteTable), before);
    // The channels of one satellite leave room below the rows of the TV grid.
    FilterOn();
    ClickRow(grid, 0);
    DBGrid& tv = *W().SVC_TVGridEh;
    const Strings channels = Order(Dm().ServiceTable);
    // The moves below cross rows 1 and 0, so the filtered grid needs at least two rows.
    ASSERT_GE(tv.model()->rowCount(), 2);
    const QPoint below(CellCentre(tv, 0).x(), tv.viewport()->height() - 2);
    // DataRowAt gives a negative number where there is no row; this makes sure the press really
    // starts on empty ground.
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
    // One move is made before sorting, so that the order to come back differs from the loaded one.
    DragRow(*W().SatDBGrid, 3, 0);
    const Strings moved = Order(Dm().SatelliteTable);
    ClickTitle(*W().SatDBGrid, "Name");
    ASSERT_TRUE(Dm().SatelliteTable.Sorted());
    // While a sort is on, Order reads the sorted sequence, so this is the baseline for the two
    // drags that must do nothing.
    const Strings sorted = Order(Dm().SatelliteTable);
    DragRow(*W().SatDBGrid, 0, 3);
    DragRow(*W().SatDBGrid, 2, 1);
    EXPECT_EQ(Order(Dm().SatelliteTable), sorted);

    // Up, down, off: the title clicks move no row.
    ClickTitle(*W().SatDBGrid, "Name");
    ClickTitle(*W().SatDBGrid, "Name");
    ASSERT_FALSE(Dm().SatelliteTable.Sorted());
    // Comparing with the order from before the sort also shows that the drags tried under it were
    // not kept for later.
    EXPECT_EQ(Order(Dm().SatelliteTable), moved);
    // Dragging works again as soon as the sort is off.
    DragRow(*W().SatDBGrid, 0, 3);
    EXPECT_EQ(Order(Dm().SatelliteTable), Placed(moved, moved[0], moved[3], true));
}

TEST_F(OrderingTest, ASaveAfterMovesWritesTheNewOrderNumberedFromOne)
{
    // Both tables are mixed first, so the expected file order differs from the order of the codes
    // and a save that ignored row order would fail.
    InterleaveTransponders();
    MixChannels();
    DragRow(*W().SatDBGrid, 0, 2);
    DragRow(*W().TpDBGrid, 15, 1);
    DragRow(*W().SVC_TVGridEh, 7, 0);
    ClickTab(*W().PageControl1, 1);
    DragRow(*W().SVC_Rd_Grid, 0, 5);

    auto names = [this](MemTable& t) { return Order(t, "Name"); };
    const Strings satellites = names(Dm().SatelliteTable);
    // The window and the reopened file are compared by Freq for transponders and by Name for
    // satellites and channels.
    const Strings transponders = Order(Dm().TrTable, "Freq");
    const Strings channels = names(Dm().ServiceTable);
    // Read with no move in between, so kinds[i] belongs to the channel in channels[i].
    const Strings kinds = Order(Dm().ServiceTable, "TypCh");
    const std::string saved = temp.File("saved.fdu");
    // Pointing the document at a new path sends the save there and leaves the opened file as it
    // was.
    W().FduFile.FileName = saved;
    W().SaveItem->trigger();
    Settle();
    ASSERT_TRUE(W().LastSaveWritten);

    WithCodec([&](fdutest::Codec& c) {
        // The saved file is read by a separate codec with tables of its own, so nothing in the
        // window's memory can influence the result.
        c.Open(saved);
        EXPECT_EQ(names(c.dm.SatelliteTable), satellites);
        EXPECT_EQ(OrderValues(c.dm.TrTable, "Freq"), transponders);
        // The reader appends TV, then radio: each kind in the order the window held it.
        Strings tvFirst;
        // One pass per kind splits the mixed list and keeps the order inside each kind: TV A,
        // radio X, TV B becomes A, B, X.
        for (const char* kind : {"1", "0"})
            for (size_t i = 0; i < channels.size(); ++i)
                if (kinds[i] == kind) tvFirst.push_back(channels[i]);
        EXPECT_EQ(names(c.dm.ServiceTable), tvFirst);
        // Checks that count values beginning at index from read 1, 2, 3 and so on.
        auto numbered = [](const Strings& n, size_t from, size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (n[from + i] != std::to_string(i + 1)) return false;
            return true;
        };
        EXPECT_TRUE(numbered(OrderValues(c.dm.SatelliteTable, "N"), 0, 4));
        EXPECT_TRUE(numbered(OrderValues(c.dm.TrTable, "N"), 0, 16));
        const Strings n = OrderValues(c.dm.ServiceTable, "N");
        EXPECT_TRUE(numbered(n, 0, 10));
        // Radio numbering starts again at 1: after the ten TV rows, rows 10 to 15 hold 1 to 6.
        EXPECT_TRUE(numbered(n, 10, 6));
    });
}

// ---------------------------------------------------------------- position editors

// 50 satellites and 130 transponders, for numbers of two and three digits.
class EditorTest : public OrderingTest {
protected:
    void Configure() override
    {
        // The base values are set first and then two of them replaced; the other way round the
        // base would overwrite 50 and 130.
        OrderingTest::Configure();
        spec.satellites = 50;
        spec.transponders = 130;
    }
};

TEST_F(EditorTest, TypingOneTwoThreeMovesOncePerKeystrokeToTheSameEndAsOneMove)
{
    ClickRow(*W().TpDBGrid, 39);
    const std::string moved = Dm().TrTableCode->AsString();
    const Strings before = Order(Dm().TrTable);
    SpinEditItem& editor = *W().TBXSpinEditItem4;
    Strings shown;
    editor.Editor()->setFocus();
    editor.Editor()->selectAll();
    for (char key : std::string("123")) {
        QTest::keyClick(editor.Editor(), key);
        // Read directly after each key, without letting events settle, so the move has to happen
        // within the key press itself.
        shown.push_back(std::to_string(Dm().TrTable.RecNo()));
    }
    EXPECT_EQ(shown, (Strings{"1", "12", "123"}));
    EXPECT_EQ(editor.Text(), "123");
    Strings once = before;
    once.erase(std::find(once.begin(), once.end(), moved));
    // Place 123 is index 122 in the list without the moved row. The stops at places 1 and 12 leave
    // no trace, because a move keeps the relative order of all other rows.
    once.insert(once.begin() + 122, moved);
    EXPECT_EQ(Order(Dm().TrTable), once);
    EXPECT_EQ(Dm().TrTableCode->AsString(), moved);
    DBGrid& grid = *W().TpDBGrid;
    EXPECT_EQ(grid.Model()->CurrentRow(), 122) << "the grid shows the moved row current";
    // Being current is not enough: a row this far down could lie outside the visible part of the
    // grid.
    EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(122, 1)).center()))
        << "scrolled into view";
    EXPECT_EQ(CellText(grid, 122, "Freq"), QString::fromStdString(Dm().TrTableFreq->AsString()));

    // Deleting moves it to what remains; an empty text does nothing more.
    for (const char* remains : {"12", "1"}) {
        QTest::keyClick(editor.Editor(), Qt::Key_Backspace);
        // The text goes from 123 to 12 and then to 1, and the row follows to each of these places.
        EXPECT_EQ(editor.Text(), remains);
        EXPECT_EQ(std::to_string(Dm().TrTable.RecNo()), remains);
    }
    const Strings atOne = Order(Dm().TrTable);
    QTest::keyClick(editor.Editor(), Qt::Key_Backspace);
    EXPECT_EQ(editor.Text(), "");
    // With the last digit gone there is no number to move to, so the row stays at place 1 and no
    // error is reported.
    EXPECT_EQ(Order(Dm().TrTable), atOne);
    Leave();
    EXPECT_EQ(editor.Text(), "1") << "the row's number once the focus leaves";
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(EditorTest, ANumberBeyondTheRowsLeavesTheRowWhereTheFirstDigitPutIt)
{
    ClickRow(*W().SatDBGrid, 19);
    const std::string moved = Dm().SatelliteTableCode->AsString();
    Type(*W().TBXSpinEditItem3, "75");
    // The digit 7 moves the row from place 20 to 7. The full text 75 is above the 50 rows, so the
    // second key moves nothing.
    EXPECT_EQ(Dm().SatelliteTable.RecNo(), 7);
    EXPECT_EQ(Order(Dm().SatelliteTable)[6], moved);
    EXPECT_EQ(W().TBXSpinEditItem3->Text(), "75") << "the typing stays while the user edits";
    Leave();
    EXPECT_EQ(W().TBXSpinEditItem3->Text(), "7");
}

TEST_F(EditorTest, NumbersThatMoveNothing)
{
    ClickRow(*W().SatDBGrid, 4);
    const Strings before = Order(Dm().SatelliteTable);
    // The row stands at place 5 of 50. The list has values below 1, its own place, the first
    // number past the end and both limits of a 32-bit integer. None of them may raise an error
    // either, as the message check below shows.
    for (const char* pasted : {"0", "-3", "5", "51", "+0", "2147483647", "-2147483648"}) {
        SCOPED_TRACE(pasted);
        Paste(*W().TBXSpinEditItem3, pasted);
        EXPECT_EQ(Order(Dm().SatelliteTable), before);
        EXPECT_EQ(Dm().SatelliteTable.RecNo(), 5);
    }
    EXPECT_TRUE(messages.entries.empty());
    // Typing the row count puts the row last.
    Type(*W().TBXSpinEditItem3, "50");
    // While typing, the 5 is the row's own place and changes nothing; the 50 then moves it to the
    // end.
    EXPECT_EQ(Order(Dm().SatelliteTable).back(), before[4]);
}

TEST_F(EditorTest, TextThatIsNoNumberIsReportedMovesNothingAndStaysAsTyped)
{
    ClickRow(*W().TpDBGrid, 9);
    const Strings before = Order(Dm().TrTable);
    Type(*W().TBXSpinEditItem4, "x");
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), Strings{"'x' is not a valid integer value."});
    EXPECT_EQ(W().TBXSpinEditItem4->Text(), "x");
    EXPECT_EQ(Order(Dm().TrTable), before);
    EXPECT_EQ(Dm().TrTable.RecNo(), 10);

    // In the channel editors the text reaches the other editor first.
    messages.entries.clear();
    // Pasted as a whole, since a typed 1 would already have moved the channel before the space
    // arrived.
    Paste(*W().TBXSpinEditItem1, "1 2");
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), Strings{"'1 2' is not a valid integer value."});
    EXPECT_EQ(W().TBXSpinEditItem2->Text(), "1 2");
}

TEST_F(EditorTest, StepsMoveByOneFromTheShownNumberAndNotBelowTheFirstRow)
{
    ClickRow(*W().SatDBGrid, 0);
    const Strings before = Order(Dm().SatelliteTable);
    QTest::mouseClick(W().TBXSpinEditItem3->DownButton(), Qt::LeftButton);
    Settle();
    // At the first row a step down has nowhere to go: the number stays 1 instead of becoming 0.
    EXPECT_EQ(Order(Dm().SatelliteTable), before);
    EXPECT_EQ(W().TBXSpinEditItem3->Text(), "1");

    QTest::mouseClick(W().TBXSpinEditItem3->UpButton(), Qt::LeftButton);
    QTest::mouseClick(W().TBXSpinEditItem3->UpButton(), Qt::LeftButton);
    Settle();
    // Two steps from place 1 lead to place 3, which is index 2. The second step must start from
    // the number that the first one put there.
    EXPECT_EQ(Order(Dm().SatelliteTable)[2], before[0]);
    EXPECT_EQ(W().TBXSpinEditItem3->Text(), "3");
    // The Up key steps, then the text it puts moves once more to the same row.
    W().TBXSpinEditItem3->Editor()->setFocus();
    QTest::keyClick(W().TBXSpinEditItem3->Editor(), Qt::Key_Up);
    EXPECT_EQ(Order(Dm().SatelliteTable)[3], before[0]);
    EXPECT_EQ(W().TBXSpinEditItem3->Text(), "4");
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OrderingTest, TheRadioEditorMovesAChannelToTheNthRadioPlaceAcrossTvChannels)
{
    MixChannels();
    ClickTab(*W().PageControl1, 1);
    DBGrid& grid = *W().SVC_Rd_Grid;
    ClickRow(grid, 4);
    const Strings radio = Shown(Dm().ServiceTable);
    // In the whole table this channel stands twelfth, after 0, 10, 1, 11, 2, 3, 12, 4, 13, 5 and
    // 6; the editor counts the radio channels only.
    EXPECT_EQ(W().TBXSpinEditItem2->Text(), "5") << "the place among the radio channels";
    const Strings before = Order(Dm().ServiceTable);

    // Up to place 2: right before the radio channel there, TV channels between them passed.
    Type(*W().TBXSpinEditItem2, "2");
    const Strings up = Order(Dm().ServiceTable);
    EXPECT_EQ(up, Placed(before, radio[4], radio[1], false));
    EXPECT_EQ(Shown(Dm().ServiceTable), Placed(radio, radio[4], radio[1], false));
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "2") << "both editors get the text";
    Leave();
    EXPECT_EQ(W().TBXSpinEditItem2->Text(), "2");

    // A step up: right after the radio channel at place 3.
    const Strings radioUp = Shown(Dm().ServiceTable);
    QTest::mouseClick(W().TBXSpinEditItem2->UpButton(), Qt::LeftButton);
    Settle();
    // The view was 10, 14, 11, 12, 13, 15, so radioUp[2] is 11 and the channel goes directly
    // behind it. Moving to a higher place inserts after, moving to a lower one before.
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(up, radio[4], radioUp[2], true));
    EXPECT_EQ(Dm().ServiceTableCode->AsString(), radio[4]);
    EXPECT_EQ(W().TBXSpinEditItem2->Text(), "3");

    // Places the radio channels do not have, and TV places, move nothing.
    const Strings now = Order(Dm().ServiceTable);
    // There are six radio channels, so 7 and 9 are past the end and 0 is before the start. Single
    // digits are used so that no first digit can cause a move of its own.
    for (const char* typed : {"7", "9", "0"}) {
        Type(*W().TBXSpinEditItem2, typed);
        EXPECT_EQ(Order(Dm().ServiceTable), now) << typed;
    }
    // Nor does a TV number while a radio channel is current.
    W().TBXSpinEditItem1Change(W().TBXSpinEditItem1, "1");
    // The number 1 is a valid TV place, so only the kind of the current channel can be the reason
    // that nothing moves.
    EXPECT_EQ(Order(Dm().ServiceTable), now);
    EXPECT_EQ(Dm().ServiceTableCode->AsString(), radio[4]);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OrderingTest, TheTvEditorShowsThePlaceAmongTvChannelsAndEnterAfterZeroMovesToTheFirst)
{
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "1") << "after the load";
    MixChannels();
    ClickRow(*W().SVC_TVGridEh, 5);
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "6");
    const std::string moved = Dm().ServiceTableCode->AsString();
    const Strings tv = Shown(Dm().ServiceTable);

    // A drag changes the places but no N: the editor counts the current order.
    DragRow(*W().SVC_TVGridEh, 5, 8);
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "9");
    // The channel still has the 6 it was loaded with although it now stands ninth, so the editor
    // cannot be taking its number from N.
    EXPECT_EQ(Dm().ServiceTableN->AsString(), std::to_string(6));

    const Strings before = Order(Dm().ServiceTable);
    Type(*W().TBXSpinEditItem1, "0");
    // While it is being typed, 0 is simply a place that does not exist; Enter brings it up to 1
    // and makes the move.
    EXPECT_EQ(Order(Dm().ServiceTable), before);
    QTest::keyClick(W().TBXSpinEditItem1->Editor(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "1");
    // The list tv was read before the drag, but that drag touched only places 6 to 9, so tv[0] is
    // still the first TV channel.
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(before, moved, tv[0], false));
    EXPECT_EQ(Order(Dm().ServiceTable)[0], moved);
    EXPECT_EQ(W().SVC_TVGridEh->Model()->CurrentRow(), 0);
}

TEST_F(OrderingTest, WithTheSatelliteFilterOnTheTvEditorCountsTheChannelsOfEverySatellite)
{
    FilterOn();
    ClickRow(*W().SatDBGrid, 2);
    ClickRow(*W().SVC_TVGridEh, 0);
    const std::string moved = Dm().ServiceTableCode->AsString();
    const int place = Dm().ServicePlace();
    // The filtered grid shows this channel in its first row, so a place above 1 proves that hidden
    // channels are counted. It also ensures that typing 1 below is a real move.
    ASSERT_GT(place, 1) << "channels of other satellites come first";
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), QString::number(place));
    const Strings before = Order(Dm().ServiceTable);

    Type(*W().TBXSpinEditItem1, "1");
    // The target is the first row of the whole table, not the first one in view.
    EXPECT_EQ(Order(Dm().ServiceTable), Placed(before, moved, before[0], false));
    EXPECT_EQ(Shown(Dm().ServiceTable)[0], moved) << "still shown, with its satellite";
    Leave();
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "1");
}

TEST_F(OrderingTest, UnderASortTheEditorsMoveNothingAndTheRowOrderComesBack)
{
    MixChannels();
    const Strings channels = Order(Dm().ServiceTable);
    DragRow(*W().SatDBGrid, 0, 2);
    // One satellite is moved first, so the order to be restored is not just the loaded one.
    const Strings satellites = Order(Dm().SatelliteTable);
    ClickTitle(*W().SVC_TVGridEh, "Name");
    ClickTitle(*W().SatDBGrid, "Name");
    ASSERT_TRUE(Dm().ServiceTable.Sorted());
    const Strings sortedChannels = Order(Dm().ServiceTable);
    const Strings sortedSatellites = Order(Dm().SatelliteTable);

    ClickRow(*W().SVC_TVGridEh, 3);
    Type(*W().TBXSpinEditItem1, "1");
    QTest::mouseClick(W().TBXSpinEditItem1->DownButton(), Qt::LeftButton);
    ClickRow(*W().SatDBGrid, 1);
    // Place 4 exists, so without the sort this would move the row to the end.
    Type(*W().TBXSpinEditItem3, "4");
    QTest::mouseClick(W().TBXSpinEditItem3->UpButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Order(Dm().ServiceTable), sortedChannels);
    EXPECT_EQ(Order(Dm().SatelliteTable), sortedSatellites);

    // With the click made earlier, each title is clicked three times: ascending, descending, off.
    for (int i = 0; i < 2; ++i) {
        ClickTitle(*W().SVC_TVGridEh, "Name");
        ClickTitle(*W().SatDBGrid, "Name");
    }
    ASSERT_FALSE(Dm().ServiceTable.Sorted());
    EXPECT_EQ(Order(Dm().ServiceTable), channels);
    EXPECT_EQ(Order(Dm().SatelliteTable), satellites);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OrderingTest, AnEditThatCannotBePostedIsReportedAndMovesNothing)
{
    ClickRow(*W().TpDBGrid, 5);
    const Strings before = Order(Dm().TrTable);
    // A pending edit that takes another transponder's Code: the move posts it first.
    Dm().TrTable.Edit();
    // Code 2 already belongs to another row, so posting this edit must fail.
    Dm().TrTableCode->SetAsInteger(2);
    Type(*W().TBXSpinEditItem4, "1");
    const Strings errors = Texts(RecordingMessages::Kind::Error);
    // Exactly one error is expected: the failed post ends the attempt, and no second message
    // follows from the move.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Key violation"), std::string::npos) << errors[0];
    EXPECT_EQ(Dm().TrTable.State(), TableState::Edit) << "the user's edit is kept";
    // The edit is dropped before the order is read, so that the comparison sees the stored codes.
    Dm().TrTable.Cancel();
    EXPECT_EQ(Order(Dm().TrTable), before);
}

// More TV channels than the editors' range holds.
class ManyChannelsTest : public OrderingTest {
protected:
    void Configure() override
    {
        OrderingTest::Configure();
        // There have to be more than 3000 TV channels, so that place 3000 exists and is not simply
        // the last one.
        spec.tvServices = 3100;
    }
};

TEST_F(ManyChannelsTest, EnterBringsANumberAboveTheRangeTo3000AndMovesTheChannelToThatTvPlace)
{
    ClickRow(*W().SVC_TVGridEh, 9);
    const std::string moved = Dm().ServiceTableCode->AsString();
    Type(*W().TBXSpinEditItem1, "3500");
    // The keys give 3, 35, 350 and 3500. The first three are places and move the channel; the last
    // is above 3100 and leaves it at 350.
    EXPECT_EQ(Dm().ServicePlace(), 350) << "3500 is no TV place";
    QTest::keyClick(W().TBXSpinEditItem1->Editor(), Qt::Key_Enter);
    Settle();
    // Enter limits the number to the editor's upper end, 3000, and that limited number is then
    // used for the move.
    EXPECT_EQ(W().TBXSpinEditItem1->Text(), "3000");
    EXPECT_EQ(Dm().ServiceTableCode->AsString(), moved);
    EXPECT_EQ(Dm().ServicePlace(), 3000);
    // Place 3000 counted from 1 is index 2999.
    EXPECT_EQ(Shown(Dm().ServiceTable)[2999], moved);
    EXPECT_TRUE(messages.entries.empty());
}

}  // namespace
