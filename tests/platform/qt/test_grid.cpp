// The data-aware grid over a table: rows, the cursor both ways, mouse and key signals, the cell
// hook, sort markers, detaching, editing and the grid's own deletion.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <memory>

#include "platform/data_source.h"
#include "platform/mem_table.h"
#include "platform/messages.h"
#include "platform/qt/grid_delegate.h"
#include "platform/qt/grid_view.h"
#include "platform/qt/support_paint.h"
#include "platform/qt/text_codec_qt.h"

namespace {

using painttest::PaintedBackground;

// A satellite-like table: N, Name, Used and a polarisation lookup, with a calculated field.
struct Tables {
    // Declaration order matters here. The lookup field of `table` keeps a pointer to `polar`, and
    // `source` is given a pointer to `table`, so each member is declared before the one that
    // points at it and is destroyed after it.
    MemTable polar{"PolarName"};
    MemTable table{"SatelliteTable"};
    DataSource source{"SatelliteTable_DataSource"};
    std::vector<std::string> log;

    Tables()
    {
        polar.AddField({.name = "Code", .type = FieldType::Integer});
        polar.AddField({.name = "Name", .type = FieldType::String, .size = 1});
        polar.Open();
        // The loop calls no Post. A filled row stays pending until the next Append or, for the
        // last one, First moves away from it, and that stores it. The result is two rows, code 0
        // as "V" and code 1 as "H".
        for (int c = 0; c < 2; ++c) {
            polar.Append();
            polar.FieldByName("Code").SetAsInteger(c);
            polar.FieldByName("Name").SetAsString(c == 0 ? "V" : "H");
        }
        polar.First();

        // Hidden fields get no column of their own. Code and Polar are declared with visible
        // false, which leaves N, Name, Used, Polar_Lookup and Title as the five columns the tests
        // count on.
        table.AddField({.name = "Code", .type = FieldType::AutoInc, .visible = false});
        table.AddField({.name = "N", .type = FieldType::Integer, .width = 4, .align = FieldAlign::Center});
        table.AddField({.name = "Name", .type = FieldType::String, .size = 32, .width = 20});
        table.AddField({.name = "Used", .type = FieldType::Boolean});
        table.AddField({.name = "Polar", .type = FieldType::Integer, .visible = false});
        // The shown polarisation is found by taking this row's Polar value, looking for it in Code
        // of `polar` and giving back Name there. A row with Polar 1 shows "H". The label makes the
        // column title "Polar" instead of the field name.
        table.AddField({.name = "Polar_Lookup",
                        .type = FieldType::String,
                        .size = 1,
                        .kind = FieldKind::Lookup,
                        .label = "Polar",
                        .lookupTable = &polar,
                        .lookupKey = "Code",
                        .lookupResult = "Name",
                        .keyField = "Polar"});
        table.AddField({.name = "Title", .type = FieldType::String, .size = 40, .kind = FieldKind::Calculated});
        table.AddUniqueIndex("SatelliteTableIndex2");
        // Set before Open and before the first row is added, so the rows filled in below already
        // have their Title. For N 1 and Name "Sat1" it gives "1:Sat1".
        table.OnCalcFields = [](MemTable& t) {
            t.FieldByName("Title").SetAsString(t.FieldByName("N").AsString() + ":" + t.FieldByName("Name").AsString());
        };
        table.Open();
        // Used is not written for these rows, so its stored text is empty and not "False". The
        // paste test relies on that to tell untouched cells from written ones.
        for (int i = 1; i <= 5; ++i) Add(i, "Sat" + std::to_string(i));
        table.First();
        // The logging hooks are attached after the rows are filled and the cursor is back on the
        // first one, so each test starts with an empty log and the cursor on N 1.
        table.AfterScroll = [this](MemTable& t) { log.push_back("scroll " + t.FieldByName("N").AsString()); };
        table.BeforeDelete = [this](MemTable& t) { log.push_back("delete " + t.FieldByName("N").AsString()); };
        source.SetDataSet(&table);
    }

    // Adds a stored row and leaves the cursor on it, so callers that need a known position move it
    // afterwards. Odd numbers get Polar 1 ("H") and even ones Polar 0 ("V"); Sat4, for example,
    // shows "V".
    void Add(int n, const std::string& name)
    {
        table.Append();
        table.FieldByName("N").SetAsInteger(n);
        table.FieldByName("Name").SetAsString(name);
        table.FieldByName("Polar").SetAsInteger(n % 2);
        table.Post();
    }
    int CurrentN() const { return table.FieldByName("N").AsInteger(); }
};

class GridTest : public ::testing::Test {
protected:
    // The window must really be on screen before the tests run, because they take cell positions
    // from the laid out grid and send mouse events there. The signal handlers are connected last,
    // so nothing that happens during the set-up reaches the log.
    void SetUp() override
    {
        // The window owns the layout and the grid as their Qt parent, so `grid` is a plain pointer
        // that is valid as long as the window is.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        grid = new DBGrid(window.get());
        grid->setObjectName("SatDBGrid");
        GridOptions o;
        o.allowDelete = true;
        o.titleButtons = true;
        o.rowHighlight = true;
        grid->SetOptions(o);
        layout->addWidget(grid);
        grid->SetDataSource(&t.source);
        window->resize(500, 320);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        connect();
    }
    // Destroys the window, and the grid with it, while the tables in `t` still exist. Without this
    // the grid would go in the fixture's destructor, after the members of any derived fixture.
    void TearDown() override { window.reset(); }

    // Both handlers write the N of the row that is current at the moment of the signal. The log
    // therefore shows whether the cursor had already moved when the signal came, not merely that
    // it came. A sender other than the grid under test would add " other" and fail the comparison.
    void connect()
    {
        QObject::connect(grid, &DBGrid::mouseDown, [this](DBGrid* g, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
            t.log.push_back("down " + std::to_string(t.CurrentN()) + (g == grid ? "" : " other"));
        });
        QObject::connect(grid, &DBGrid::mouseUp, [this](DBGrid* g, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
            t.log.push_back("up " + std::to_string(t.CurrentN()) + (g == grid ? "" : " other"));
        });
    }

    // The point is in viewport coordinates, so events made with it have to be sent to
    // `grid->viewport()` and not to the grid itself. Column 1 is Name in the default layout, a
    // plain text cell where a click has no side effect such as toggling a check box.
    QPoint Cell(int row, int col = 1) const { return grid->visualRect(grid->model()->index(row, col)).center(); }
    // Finds the cell by field name through the column's own index in the model, so tests keep
    // working after a column has been moved on screen. The field must have a column, as the result
    // of ColumnByField is used without a check.
    QModelIndex Index(int row, const char* field) const { return grid->model()->index(row, grid->ColumnByField(field)->Index()); }
    QString Text(int row, const char* field) const { return Index(row, field).data().toString(); }

    Tables t;
    std::unique_ptr<QWidget> window;
    DBGrid* grid = nullptr;
};

TEST_F(GridTest, OwnColumnsAreTheVisibleFieldsTitledByTheirLabels)
{
    // Asserted rather than expected, because the loop below reads columns 0 to 4.
    ASSERT_EQ(grid->ColumnCount(), 5);
    const char* fields[] = {"N", "Name", "Used", "Polar_Lookup", "Title"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(grid->Column(i)->fieldName, fields[i]);
    EXPECT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), "Polar");
    // Row 0 is N 1, whose Polar is 1 % 2 = 1, and code 1 in the lookup table is "H".
    EXPECT_EQ(Text(0, "Polar_Lookup"), "H");
    EXPECT_EQ(Text(0, "Title"), "1:Sat1");
    EXPECT_EQ(Index(0, "N").data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Boolean fields are check boxes.
    EXPECT_EQ(Index(0, "Used").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // A check box cell gives no display text at all, so that the state is not drawn a second time
    // as a word beside the box.
    EXPECT_FALSE(Index(0, "Used").data().isValid());

    // The label is changed on the field while the grid is attached, and the title has to follow
    // without the columns being set again. Labels are passed as UTF-8, unlike the field values,
    // which these tests write as Windows-1251 bytes.
    t.table.FieldByName("Name").SetDisplayLabel("Имя");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Имя"));
}

TEST_F(GridTest, RowsAppendedToTheTableAppearAndTheGridFollowsTheCursor)
{
    EXPECT_EQ(grid->model()->rowCount(), 5);
    t.table.Append();  // pending, shown at its place
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(grid->currentIndex().row(), 5);
    t.table.FieldByName("Name").SetAsString("\xD1\xEF\xF3\xF2\xED\xE8\xEA");  // "Спутник" in Windows-1251
    EXPECT_EQ(Text(5, "Name"), QString::fromUtf8("Спутник"));
    // Posting stores the row that is already counted, so the count stays at 6 and does not become
    // 7.
    t.table.Post();
    EXPECT_EQ(grid->model()->rowCount(), 6);

    t.table.First();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    t.table.Next();
    t.table.Next();
    EXPECT_EQ(grid->currentIndex().row(), 2);
    // The cursor is on row 2, N 3. Deleting it moves Sat4 up into row 2 and the cursor stays at
    // that index, so the same row number now stands for another record.
    t.table.Delete();
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(Text(2, "Name"), "Sat4");
    EXPECT_EQ(grid->currentIndex().row(), 2);
}

TEST_F(GridTest, SuspendedControlsAreRefreshedOnceAtTheLastEnable)
{
    // Two nested calls need two matching EnableControls. After the first of them the grid must
    // still show the old five rows; the second makes it read all seven at once.
    t.table.DisableControls();
    t.table.DisableControls();
    t.Add(6, "Sat6");
    t.Add(7, "Sat7");
    EXPECT_EQ(grid->model()->rowCount(), 5);
    t.table.EnableControls();
    EXPECT_EQ(grid->model()->rowCount(), 5);
    t.table.EnableControls();
    EXPECT_EQ(grid->model()->rowCount(), 7);
    EXPECT_EQ(Text(6, "Name"), "Sat7");
    // Compared with the table's own position rather than a fixed number: the cursor moved while
    // the grid was not listening, and the refresh has to catch up with it.
    EXPECT_EQ(grid->currentIndex().row(), t.table.CurrentViewIndex());
}

TEST_F(GridTest, TheRowIndicatorOnScreenShowsTheCurrentRowsStateAndFollowsItsEnd)
{
    QHeaderView* header = grid->verticalHeader();
    // A row header's section as the screen holds it after the repaints that were asked for.
    auto section = [&](int row) {
        // The picture is taken from the screen and not with QWidget::grab, which would paint the
        // header afresh and so hide a repaint the grid forgot to ask for. Running the pending
        // events first lets the repaints that were asked for reach the screen.
        QApplication::processEvents();
        const QPixmap screen = window->screen()->grabWindow(window->winId());
        const QPoint at = header->viewport()->mapTo(window.get(), QPoint(0, header->sectionViewportPosition(row)));
        // The grabbed pixmap is in device pixels while widget positions are in logical ones, so
        // the section's rectangle is scaled before copying. At a ratio of 2, a section starting at
        // (10, 40) is cut out from (20, 80).
        const qreal dpr = screen.devicePixelRatio();
        return screen.copy(QRectF(QPointF(at) * dpr, QSizeF(header->viewport()->width(), header->sectionSize(row)) * dpr).toRect())
            .toImage();
    };
    t.table.First();
    t.table.Next();
    t.table.Next();
    const QImage browsing = section(2);
    // Row 1 serves as the picture of an unmarked row. The comparisons work because sections with
    // the same state are drawn alike whatever row they belong to.
    const QImage plain = section(1);
    ASSERT_NE(browsing, plain) << "the current row is marked";

    t.table.Edit();
    const QImage editing = section(2);
    EXPECT_NE(editing, browsing);
    EXPECT_NE(editing, plain);
    t.table.Cancel();
    // Cancelling has to bring back the browsing mark, so the end of an edit must cause a repaint
    // just as its beginning does.
    EXPECT_EQ(section(2), browsing);

    t.table.Edit();
    t.table.FieldByName("Name").SetAsString("Edited");
    // Changing a field does not alter the mark; it depends on the table's state, not on whether
    // something has been typed.
    EXPECT_EQ(section(2), editing);
    t.table.Post();
    EXPECT_EQ(section(2), browsing);

    // A new row before the current one takes its place and its own mark; the row it pushed down
    // is drawn plain.
    t.table.Insert();
    const QImage inserting = section(2);
    EXPECT_NE(inserting, browsing);
    EXPECT_NE(inserting, editing);
    EXPECT_EQ(section(3), plain);
    t.table.Cancel();
    EXPECT_EQ(section(2), browsing);
    EXPECT_EQ(section(3), plain);
}

TEST_F(GridTest, DetachedOrClosedTableShowsNoRowsAndKeepsTheColumns)
{
    // The pointer is kept to check that detaching leaves the same column object in place, not an
    // equal one built again. Position and width are changed first so that they differ from what a
    // rebuilt set of columns would have.
    GridColumn* name = grid->ColumnByField("Name");
    grid->MoveColumn(*name, 0);
    grid->SetColumnWidth(*name, 151);
    t.source.SetDataSet(nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    ASSERT_EQ(grid->ColumnCount(), 5);
    EXPECT_EQ(grid->ColumnByField("Name"), name);
    EXPECT_EQ(grid->ColumnPosition(*name), 0);
    EXPECT_EQ(grid->ColumnWidth(*name), 151);
    // A detached column still knows its field name but has no field to give, so code that uses
    // GetField must expect null.
    EXPECT_EQ(name->GetField(), nullptr);

    t.source.SetDataSet(&t.table);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(grid->ColumnPosition(*name), 0);
    EXPECT_EQ(grid->ColumnWidth(*name), 151);
    EXPECT_EQ(grid->currentIndex().row(), 0);

    t.table.Close();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    t.table.Open();
    // Closing the table drops its rows, so opening it again gives an empty one and the grid has
    // nothing to show until a row is added.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    t.Add(1, "New");
    EXPECT_EQ(grid->model()->rowCount(), 1);
}

TEST_F(GridTest, PressMakesTheRowCurrentBeforeTheMouseDownSignalForEveryButton)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        // The cursor is put back on row 0 for each button, so that the press on row 3 really has
        // to move it. The log is cleared afterwards because this First may itself be logged.
        t.table.First();
        t.log.clear();
        QTest::mouseClick(grid->viewport(), button, {}, Cell(3));
        // The order is the point of the test: "scroll 4" comes before "down 4", so a handler of
        // mouseDown already finds the pressed row, N 4, in the table.
        EXPECT_EQ(t.log, (std::vector<std::string>{"scroll 4", "down 4", "up 4"}));
        EXPECT_EQ(t.CurrentN(), 4);
    }
    // A press on the current row moves nothing, yet both signals come.
    t.log.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Cell(3));
    EXPECT_EQ(t.log, (std::vector<std::string>{"down 4", "up 4"}));
}

TEST_F(GridTest, APressThatDropsAnUntouchedNewRowLandsOnThePressedRow)
{
    t.table.Next();
    t.table.Next();
    t.table.Insert();  // before N 3, untouched
    // The new row sits at index 2 and pushes N 3 and those after it down by one, which puts Sat4
    // at row 4 for now.
    ASSERT_EQ(grid->model()->rowCount(), 6);
    ASSERT_EQ(Text(4, "Name"), "Sat4");
    t.log.clear();
    // Leaving the untouched new row drops it, and the rows below move up while the press is being
    // handled. The grid has to hold on to the pressed record: going by index 4 alone would end on
    // Sat5, while Sat4 is at row 3 afterwards.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Cell(4));
    EXPECT_EQ(t.table.State(), TableState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(t.log, (std::vector<std::string>{"scroll 4", "down 4", "up 4"}));
    EXPECT_EQ(grid->currentIndex().row(), 3);
}

TEST_F(GridTest, CurrentRowFollowsTheMouseWhileTheButtonIsHeld)
{
    // The press is on the row that is already current, so the log starts with "down 1" and no
    // scroll.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Cell(0));
    QTest::mouseMove(grid->viewport(), Cell(1));
    QTest::mouseMove(grid->viewport(), Cell(3));
    EXPECT_EQ(t.CurrentN(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Cell(2));
    // The jump from row 1 to row 3 is one cursor move, with no stop at N 3. The release on row 2
    // first brings the cursor there and then sends its signal, so "scroll 3" precedes "up 3".
    EXPECT_EQ(t.log, (std::vector<std::string>{"down 1", "scroll 2", "scroll 4", "scroll 3", "up 3"}));

    // Moving without a button moves nothing.
    t.log.clear();
    QTest::mouseMove(grid->viewport(), Cell(0));
    EXPECT_TRUE(t.log.empty());
}

TEST_F(GridTest, DraggingBelowTheGridScrollsTheCurrentRowOn)
{
    // Adding 35 rows gives 40 in all, more than the window can show, so there is something to
    // scroll to.
    for (int i = 6; i <= 40; ++i) t.Add(i, "Sat" + std::to_string(i));
    t.table.First();
    const int lastShown = grid->rowAt(grid->viewport()->height() - 1);
    // The test needs both bounds: rowAt gives -1 when it finds no row, and index 39 is the last of
    // the 40 rows, so a smaller value means that rows remain below the visible ones.
    ASSERT_GT(lastShown, 0);
    ASSERT_LT(lastShown, 39);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Cell(0));
    QTest::mouseMove(grid->viewport(), QPoint(Cell(0).x(), grid->viewport()->height() + 10));
    // No more mouse events are sent while waiting, so the grid has to go on by itself as long as
    // the button is held. N is the row index plus one: with row 9 the last shown, the wait ends at
    // N 12, which is row 11 and two rows past the edge.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.CurrentN() > lastShown + 2; }, 10000));
    const int reached = t.CurrentN();
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(Cell(0).x(), grid->viewport()->height() + 10));
    EXPECT_EQ(t.log.back(), "up " + std::to_string(t.CurrentN()));
    // The release may still move the cursor, but not backwards from where the dragging had brought
    // it.
    EXPECT_GE(t.CurrentN(), reached);
    EXPECT_TRUE(grid->visualRect(grid->currentIndex()).intersects(grid->viewport()->rect()));
}

TEST_F(GridTest, NoMouseSignalsForPressesOnTitlesOrEmptyArea)
{
    // Starts from default options instead of the fixture's own, with the title buttons switched
    // off, so the press on a title is not a button press either.
    grid->SetOptions([] {
        GridOptions o;
        o.titleButtons = false;
        return o;
    }());
    QTest::mousePress(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    // The press was on the title, so this release over a cell ends no press of the grid's cells
    // and must give no mouseUp.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Cell(2));
    // Below the last row.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, grid->viewport()->height() - 3));
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.CurrentN(), 1);
}

TEST_F(GridTest, MouseUpGoesToTheGridWhereThePressBegan)
{
    MemTable other("Other");
    other.AddField({.name = "N", .type = FieldType::Integer});
    other.Open();
    for (int i = 0; i < 3; ++i) {
        other.Append();
        other.FieldByName("N").SetAsInteger(i);
    }
    // Moving to the first row also stores the last appended one, which the loop left pending. The
    // cursor is then on N 0, the value checked at the end.
    other.First();
    DataSource otherSource("Other_DataSource", &other);
    auto* second = new DBGrid(window.get());
    window->layout()->addWidget(second);
    second->SetDataSource(&otherSource);
    int secondSignals = 0;
    QObject::connect(second, &DBGrid::mouseUp, [&] { ++secondSignals; });
    QObject::connect(second, &DBGrid::mouseDown, [&] { ++secondSignals; });
    QApplication::processEvents();

    // The events go to the native window, not to a widget, so that Qt itself picks the receiver. A
    // release sent straight to one of the viewports would skip the rule under test, that the
    // widget which got the press also gets the release.
    QWindow* w = window->windowHandle();
    auto inWindow = [&](QWidget* wid, QPoint p) { return wid->mapTo(window.get(), p); };
    const QPoint otherCell = second->visualRect(second->model()->index(1, 0)).center();
    QTest::mousePress(w, Qt::LeftButton, {}, inWindow(grid->viewport(), Cell(2)));
    QTest::mouseRelease(w, Qt::LeftButton, {}, inWindow(second->viewport(), otherCell));
    EXPECT_EQ(secondSignals, 0);
    ASSERT_FALSE(t.log.empty());
    EXPECT_EQ(t.log.front(), "scroll 3");
    // Checks just the beginning of the entry. The release point lies outside this grid, so the row
    // that is current by then is not fixed here, while the signal's kind is.
    EXPECT_EQ(t.log.back().rfind("up ", 0), 0u);
    EXPECT_EQ(other.FieldByName("N").AsInteger(), 0);
}

TEST_F(GridTest, KeyUpComesForEveryKeyReleasedButNotForAutoRepeat)
{
    std::vector<int> keys;
    QObject::connect(grid, &DBGrid::keyUp, [&](DBGrid* g, int key, Qt::KeyboardModifiers) {
        EXPECT_EQ(g, grid);
        keys.push_back(key);
    });
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(t.CurrentN(), 2);
    QTest::keyClick(grid, Qt::Key_Shift);
    QTest::keyClick(grid, Qt::Key_F5);
    // A release without a press before it is reported as well, which accounts for the last
    // Key_Down in the expected list.
    QTest::sendKeyEvent(QTest::Release, grid, Qt::Key_Down, QString(), Qt::NoModifier);
    // The final argument marks the event as an auto-repeat. It is built by hand for that flag, and
    // it must not add a fifth entry to the list.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(grid, &repeat);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Down, Qt::Key_Shift, Qt::Key_F5, Qt::Key_Down}));
}

TEST_F(GridTest, CellHookReadsEachDrawnRowWithoutMovingTheCursor)
{
    t.table.Next();
    t.table.Edit();
    // The edit is left unposted, so the hook can only see "Edited" if drawing reads the pending
    // values of the current row instead of the stored ones.
    t.table.FieldByName("Name").SetAsString("Edited");  // pending edit of row 2
    t.log.clear();
    std::map<std::string, int> seen;  // drawn row's Name -> calls
    bool sameGrid = true;
    grid->SetCellParamsHandler([&](DBGrid& sender, GridColumn& column, QFont& font, QColor& background, GridCellState) {
        sameGrid = sameGrid && &sender == grid && column.Grid() == grid;
        // The hook reads the table's ordinary fields, yet gets the values of the row being drawn.
        // A hook can therefore be written with FieldByName alone, without asking which row it is
        // called for.
        const std::string name = t.table.FieldByName("Name").AsString();
        ++seen[name];
        if (t.table.FieldByName("N").AsInteger() == 3) {
            font.setBold(true);
            background = Qt::yellow;
        }
    });
    // repaint draws at once, not through the event loop, so the counts below belong to this one
    // pass.
    grid->viewport()->repaint();
    EXPECT_TRUE(sameGrid);
    // One call per cell: five columns for each of the five rows, 25 in all. The size check after
    // it catches any further name, such as the stored "Sat2" that the pending edit hides.
    for (const char* name : {"Sat1", "Edited", "Sat3", "Sat4", "Sat5"}) EXPECT_EQ(seen[name], 5) << name;
    EXPECT_EQ(seen.size(), 5u);
    // Drawing must leave no trace in the table: no scroll is logged, the cursor stays on N 2 and
    // the edit remains open.
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.CurrentN(), 2);
    EXPECT_EQ(t.table.State(), TableState::Edit);

    // Detached: nothing drawn, no calls.
    seen.clear();
    t.source.SetDataSet(nullptr);
    grid->viewport()->repaint();
    EXPECT_TRUE(seen.empty());
}

TEST_F(GridTest, TheHooksBackgroundAndTheColumnsColourArePainted)
{
    std::vector<GridColumn> cols{GridColumn("N", 40), GridColumn("Name", 120)};
    cols[0].color = QColor(0xC0, 0xC0, 0xC0);
    grid->SetColumns(std::move(cols));
    // The hook writes the colour for N 3 and leaves the reference alone for other rows. Those keep
    // the colour of their column or, where it has none, the palette's base colour.
    grid->SetCellParamsHandler([&](DBGrid&, GridColumn&, QFont&, QColor& background, GridCellState) {
        if (t.table.FieldByName("N").AsInteger() == 3) background = QColor(0xFF, 0xFF, 0xE1);
    });
    t.table.First();  // row 0 is current and drawn selected; rows 1.. are not
    QApplication::processEvents();
    const QColor base = grid->palette().color(QPalette::Base);
    EXPECT_EQ(PaintedBackground(*grid, 2, 1), QColor(0xFF, 0xFF, 0xE1));  // the hook's colour
    EXPECT_EQ(PaintedBackground(*grid, 2, 0), QColor(0xFF, 0xFF, 0xE1));  // the row's, over the column's
    EXPECT_EQ(PaintedBackground(*grid, 1, 0), QColor(0xC0, 0xC0, 0xC0));  // the column's colour
    EXPECT_EQ(PaintedBackground(*grid, 1, 1), base);
    EXPECT_EQ(PaintedBackground(*grid, 3, 1), base);
}

TEST_F(GridTest, SortMarkersKeepTheOrderInWhichColumnsGotThem)
{
    GridColumn* n = grid->ColumnByField("N");
    GridColumn* name = grid->ColumnByField("Name");
    GridColumn* used = grid->ColumnByField("Used");
    using List = std::vector<GridColumn*>;
    grid->SetSortMarker(*name, smUpEh);
    grid->SetSortMarker(*n, smUpEh);
    // The list follows the time of marking, not the place on screen: Name comes first because it
    // was marked first, although N stands to its left.
    EXPECT_EQ(grid->SortMarkedColumns(), (List{name, n}));
    grid->SetSortMarker(*name, smDownEh);  // keeps its place
    grid->SetSortMarker(*used, smDownEh);
    EXPECT_EQ(grid->SortMarkedColumns(), (List{name, n, used}));
    grid->SetSortMarker(*name, smNoneEh);  // leaves
    EXPECT_EQ(grid->SortMarkedColumns(), (List{n, used}));
    grid->SetSortMarker(*name, smUpEh);  // joins at the end
    EXPECT_EQ(grid->SortMarkedColumns(), (List{n, used, name}));
    EXPECT_EQ(name->GetSortMarker(), smUpEh);
    EXPECT_EQ(used->GetSortMarker(), smDownEh);
    grid->horizontalHeader()->viewport()->repaint();  // several markers drawn at once
}

TEST_F(GridTest, TitleClickReportsTheColumnAndSortsNothing)
{
    struct Click {
        DBGrid* sender;
        int aCol;
        GridColumn* column;
    };
    std::vector<Click> clicks;
    QObject::connect(grid, &DBGrid::titleBtnClick, [&](DBGrid* g, int aCol, GridColumn* c) { clicks.push_back({g, aCol, c}); });
    GridOptions o = grid->Options();
    o.multiSelect = true;  // a view that selects a column on a title press would move the cursor
    o.rowHighlight = false;
    grid->SetOptions(o);
    t.table.Next();
    t.log.clear();
    GridColumn* lookup = grid->ColumnByField("Polar_Lookup");
    // The column is moved before the click so that its place on screen, 0, differs from where it
    // stood among the fields.
    grid->MoveColumn(*lookup, 0);
    QHeaderView* header = grid->horizontalHeader();
    // sectionViewportPosition takes the logical section number, which is what Index gives, and
    // answers with the place after the move. Five pixels further in is inside the section.
    const int x = header->sectionViewportPosition(lookup->Index()) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].sender, grid);
    // The signal's number is the place the column was moved to; the column pointer is what
    // identifies it whatever its place.
    EXPECT_EQ(clicks[0].aCol, 0);
    EXPECT_EQ(clicks[0].column, lookup);
    EXPECT_TRUE(clicks[0].column->IsLookup());
    EXPECT_EQ(clicks[0].column->LookupKeyFields(), "Polar");
    EXPECT_EQ(&clicks[0].column->GetField()->DataSet(), &t.table);
    // The grid just reports the click. Setting a marker and sorting the table are left to whoever
    // handles the signal, so both must be as they were.
    EXPECT_EQ(lookup->GetSortMarker(), smNoneEh);
    EXPECT_FALSE(t.table.Sorted());
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.CurrentN(), 2);
}

TEST_F(GridTest, MarkersSurviveADetachButNotAReopenedTable)
{
    GridColumn* name = grid->ColumnByField("Name");
    grid->SetSortMarker(*name, smDownEh);
    t.table.SetSortFields("Name");
    t.table.SetSortDescending(true);
    t.table.SortDefault();
    EXPECT_EQ(Text(0, "Name"), "Sat5");
    t.source.SetDataSet(nullptr);
    t.source.SetDataSet(&t.table);
    // The same open table is attached again with its order unchanged, so the marker still
    // describes what the grid shows.
    EXPECT_EQ(name->GetSortMarker(), smDownEh);

    // The table is closed and opened while the grid is not attached to it, so the grid gets no
    // notice of it then. On attaching again it has to find out that the table was opened anew and
    // drop the markers of the earlier sort.
    t.source.SetDataSet(nullptr);
    t.table.Close();
    t.table.Open();
    t.source.SetDataSet(&t.table);
    EXPECT_EQ(name->GetSortMarker(), smNoneEh);
    EXPECT_TRUE(grid->SortMarkedColumns().empty());
}

TEST_F(GridTest, EditingACellWritesWindows1251AndStaysPendingUntilAnotherRowIsChosen)
{
    grid->setFocus();
    const QModelIndex cell = Index(0, "Name");
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Sat1");
    // The limit comes from the field's declared size, so the editor does not accept more than the
    // field can hold.
    EXPECT_EQ(editor->maxLength(), 32);
    // Seven letters and U+0098. Windows-1251 assigns no character to byte 0x98, so the value must
    // survive as that same byte and not turn into a question mark.
    editor->setText(QString::fromUtf8("Спутник\u0098"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits from the event loop
    EXPECT_EQ(t.table.State(), TableState::Edit);
    EXPECT_EQ(t.table.FieldByName("Name").AsString(), "\xD1\xEF\xF3\xF2\xED\xE8\xEA\x98");
    // Committing the editor writes the field but does not leave the row, so no scroll is logged
    // and the table is still in Edit.
    EXPECT_TRUE(t.log.empty());

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Cell(2));
    EXPECT_EQ(t.table.State(), TableState::Browse);
    EXPECT_EQ(t.CurrentN(), 3);
    // Goes back to the edited row after the click elsewhere, to read what was really stored and
    // not the pending value.
    t.table.First();
    EXPECT_EQ(t.table.FieldByName("Name").AsString(), "\xD1\xEF\xF3\xF2\xED\xE8\xEA\x98");
}

TEST_F(GridTest, EscapeCancelsThePendingEdit)
{
    grid->setFocus();
    // Writes through the model with no editor open, so the Escape below reaches the grid and
    // cancels the row's edit instead of closing an editor.
    ASSERT_TRUE(grid->Model()->setData(Index(0, "Name"), "Changed"));
    EXPECT_EQ(t.table.State(), TableState::Edit);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(t.table.State(), TableState::Browse);
    EXPECT_EQ(t.table.FieldByName("Name").AsString(), "Sat1");
    EXPECT_EQ(Text(0, "Name"), "Sat1");
}

TEST_F(GridTest, UnchangedEditorTextWritesNothing)
{
    ASSERT_TRUE(grid->Model()->setData(Index(0, "Name"), "Sat1"));
    // Text equal to the shown one must not put the table into Edit, or just opening and leaving an
    // editor would make the row count as changed.
    EXPECT_EQ(t.table.State(), TableState::Browse);
}

TEST_F(GridTest, ReadOnlyCalculatedAndDisallowedCellsAreNotEditable)
{
    auto editable = [&](const char* field) { return grid->model()->flags(Index(0, field)).testFlag(Qt::ItemIsEditable); };
    EXPECT_TRUE(editable("Name"));
    // A lookup cell can be edited although its text is not stored in this table, because the edit
    // goes to the key field Polar.
    EXPECT_TRUE(editable("Polar_Lookup"));
    EXPECT_FALSE(editable("Title"));  // calculated
    EXPECT_TRUE(grid->model()->flags(Index(0, "Used")).testFlag(Qt::ItemIsUserCheckable));

    std::vector<GridColumn> columns{GridColumn("N", 30), GridColumn("Name", 98)};
    // Read-only is set on the column, not on the field, so the same field could still be written
    // through the table or another column.
    columns[0].readOnly = true;
    grid->SetColumns(columns);
    EXPECT_FALSE(editable("N"));
    EXPECT_TRUE(editable("Name"));
    EXPECT_EQ(grid->ColumnWidth(*grid->ColumnByField("N")), 30);
    EXPECT_EQ(grid->ColumnWidth(*grid->ColumnByField("Name")), 98);

    GridOptions o = grid->Options();
    o.allowEdit = false;
    grid->SetOptions(o);
    EXPECT_FALSE(editable("Name"));
    // The model refuses the write itself as well. The flag merely keeps views from opening an
    // editor; a direct setData call would get past it.
    EXPECT_FALSE(grid->Model()->setData(Index(0, "Name"), "x"));
    EXPECT_EQ(t.table.State(), TableState::Browse);
}

TEST_F(GridTest, AnImageColumnShowsTheImageOfItsValueInsteadOfTheNumber)
{
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    GridColumn type("N", 30);
    // The field's value is the index into this list. N 1 gives the second icon, the blue one, and
    // N 3 lies past the end of the two and shows no image.
    type.images = {QIcon(red), QIcon(blue)};
    grid->SetColumns({type, GridColumn("Name")});
    const QModelIndex first = grid->model()->index(0, 0);  // N 1
    EXPECT_FALSE(first.data().isValid());
    const QIcon shown = first.data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(shown.isNull());
    // The point (8, 8) is in the middle of the 16 by 16 picture, away from any edge the icon
    // engine might blend.
    EXPECT_EQ(shown.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_FALSE(grid->model()->index(2, 0).data(Qt::DecorationRole).isValid());  // N 3: no image 3
    grid->viewport()->repaint();
}

TEST_F(GridTest, CheckBoxAndLookupCellsWriteTheirFields)
{
    // A lookup cell writes the key field of its lookup.
    ASSERT_TRUE(grid->Model()->setData(Index(1, "Polar_Lookup"), "1"));
    // Writing to a cell of another row makes that row current first, since the table edits just
    // its current record. Row 1 is N 2, whose Polar goes from 0 to 1 and whose text from "V" to
    // "H".
    EXPECT_EQ(t.CurrentN(), 2);
    EXPECT_EQ(t.table.FieldByName("Polar").AsInteger(), 1);
    EXPECT_EQ(Text(1, "Polar_Lookup"), "H");

    // A click on a check box edits the current row and writes true.
    const QModelIndex used = Index(3, "Used");
    // The style is asked where it draws the box inside the cell, so the click hits it under any
    // style. The HasCheckIndicator feature is needed, as the style gives the indicator no size
    // without it.
    QStyleOptionViewItem opt;
    opt.initFrom(grid);
    opt.rect = grid->visualRect(used);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect check = grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, grid);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, check.center());
    // One click does both: it moves the cursor from N 2 to N 4 and ticks the box there. The second
    // effect must be written to the new row, not to the one being left.
    EXPECT_EQ(t.CurrentN(), 4);
    EXPECT_EQ(t.table.State(), TableState::Edit);
    EXPECT_TRUE(t.table.FieldByName("Used").AsBoolean());
    EXPECT_EQ(used.data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(GridTest, ConversionErrorsAreShownAndLeaveTheFieldAlone)
{
    // The handler stands in for the message display while `scope` lives, so the error is recorded
    // for the check and does not open a dialog that would block the test.
    RecordingMessages messages;
    ScopedMessageHandler scope(messages);
    EXPECT_FALSE(grid->Model()->setData(Index(0, "N"), "abc"));
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Error), (std::vector<std::string>{"'abc' is not a valid integer value."}));
    EXPECT_EQ(t.table.FieldByName("N").AsInteger(), 1);
}

class GridActiveTest : public GridTest {
protected:
    // Goes further than the base set-up: the window has to be active and the grid focused, because
    // Qt delivers shortcuts and draws focus and selection according to that.
    void SetUp() override
    {
        GridTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid->setFocus();
        QApplication::processEvents();
    }
    RecordingMessages messages;
    // Declared after `messages`, which it refers to, so that the handler is taken down before the
    // recorder is destroyed.
    ScopedMessageHandler scope{messages};
};

// Paints a cell as the style's own item delegate does, measuring the text before drawing it.
class MeasuringDelegate : public GridDelegate {
public:
    using GridDelegate::GridDelegate;
    // Calls the Qt base class directly and so skips GridDelegate's own paint. Virtual functions
    // called from there still resolve to GridDelegate, so both ways of drawing start from the same
    // cell data and differ just in how they put it on screen.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// True when some pixel of `rect` in `image` has exactly `colour` (a text's solid strokes do).
bool ShowsColour(const QImage& image, const QRect& rect, const QColor& colour)
{
    // Clipping to the image keeps pixelColor within valid coordinates. A rectangle wholly outside
    // leaves nothing to loop over, and the answer is false.
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

TEST_F(GridActiveTest, CellsAreDrawnPixelForPixelAsTheStyleDrawsThem)
{
    // Texts cut with an ellipsis and whole, empty, Cyrillic and of two lines; centred numbers,
    // check boxes, the current row selected and focused, the hook's bold and taller fonts (a text
    // higher than its row) and colour; images, wrapped lines, right and centre alignment, right to
    // left, other elisions, a disabled grid, an inactive window, an open editor and the Windows style.
    t.Add(6, "A satellite name far too long for its column");
    t.Add(7, "");
    t.Add(8, "\xCA\xE0\xED\xE0\xEB \xE4\xEB\xFF \xE2\xF1\xE5\xF5");  // Windows-1251 Cyrillic
    t.Add(9, "Two\r\nlines");
    // Kept outside the lambda because the window must stay open and active while the pictures are
    // taken. It is destroyed at the end of each round.
    std::unique_ptr<QWidget> other;  // a window made active over the grid's
    const auto deactivate = [&other] {
        other = std::make_unique<QWidget>();
        other->show();
        other->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    };
    // setStyle does not take ownership, so the style is held here. The grid gets its own style
    // back at the end of each round, before this one is destroyed.
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    // One way of showing the grid. `setUp` changes the options and columns before they are
    // applied, and `before` runs afterwards on the finished grid. The last two fields say which
    // text colours the picture must then contain.
    struct Case {
        const char* name;
        std::function<void(GridOptions&, std::vector<GridColumn>&)> setUp;
        std::function<void()> before = [] {};
        QPalette::ColorGroup group = QPalette::Active;  // whose text colours are drawn
        bool selectionShown = true;                     // the current row drawn as selected
    };
    const auto same = [](GridOptions&, std::vector<GridColumn>&) {};
    const std::vector<Case> cases = {
        {"plain", same},
        {"a Boolean as text and no highlight",
         [](GridOptions& o, std::vector<GridColumn>& cols) {
             // With the highlight off, the current row's Title cell is drawn as ordinary text,
             // hence the false for `selectionShown` in this case.
             o.rowHighlight = false;
             cols[2].checkBoxes = false;
         },
         [] {}, QPalette::Active, false},
        {"images", [](GridOptions&, std::vector<GridColumn>& cols) {
             QPixmap red(12, 12);
             red.fill(Qt::red);
             // Two icons cover the values 0 and 1, so just the row with N 1 shows an image and the
             // other cells of the column are drawn without one.
             cols[0].images = {QIcon(red), QIcon(red)};
         }},
        {"two wrapped lines", [](GridOptions& o, std::vector<GridColumn>&) { o.rowLines = 2; }},
        {"right and centred texts",
         [](GridOptions&, std::vector<GridColumn>& cols) {
             cols[1].alignment = FieldAlign::Right;
             cols[4].alignment = FieldAlign::Center;
         }},
        {"right to left", [](GridOptions&, std::vector<GridColumn>& cols) { cols[1].alignment = FieldAlign::Right; },
         [this] { grid->setLayoutDirection(Qt::RightToLeft); }},
        {"elided in the middle", same, [this] { grid->setTextElideMode(Qt::ElideMiddle); }},
        {"elided at the left", [](GridOptions&, std::vector<GridColumn>& cols) { cols[1].alignment = FieldAlign::Right; },
         [this] { grid->setTextElideMode(Qt::ElideLeft); }},
        {"disabled", same, [this] { grid->setEnabled(false); }, QPalette::Disabled},
        {"an inactive window", same, deactivate, QPalette::Inactive},
        {"an inactive window hiding the selection",
         [](GridOptions& o, std::vector<GridColumn>&) { o.hideSelectionWhenUnfocused = true; }, deactivate,
         QPalette::Inactive, false},
        // The view draws as inactive while its editor has the focus.
        {"an open editor", same, [this] { grid->edit(grid->model()->index(1, 1)); }, QPalette::Inactive},
        {"the Windows style", same, [&] { grid->setStyle(windows.get()); }},
    };
    QPalette palette = grid->palette();
    // The groups' text colours apart, so that a text drawn in another group's colour shows.
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0x80));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0x80, 0, 0));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0, 0x80, 0));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(0x80, 0x80, 0));
    grid->setPalette(palette);
    QStyle* ownStyle = grid->style();
    auto* own = static_cast<GridDelegate*>(grid->itemDelegate());
    // Each case starts from this copy and from a fresh list of columns, so what one case changes
    // does not carry over into the next.
    const GridOptions options = grid->Options();
    for (const Case& c : cases) {
        GridOptions o = options;
        std::vector<GridColumn> cols{GridColumn("N", 30), GridColumn("Name", 70), GridColumn("Used", 40),
                                     GridColumn("Polar_Lookup", 30), GridColumn("Title", 60)};
        c.setUp(o, cols);
        grid->SetOptions(o);
        grid->SetColumns(std::move(cols));
        grid->SetCellParamsHandler([&](DBGrid&, GridColumn& column, QFont& font, QColor& background, GridCellState) {
            const int n = t.table.FieldByName("N").AsInteger();
            if (n % 2 == 0) font.setBold(true);
            // Three times the font's height in pixels makes the text of row N 3 taller than its
            // row, which checks that both ways of drawing cut it off alike.
            if (n == 3) font.setPixelSize(3 * QFontMetrics(font).height());
            if (column.fieldName == "Title") background = QColor(0xFF, 0xFF, 0xE1);
        });
        // Row 1, N 2, is made current after the columns are set, because the Title cell checked
        // below is the one in this row.
        t.table.GotoRow(t.table.ViewRow(1));
        // Runs last before drawing, so that the editor or the other window it opens is still there
        // in both pictures.
        c.before();
        QApplication::processEvents();
        const QImage shown = grid->viewport()->grab().toImage();
        MeasuringDelegate reference(*grid);
        // The view does not own its delegate, and `reference` lives for this round alone. The
        // grid's own delegate has to be put back before the round ends, or the view would keep a
        // dangling pointer.
        grid->setItemDelegate(&reference);
        const QImage expected = grid->viewport()->grab().toImage();
        grid->setItemDelegate(own);
        EXPECT_EQ(shown, expected) << c.name;
        // The texts are there in their group's colours: the current row's title as selected, or not.
        const QRect title = grid->visualRect(grid->model()->index(1, 4));
        const QColor selectedText = palette.color(c.group, QPalette::HighlightedText);
        const QColor text = palette.color(c.group, QPalette::Text);
        // Row 3 is never the current one, so its Name must contain the ordinary text colour of the
        // group in every case.
        EXPECT_TRUE(ShowsColour(shown, grid->visualRect(grid->model()->index(3, 1)), text)) << c.name;
        // The two title checks are opposites. With the selection shown, the highlighted colour
        // must be found and the plain one must not; without it, the other way round. In the
        // disabled case that means (0x80, 0x80, 0) is there and (0, 0, 0x80) is not.
        EXPECT_EQ(ShowsColour(shown, title, selectedText), c.selectionShown) << c.name;
        EXPECT_NE(ShowsColour(shown, title, text), c.selectionShown) << c.name;

        // From here to the end of the loop the round is undone: editor, extra window, activation,
        // focus, style, enabled state, elision and direction. Anything left over would also be
        // drawn in the following cases.
        if (QWidget* editor = own->CurrentEditor()) QTest::keyClick(editor, Qt::Key_Escape);
        other.reset();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid->setFocus();
        grid->setStyle(ownStyle);
        grid->setEnabled(true);
        grid->setTextElideMode(Qt::ElideRight);
        grid->setLayoutDirection(Qt::LeftToRight);
    }
}

TEST_F(GridActiveTest, CtrlDelGoesToTheOwnersActionBeforeTheGrid)
{
    QMenu popup;
    QAction* remove = popup.addAction("Удалить спутник");
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    int triggered = 0;
    QObject::connect(remove, &QAction::triggered, [&] { ++triggered; });
    // Giving the grid the menu is enough for the shortcut to work; the menu itself is never opened
    // in this test.
    grid->SetPopupMenu(&popup);

    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);

    // Also while the cell editor has the focus: the editor does not eat the key.
    grid->setCurrentIndex(Index(0, "Name"));
    grid->edit(Index(0, "Name"));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->setText("Sat1 word");
    // The text cursor stands right after "Sat1". A line edit that handled the key itself would
    // delete the word after it, so the unchanged text shows that the action took the key.
    editor->setCursorPosition(4);
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(triggered, 2);
    EXPECT_EQ(editor->text(), "Sat1 word");
    // Any key an owner's action claims, also one the line edit overrides for itself (select all).
    QAction selectAll("Select all");
    selectAll.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    int selected = 0;
    QObject::connect(&selectAll, &QAction::triggered, [&] { ++selected; });
    grid->AddShortcutAction(&selectAll);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(editor->hasSelectedText());
    grid->removeAction(&selectAll);

    // The action ran in place of the grid's deletion, not in addition to it: no question was
    // asked, no row went and the table's delete hook was not called.
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(t.table.RecordCount(), 5);
    EXPECT_TRUE(std::find(t.log.begin(), t.log.end(), "delete 1") == t.log.end());

    // A disabled item leaves the key to the grid's own deletion.
    remove->setEnabled(false);
    grid->setFocus();
    // Answering "No" keeps the row. The recorded question is proof enough that the key got through
    // to the grid once the action was disabled.
    messages.confirmAnswer = false;
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(triggered, 2);
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Confirm), (std::vector<std::string>{"Delete record?"}));
}

TEST_F(GridActiveTest, GridsOwnDeletionAsksAndDeletesThroughTheTable)
{
    t.table.Next();  // N 2
    messages.confirmAnswer = false;
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Confirm), (std::vector<std::string>{"Delete record?"}));
    EXPECT_EQ(t.table.RecordCount(), 5);

    // Forgets the first question, so that the next check counts the second one alone.
    messages.Clear();
    messages.confirmAnswer = true;
    t.log.clear();
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Confirm), (std::vector<std::string>{"Delete record?"}));
    EXPECT_EQ(t.table.RecordCount(), 4);
    // The table's hook runs while the row is still current, which is why it logs 2. After that N 3
    // takes its place and the cursor move is logged.
    EXPECT_EQ(t.log, (std::vector<std::string>{"delete 2", "scroll 3"}));
    EXPECT_EQ(grid->model()->rowCount(), 4);

    // A grid that allows no deletion deletes nothing and asks nothing.
    messages.Clear();
    GridOptions o = grid->Options();
    o.allowDelete = false;
    grid->SetOptions(o);
    // The same key as before, so the missing question and the unchanged count of 4 come from the
    // option alone.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(t.table.RecordCount(), 4);
}

TEST_F(GridActiveTest, CtrlDelInTheEditorIsTheGridsDeletionWhenNoActionClaimsIt)
{
    t.table.Next();
    grid->setCurrentIndex(Index(1, "Name"));
    grid->edit(Index(1, "Name"));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    // Text that has not been committed. Had it been written on closing, the table would have been
    // left in Edit, which the last check rules out.
    editor->setText("typed");
    messages.confirmAnswer = true;
    t.log.clear();
    const QPointer<QLineEdit> watched(editor);
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);
    // The view disposes of a closed editor with deleteLater, and such events are not handled by
    // the key click itself. Sending them here makes the QPointer turn null if the editor was
    // really closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Confirm), (std::vector<std::string>{"Delete record?"}));
    EXPECT_EQ(t.log, (std::vector<std::string>{"delete 2", "scroll 3"}));
    EXPECT_EQ(t.table.RecordCount(), 4);
    EXPECT_TRUE(watched.isNull());  // the editor went without writing
    EXPECT_EQ(t.table.State(), TableState::Browse);
}

TEST_F(GridActiveTest, LeavingTheEditorForAnotherRowCommitsThenSettles)
{
    grid->setCurrentIndex(Index(0, "Name"));
    grid->edit(Index(0, "Name"));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "Hotbird");
    t.log.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Cell(3));
    EXPECT_EQ(t.table.State(), TableState::Browse);
    // There is a single scroll. The typed text is committed and the row stored on the way to N 4,
    // before the mouseDown signal is sent.
    EXPECT_EQ(t.log, (std::vector<std::string>{"scroll 4", "down 4", "up 4"}));
    // The text is in the row that was left. Moving the cursor before committing would have put it
    // into the pressed one.
    EXPECT_EQ(Text(0, "Name"), "Hotbird");
}

TEST_F(GridActiveTest, LookupCellEditorPicksTheKey)
{
    const QModelIndex cell = Index(0, "Polar_Lookup");  // Polar 1, "H"
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* combo = grid->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // The list offers the rows of the lookup table, "V" for 0 and "H" for 1. One step up from "H"
    // therefore selects "V" and writes key 0.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "H");
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(t.table.State(), TableState::Edit);
    EXPECT_EQ(t.table.FieldByName("Polar").AsInteger(), 0);
    EXPECT_EQ(Text(0, "Polar_Lookup"), "V");
}

TEST_F(GridActiveTest, ANamesLeadingControlByteIsNotShownAndSurvivesAnEdit)
{
    t.table.First();
    t.table.Edit();
    // The literal is split on purpose. A is a hexadecimal digit, so "\x05Astra" would be read as
    // one escape \x05A followed by "stra".
    t.table.FieldByName("Name").SetAsString("\x05" "Astra");
    t.table.Post();
    EXPECT_EQ(Text(0, "Name"), "Astra");
    EXPECT_EQ(Text(0, "Title"), "1:Astra");  // calculated text too
    grid->setCurrentIndex(Index(0, "Name"));
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Astra");
    EXPECT_EQ(editor->maxLength(), 31);  // the kept byte takes its room in the 32
    editor->selectAll();
    QTest::keyClicks(editor, "Hotbird");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // Return commits the editor but leaves the row pending, so it is posted here before the stored
    // value is checked.
    t.table.Post();
    // The hidden byte is put back in front of the new text, although it was never visible in the
    // editor. No split is needed in this literal, as H is not a hexadecimal digit.
    EXPECT_EQ(t.table.FieldByName("Name").AsString(), "\x05Hotbird");
    EXPECT_EQ(Text(0, "Name"), "Hotbird");
}

// A grid whose typed text searches the current column.
class GridSearchTest : public GridActiveTest {
protected:
    void SetUp() override
    {
        GridActiveTest::SetUp();
        GridOptions o = grid->Options();
        o.incrementalSearch = true;
        grid->SetOptions(o);
        t.table.First();
        t.table.Edit();
        t.table.FieldByName("Name").SetAsString("Hotbird");
        t.table.Post();
        t.table.Next();
        t.table.Edit();
        t.table.FieldByName("Name").SetAsString("\x05Hispasat");
        t.table.Post();
        t.table.Last();
        t.table.Edit();
        t.table.FieldByName("Name").SetAsString("Hzone");
        t.table.Post();  // names: Hotbird, (05)Hispasat, Sat3, Sat4, Hzone
        // Searches go on from the current cell, so each test has to begin at the same one: row 0,
        // "Hotbird", in the Name column. The log is cleared last to leave out the moves made here.
        t.table.First();
        grid->setCurrentIndex(Index(0, "Name"));
        QApplication::processEvents();
        t.log.clear();
    }
};

TEST_F(GridSearchTest, TypedTextFindsTheRowInTheCurrentColumnAndEditsNothing)
{
    QTest::keyClicks(grid, "Hz");
    EXPECT_EQ(t.CurrentN(), 5);
    EXPECT_EQ(t.table.State(), TableState::Browse);
    // With the search on, typing must not open an editor, which it otherwise could. The names are
    // unchanged for the same reason.
    EXPECT_EQ(grid->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(t.table.FieldByName("Name").AsString(), "Hzone");
    EXPECT_EQ(grid->currentIndex().column(), grid->ColumnByField("Name")->Index());
    // "H" went on to the next H name, "Hz" on from there; the table followed, with its rules.
    EXPECT_EQ(t.log, (std::vector<std::string>{"scroll 2", "scroll 5"}));

    // A new search starts after the pause; the name's control byte does not hide it.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // Typed in lower case to find "Hispasat", so case does not count. The search starts at N 5,
    // the last row, and has to wrap round to reach N 2.
    QTest::keyClicks(grid, "hi");
    EXPECT_EQ(t.CurrentN(), 2);

    // Another column searches its own values.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    grid->setCurrentIndex(Index(1, "N"));
    QTest::keyClicks(grid, "4");
    EXPECT_EQ(t.CurrentN(), 4);
    EXPECT_EQ(t.table.State(), TableState::Browse);
}

TEST_F(GridSearchTest, EditingStartsWithF2EnterOrADoubleClick)
{
    struct Case {
        const char* how;
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"F2", [&] { QTest::keyClick(grid, Qt::Key_F2); }},
        {"Enter", [&] { QTest::keyClick(grid, Qt::Key_Return); }},
        {"keypad Enter", [&] { QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"double click",
         [&] {
             // What a double click delivers: press, release, double click, release.
             const QPoint p = Cell(0, 1);
             QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, p);
             QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, p);
             // Sent by hand with the double click type, as a plain press would count as an
             // ordinary click and not start editing.
             QMouseEvent dbl(QEvent::MouseButtonDblClick, p, grid->viewport()->mapToGlobal(p), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(grid->viewport(), &dbl);
             QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, p);
         }},
    };
    for (const Case& c : cases) {
        grid->setCurrentIndex(Index(0, "Name"));
        c.start();
        auto* editor = grid->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << c.how;
        EXPECT_EQ(editor->text(), "Hotbird") << c.how;
        QTest::keyClick(editor, Qt::Key_Escape);
        // Destroys the closed editor now. Otherwise findChild could return it in the next round,
        // and the case would pass without a new editor being opened.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(t.table.State(), TableState::Browse) << c.how;
        EXPECT_EQ(grid->findChild<QLineEdit*>(), nullptr) << c.how;
    }
}

// A grid with the clipboard actions, appending allowed, deleting without a question.
class GridClipboardTest : public GridActiveTest {
protected:
    void SetUp() override
    {
        GridActiveTest::SetUp();
        GridOptions o = grid->Options();
        // These options are added to the ones the base fixture has set, so `allowDelete` stays on.
        // The question before deleting is turned off here, and the test that needs it turns it on
        // again.
        o.clipboardActions = o.allowAppend = true;
        o.confirmDelete = false;
        grid->SetOptions(o);
        // The clipboard is shared by the whole application and can hold text from an earlier test.
        QApplication::clipboard()->clear();
        t.table.First();
        QApplication::processEvents();
        t.log.clear();
    }
    void Select(int fromRow, const char* fromField, int toRow, const char* toField)
    {
        grid->selectionModel()->select(QItemSelection(Index(fromRow, fromField), Index(toRow, toField)),
                                       QItemSelectionModel::ClearAndSelect);
    }
    std::vector<std::string> Names() { return Values("Name"); }
    // Reads one field over all shown rows, in the order shown. While `reader` lives, the fields
    // give the values of its row, so the list can be taken without stepping the cursor; it is made
    // anew for each row.
    std::vector<std::string> Values(const char* field)
    {
        std::vector<std::string> out;
        for (int i = 0; i < t.table.ViewCount(); ++i) {
            MemTable::RowReader reader(t.table, t.table.ViewRow(i));
            out.push_back(t.table.FieldByName(field).AsString());
        }
        return out;
    }
};

TEST_F(GridClipboardTest, SelectAllAndCopyGiveTheCellsAsTabSeparatedLines)
{
    t.table.Edit();
    t.table.FieldByName("Name").SetAsString("\x05" "Astra");
    t.table.FieldByName("Used").SetAsBoolean(true);
    t.table.Post();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // Calculated and lookup columns are copied as shown, and the control byte in front of "Astra"
    // is left out. Used gives "False" even where nothing was ever written. Lines are joined by a
    // newline, with none after the last.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "1\tAstra\tTrue\tH\t1:Astra\n2\tSat2\tFalse\tV\t2:Sat2\n3\tSat3\tFalse\tH\t3:Sat3\n"
              "4\tSat4\tFalse\tV\t4:Sat4\n5\tSat5\tFalse\tH\t5:Sat5");

    // A block of cells (Name and Used), in shown order: the moved column comes first.
    grid->MoveColumn(*grid->ColumnByField("Used"), 0);
    // N, now shown between Used and Name, is not part of the selected block and so is missing from
    // the copied lines.
    Select(1, "Used", 2, "Name");
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "False\tSat2\nFalse\tSat3");
    EXPECT_EQ(t.table.State(), TableState::Browse);
    EXPECT_TRUE(t.log.empty());
}

TEST_F(GridClipboardTest, DeleteAndCutRemoveTheSelectedRowsThroughTheTable)
{
    // Two cells are selected in row 1 and one in row 3. Any selected cell stands for its whole
    // row, and a row with several of them must be deleted once, which the counts below check.
    grid->selectionModel()->select(QItemSelection(Index(1, "N"), Index(1, "Name")), QItemSelectionModel::ClearAndSelect);
    grid->selectionModel()->select(Index(3, "Name"), QItemSelectionModel::Select);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sat1", "Sat3", "Sat5"}));
    // Each row went through the table's rule.
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "delete 2"), 1);
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "delete 4"), 1);
    EXPECT_EQ(grid->model()->rowCount(), 3);

    t.log.clear();
    Select(0, "Name", 1, "Name");
    QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);
    // Only the selected Name cells reach the clipboard, while the whole rows are removed from the
    // table.
    EXPECT_EQ(QApplication::clipboard()->text(), "Sat1\nSat3");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sat5"}));
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "delete 1"), 1);
    EXPECT_EQ(grid->model()->rowCount(), 1);

    // The question, when the grid asks it: "No" deletes nothing.
    GridOptions o = grid->Options();
    o.confirmDelete = true;
    grid->SetOptions(o);
    messages.confirmAnswer = false;
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sat5"}));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "Delete record?");
}

TEST_F(GridClipboardTest, ADeleteRuleThatFailsStopsThePassAndTheRowsBeforeItGo)
{
    t.table.BeforeDelete = [this](MemTable& table) {
        if (table.FieldByName("N").AsInteger() == 3) throw TableError("refused");
        t.log.push_back("delete " + table.FieldByName("N").AsString());
    };
    Select(1, "Name", 3, "Name");  // N 2, 3, 4
    QTest::keyClick(grid, Qt::Key_Delete);
    // The rows are taken from the top: N 2 is gone, N 3 refuses and N 4 is not tried any more.
    // What was deleted before the failure is not brought back.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sat1", "Sat3", "Sat4", "Sat5"}));
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Error), (std::vector<std::string>{"refused."}));
    EXPECT_EQ(grid->model()->rowCount(), 4);
}

TEST_F(GridClipboardTest, PasteWritesTheEditableColumnsFromTheCurrentRowDownAndAppends)
{
    t.table.Next();
    t.table.Next();
    t.table.Next();  // N 4
    QApplication::processEvents();
    // The first two lines overwrite N 4 and N 5, and the third has no row left and is appended.
    // Both line endings are used, and the newline at the end must not produce a further empty row.
    QApplication::clipboard()->setText("40\tForty\tTrue\tV\tignored\r\n50\tFifty\n60\tSixty\tFalse\tH\n");
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(t.table.State(), TableState::Browse);
    // The fifth cell of the first line falls on Title, which is calculated, so its text is skipped
    // without an error.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sat1", "Sat2", "Sat3", "Forty", "Fifty", "Sixty"}));
    EXPECT_EQ(Values("N"), (std::vector<std::string>{"1", "2", "3", "40", "50", "60"}));
    EXPECT_EQ(Values("Used"), (std::vector<std::string>{"", "", "", "True", "", "False"}));  // "": never written
    // The short second line leaves Used and Polar of its row alone, so Fifty keeps the 1 it had as
    // N 5. "V" and "H" in the other lines are turned back into the keys 0 and 1.
    EXPECT_EQ(Values("Polar"), (std::vector<std::string>{"1", "0", "1", "0", "1", "1"}));  // shown text -> key
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(Text(5, "Title"), "60:Sixty");
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(GridClipboardTest, APasteThatFailsKeepsTheRowsBeforeAndDropsTheFailingOne)
{
    // The second line fails at its first cell, since "seven" is not an integer. Its row is left as
    // it was, Sat2, and the third line is not pasted at all; one error is shown.
    QApplication::clipboard()->setText("7\tSeven\nseven\tBad\n9\tNine");
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(t.table.State(), TableState::Browse);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Seven", "Sat2", "Sat3", "Sat4", "Sat5"}));
    EXPECT_EQ(Values("N"), (std::vector<std::string>{"7", "2", "3", "4", "5"}));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].kind, RecordingMessages::Kind::Error);
}

TEST_F(GridClipboardTest, InTheCellEditorTheClipboardKeysAreTheEditorsOwn)
{
    grid->setCurrentIndex(Index(0, "Name"));
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Sat1");
    // Delete in the editor takes away the selected text. Had the grid got the key, a row would
    // have gone without a question, as this fixture asks none.
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), "");
    QApplication::clipboard()->setText("Pasted");
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), "Pasted");
    EXPECT_EQ(grid->model()->rowCount(), 5);
    // "Pasted" has not been committed, so the table still holds the old names.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Sat1", "Sat2", "Sat3", "Sat4", "Sat5"}));
}

TEST_F(GridActiveTest, DoubleClickSendsASecondPressAndRelease)
{
    t.log.clear();
    // The sequence a double click delivers to a widget: press, release, double click, release.
    const QPoint p = Cell(2, 0);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, p);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, grid->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &dbl);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, p);
    // The double click event counts as a second press. The row is current by then, so the second
    // pair comes without another scroll.
    EXPECT_EQ(t.log, (std::vector<std::string>{"scroll 3", "down 3", "up 3", "down 3", "up 3"}));
}

TEST_F(GridActiveTest, DownOnTheLastRowAppendsWhenAllowed)
{
    GridOptions o = grid->Options();
    o.allowAppend = true;
    grid->SetOptions(o);
    t.table.Last();
    // There is no row below the last one, so with `allowAppend` on the key starts a new row
    // instead of doing nothing.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(t.table.State(), TableState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(grid->currentIndex().row(), 5);
    QTest::keyClick(grid, Qt::Key_Down);  // an untouched new row is not appended again
    EXPECT_EQ(grid->model()->rowCount(), 6);
    QTest::keyClick(grid, Qt::Key_Up);  // leaving drops it
    EXPECT_EQ(t.table.State(), TableState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);
}

TEST_F(GridTest, BookmarkKeepsTheRowAndTheScrollPosition)
{
    for (int i = 6; i <= 60; ++i) t.Add(i, "Sat" + std::to_string(i));
    t.table.First();
    // Thirty steps from the first row lead to index 30, which is N 31, and force the view to
    // scroll. The assertion on the scroll bar makes sure there is a position to restore.
    for (int i = 0; i < 30; ++i) t.table.Next();
    QApplication::processEvents();
    const int scroll = grid->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    grid->SaveBookmark();
    t.table.DisableControls();
    t.table.First();
    while (!t.table.Eof()) {
        t.table.Edit();
        // Every N is raised by 100, so the bookmark cannot work by finding the old value again.
        // The saved row is recognised below by N 131, which was 31.
        t.table.FieldByName("N").SetAsInteger(t.table.FieldByName("N").AsInteger() + 100);
        t.table.Post();
        t.table.Next();
    }
    // Restored while the controls are still disabled, so that the refresh on enabling already
    // finds the cursor at row 30 and the walk to the end never shows.
    grid->RestoreBookmark();
    t.table.EnableControls();
    EXPECT_EQ(t.CurrentN(), 131);
    EXPECT_EQ(grid->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(grid->currentIndex().row(), 30);
}

// A grid on a hidden page follows its table's cursor and, when shown, shows the current row
// scrolled as a grid in sight would have it, whichever way the cursor went while it was hidden.
TEST_F(GridTest, AHiddenGridShowsItsCurrentRowWhenShown)
{
    for (int i = 6; i <= 60; ++i) t.Add(i, "Sat" + std::to_string(i));
    // Steps through the rows one by one, the way a user of the table would, so the view scrolls
    // along at each step while it is visible.
    auto goTo = [&](int row) {
        t.table.First();
        for (int i = 0; i < row; ++i) t.table.Next();
    };
    struct Case {
        const char* name;
        std::function<void()> move;
        int row;
    };
    // The cases build on one another: each starts at the row where the one before it ended. The
    // last needs that, as it moves no cursor and expects row 30 again.
    const Case cases[] = {{"to the last row", [&] { t.table.Last(); }, 59},
                          {"back to the first", [&] { t.table.First(); }, 0},
                          {"to the middle", [&] { goTo(30); }, 30},
                          {"nowhere, the rows read again after a scroll away", [&] {
                               // Scrolls the view away without touching the cursor. Disabling and
                               // enabling the controls then makes the grid read its rows again,
                               // which should bring the current row back into sight.
                               grid->verticalScrollBar()->setValue(0);
                               t.table.DisableControls();
                               t.table.EnableControls();
                           }, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the move leaves the scroll bar in sight ...
        const int start = grid->currentIndex().row();
        c.move();
        QApplication::processEvents();
        const int inSight = grid->verticalScrollBar()->value();
        // Puts the cursor back where the case began, so that the hidden run makes the same move as
        // the visible one.
        goTo(start);
        QApplication::processEvents();
        // ... and hidden.
        grid->hide();
        c.move();
        // The current index is kept up to date even while the grid is hidden; just the scrolling
        // may wait until it is shown.
        EXPECT_EQ(grid->currentIndex().row(), c.row);
        grid->show();
        QApplication::processEvents();
        EXPECT_EQ(grid->verticalScrollBar()->value(), inSight);
        // The current row lies between the first and the last visible row, which is checked apart
        // from the scroll value, as equal values alone would not prove that the row can be seen.
        EXPECT_LE(grid->rowAt(0), c.row);
        EXPECT_GE(grid->rowAt(grid->viewport()->height() - 1), c.row);
    }
}

}  // namespace
