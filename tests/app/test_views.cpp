// Views of the real window: the tab filter, the Filter command with the satellite and transponder
// filters, the favourites filter, cell highlighting and sorting by column title.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

#include "app/support_app.h"
#include "platform/qt/text_codec_qt.h"

namespace {

using namespace apptest;

// Drives the application's main window with simulated clicks, keys and commands, then compares the
// resulting filter strings, sort fields, labels and rows with what is expected. The fixture opens
// a generated document with known record counts before a test body runs, and the tests read
// results mostly from the data module's tables. The TV and radio grids share ServiceTable, so the
// current tab decides which channels a check sees. Filter tests depend on the order of tab
// changes, row clicks and the Filter command, because these overwrite one another's filters.
// Highlighting tests mostly call a grid's cell hook directly, while one paints a grid.
class ViewTest : public AppTest {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs against a window
    // whose document failed to open or that reported a message.
    void SetUp() override
    {
        // Tests compare row counts with these numbers, for example 30 rows in the radio grid, and
        // some click fixed row indexes, so lowering a count can break tests that never mention it.
        spec.satellites = 8;
        spec.transponders = 60;
        spec.tvServices = 80;
        spec.radioServices = 30;
        path = Document(spec);
        p = Start({path});
        ASSERT_TRUE(p->w.PageControl1->isEnabled());
        ASSERT_TRUE(messages.entries.empty());
    }

    TfrmMain& W() { return p->w; }
    TDM_Q4n& Dm() { return p->dm; }

    // The view row of the first satellite with at least `count` transponders, or -1.
    int SatelliteRowWithTransponders(int count = 1)
    {
        // The counts come from TrTable's current view. While the satellite filter is on,
        // transponders of other satellites are absent and those satellites count as zero. A code
        // that was never counted also yields 0 through the map's operator[].
        std::map<std::string, int> perSatellite;
        for (const std::string& s : ViewValues(Dm().TrTable, "SatIdx")) ++perSatellite[s];
        const std::vector<std::string> codes = ViewValues(Dm().SatelliteTable, "Code");
        for (size_t i = 0; i < codes.size(); ++i)
            if (perSatellite[codes[i]] >= count) return static_cast<int>(i);
        return -1;
    }
    // Reads the field at the table's current record, so the result changes once a click or key
    // moves the cursor. Tests store it in a local when they need the earlier value.
    std::string Current(Field* f) { return f->AsString(); }
    void CheckFilter()
    {
        // Triggering toggles the command, so a second call in the same test unchecks the filter
        // again.
        W().FilterItem->trigger();
        Settle();
    }

    DocumentSpec spec;
    std::string path;
    std::unique_ptr<Program> p;
};

// ---------------------------------------------------------------- tabs

TEST_F(ViewTest, EachTabSetsItsOwnChannelFilter)
{
    struct Case {
        int tab;
        const char* filter;
    };
    // The card-sharing tab keeps what the tab before it set.
    const Case cases[] = {{1, "TypCh=0"}, {4, "TypCh=0"}, {2, ""}, {0, "TypCh=1"}, {4, "TypCh=1"}, {3, ""}, {4, ""}, {1, "TypCh=0"}};
    // The cases run in sequence on one window and their order matters. Tab 4 follows a tab that
    // set TypCh=0, then one that set TypCh=1, then one that cleared the filter, which tells
    // keeping a filter apart from setting one.
    for (const Case& c : cases) {
        ClickTab(*W().PageControl1, c.tab);
        EXPECT_EQ(W().PageControl1->currentIndex(), c.tab);
        EXPECT_EQ(Dm().ServiceTable.Filter(), c.filter) << "tab " << c.tab;
    }
    // The radio grid shows exactly the radio channels.
    const std::vector<std::string> kinds = ViewValues(Dm().ServiceTable, "TypCh");
    // The last case left the radio tab current, so the view now holds the radio records alone.
    EXPECT_EQ(static_cast<int>(kinds.size()), spec.radioServices);
    EXPECT_TRUE(std::all_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k == "0"; }));
    EXPECT_EQ(W().SVC_Rd_Grid->model()->rowCount(), spec.radioServices);
}

TEST_F(ViewTest, EveryTabShowsItsGridsInsideTheWindow)
{
    TfrmMain& w = W();
    // The outer index is the tab index used by the loop below, so a new tab needs its entry at the
    // matching position.
    const std::vector<std::vector<QWidget*>> contents = {
        {w.SVC_TVGridEh, w.TBXToolbar2, w.TBXToolbar8},
        {w.SVC_Rd_Grid, w.TBXToolbar1, w.TBXToolbar9},
        {w.DBGridEh6, w.DBGridEh9, w.TBXToolbar6},
        {w.DBGridEh1, w.TBXDockablePanel3, w.DBCheckBoxEh_[1], w.DBCheckBoxEh_[7]},
        {w.DBGridEh2},
    };
    // Page and widgets are both mapped to window coordinates, because their own geometries are
    // relative to different parents and could not be compared.
    const QRect page = QRect(w.PageControl1->mapTo(&w, QPoint(0, 0)), w.PageControl1->size());
    for (int tab = 0; tab < 5; ++tab) {
        ClickTab(*w.PageControl1, tab);
        for (QWidget* widget : contents[static_cast<size_t>(tab)]) {
            SCOPED_TRACE(widget->objectName().toStdString());
            EXPECT_TRUE(widget->isVisible());
            // A toolbar or panel floating in a top-level window of its own would fail here even if
            // it were visible.
            EXPECT_EQ(widget->window(), &w);
            const QRect r(widget->mapTo(&w, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(page.contains(r)) << "tab " << tab;
            // A widget squeezed to a narrow strip would still lie inside the page, so containment
            // alone does not show that it is usable.
            EXPECT_GT(r.width(), 20);
        }
    }
    EXPECT_EQ(w.DBGridEh6->width(), 195);
    // The weekday panel docks at the right edge of the timers grid.
    EXPECT_GT(w.TBXDockablePanel3->mapTo(&w, QPoint(0, 0)).x(), w.DBGridEh1->mapTo(&w, QPoint(0, 0)).x());
}

TEST_F(ViewTest, ATabSetFromCodeRunsNoTabHandler)
{
    ClickTab(*W().PageControl1, 1);
    // The radio filter must be in place first. Otherwise the TypCh=1 expected below could simply
    // be left over from startup.
    ASSERT_EQ(Dm().ServiceTable.Filter(), "TypCh=0");
    // Open puts the TV tab up from code and sets the TV filter itself; nothing else ran.
    W().OpenFile(path);
    EXPECT_EQ(W().PageControl1->currentIndex(), 0);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=1");
    EXPECT_EQ(Dm().FavTable.Filter(), "");
}

// ---------------------------------------------------------------- the Filter command

TEST_F(ViewTest, TheSatelliteAndTransponderFiltersFollowTheClickedRows)
{
    const int row = SatelliteRowWithTransponders();
    // The helper returns -1 when no satellite qualifies, which must not reach ClickRow as a row
    // index.
    ASSERT_GE(row, 0);
    ClickRow(*W().SatDBGrid, row);
    const std::string sat = Current(Dm().SatelliteTableCode);
    // Filter off: a click narrows nothing.
    EXPECT_EQ(Dm().TrTable.Filter(), "");
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=1");

    CheckFilter();
    EXPECT_TRUE(W().FilterItem->Checked());
    EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + sat);
    // Filters are compared as exact text, including blanks: the combined form has spaces around
    // the last equals sign, while the plain tab filter is TypCh=1. For a satellite code of 5 the
    // expected text is "SatIdx=5 and TypCh = 1".
    EXPECT_EQ(Dm().ServiceTable.Filter(), "SatIdx=" + sat + " and TypCh = 1");
    EXPECT_TRUE(W().TBXItem22->isVisible());
    EXPECT_TRUE(W().TBXItem23->isVisible());
    EXPECT_EQ(W().TBXItem22->Caption(), Cp1251ToQString(Dm().SatelliteTableName->AsString()));
    const std::vector<std::string> tpNames = ViewValues(Dm().TrTable, "TpName");
    ASSERT_FALSE(tpNames.empty());
    // Before any transponder is clicked, the second label names the first transponder of the
    // narrowed view.
    EXPECT_EQ(W().TBXItem23->Caption(), Cp1251ToQString(tpNames[0]));
    for (const std::string& s : ViewValues(Dm().TrTable, "SatIdx")) EXPECT_EQ(s, sat);

    // A transponder clicked: the channels of that transponder; the transponders stay narrowed.
    const int tpRow = static_cast<int>(tpNames.size()) - 1;
    // The last row is clicked so that the label has to change from the first name, unless the
    // satellite has a single transponder, in which case both are row 0.
    ClickRow(*W().TpDBGrid, tpRow);
    const std::string tp = Current(Dm().TrTableCode);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TpIdx=" + tp + " and TypCh = 1");
    EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + sat);
    EXPECT_EQ(W().TBXItem23->Caption(), Cp1251ToQString(tpNames[static_cast<size_t>(tpRow)]));

    // The radio tab: its own filter until the next click in a master grid.
    ClickTab(*W().PageControl1, 1);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=0");
    EXPECT_EQ(W().TBXItem23->Caption(), Cp1251ToQString(tpNames[static_cast<size_t>(tpRow)]));
    // The next click in a master grid rebuilds the combined filter with the kind of the current
    // tab, so TypCh is now 0 instead of 1.
    ClickRow(*W().TpDBGrid, 0);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TpIdx=" + Current(Dm().TrTableCode) + " and TypCh = 0");
    // Clicking the satellite again widens the channels from one transponder back to the whole
    // satellite.
    ClickRow(*W().SatDBGrid, row);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "SatIdx=" + sat + " and TypCh = 0");

    // Unchecked on the radio tab: transponders unfiltered, the radio filter, the labels hidden.
    CheckFilter();
    EXPECT_FALSE(W().FilterItem->Checked());
    EXPECT_EQ(Dm().TrTable.Filter(), "");
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=0");
    EXPECT_FALSE(W().TBXItem22->isVisible());
    EXPECT_FALSE(W().TBXItem23->isVisible());
    EXPECT_EQ(W().TpDBGrid->model()->rowCount(), spec.transponders);
}

TEST_F(ViewTest, ASatelliteWithoutTranspondersEmptiesTheTransponderLabel)
{
    Dm().SatelliteTable.Append();
    Dm().SatelliteTableName->SetAsString("Lonely");
    Dm().SatelliteTable.Post();
    ClickRow(*W().SatDBGrid, W().SatDBGrid->model()->rowCount() - 1);
    // Confirms that the appended record is shown last and became current. The checks below would
    // otherwise describe some other satellite.
    ASSERT_EQ(Dm().SatelliteTableName->AsString(), "Lonely");
    CheckFilter();
    EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + Current(Dm().SatelliteTableCode));
    EXPECT_EQ(W().TpDBGrid->model()->rowCount(), 0);
    EXPECT_EQ(W().TBXItem22->Caption(), "Lonely");
    EXPECT_EQ(W().TBXItem23->Caption(), "");
    // With no transponder shown, a key in the transponder grid changes nothing.
    const std::string before = Dm().ServiceTable.Filter();
    W().TpDBGrid->setFocus();
    QTest::keyClick(W().TpDBGrid, Qt::Key_Up);
    EXPECT_EQ(Dm().ServiceTable.Filter(), before);
}

TEST_F(ViewTest, KeysInTheMasterGridsSetTheFiltersToo)
{
    ClickRow(*W().SatDBGrid, 0);
    CheckFilter();
    W().SatDBGrid->setFocus();
    QTest::keyClick(W().SatDBGrid, Qt::Key_Down);
    Settle();
    // RecNo counts from 1, so Down from grid row 0 lands on record 2.
    ASSERT_EQ(Dm().SatelliteTable.RecNo(), 2);
    const std::string sat = Current(Dm().SatelliteTableCode);
    EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + sat);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "SatIdx=" + sat + " and TypCh = 1");

    // The filter is still on, so TrTable holds the second satellite's transponders alone and the
    // search can find no row but 1. Two transponders are needed for Down to have a row to move to.
    const int row = SatelliteRowWithTransponders(2);
    ASSERT_GE(row, 0);
    ClickRow(*W().SatDBGrid, row);
    ClickRow(*W().TpDBGrid, 0);
    W().TpDBGrid->setFocus();
    QTest::keyClick(W().TpDBGrid, Qt::Key_Down);
    Settle();
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TpIdx=" + Current(Dm().TrTableCode) + " and TypCh = 1");
}

TEST_F(ViewTest, OnTheFavouritesTabTheSatelliteFilterNarrowsTheTranspondersOnly)
{
    ClickTab(*W().PageControl1, 2);
    CheckFilter();
    const int row = SatelliteRowWithTransponders();
    ClickRow(*W().SatDBGrid, row);
    const std::string sat = Current(Dm().SatelliteTableCode);
    EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + sat);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "");
    // Taken after the satellite click and before the transponder click, so the last check shows
    // that the latter leaves the label alone on this tab.
    const QString label = W().TBXItem23->Caption();
    ClickRow(*W().TpDBGrid, 0);
    EXPECT_EQ(Dm().ServiceTable.Filter(), "");
    EXPECT_EQ(W().TBXItem23->Caption(), label);
}

TEST_F(ViewTest, CheckingTheFilterWithoutSatellitesChangesNoFilterAndShowsTheOldLabels)
{
    ClickRow(*W().SatDBGrid, SatelliteRowWithTransponders());
    CheckFilter();
    const QString satLabel = W().TBXItem22->Caption();
    const QString tpLabel = W().TBXItem23->Caption();
    ASSERT_FALSE(satLabel.isEmpty());

    // An empty document: Open unchecks the Filter from code, the labels stay as they were.
    DocumentSpec none;
    // The counts are zeroed one by one because a default DocumentSpec is not assumed to describe
    // an empty document.
    none.satellites = none.lnbs = none.transponders = none.tvServices = none.radioServices = 0;
    none.groups = none.timers = none.cardShares = 0;
    W().OpenFile(Document(none, "empty.fdu"));
    ASSERT_EQ(Dm().SatelliteTable.RecordCount(), 0);
    // Unchecking from code leaves the labels visible, whereas unchecking through the command hides
    // them. The hiding therefore belongs to running the command, not to the check state.
    EXPECT_FALSE(W().FilterItem->Checked());
    EXPECT_TRUE(W().TBXItem22->isVisible());
    EXPECT_EQ(W().TBXItem22->Caption(), satLabel);

    CheckFilter();
    EXPECT_TRUE(W().FilterItem->Checked());
    // There is no current satellite to build a SatIdx condition from, so both filters stay as Open
    // left them.
    EXPECT_EQ(Dm().TrTable.Filter(), "");
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=1");
    EXPECT_TRUE(W().TBXItem22->isVisible());
    EXPECT_EQ(W().TBXItem22->Caption(), satLabel);
    EXPECT_EQ(W().TBXItem23->Caption(), tpLabel);
    EXPECT_TRUE(messages.entries.empty());
}

// ---------------------------------------------------------------- favourites

TEST_F(ViewTest, TheFavouritesFilterFollowsTheGroupAndThePage)
{
    // Row index 2 is clicked below, which takes three groups, and the later Up key needs a row
    // above it.
    ASSERT_GE(Dm().GroupFavTable.RecordCount(), 3);
    ClickTab(*W().PageControl1, 2);
    // Opening the tab is enough to set the filter from the current group, before any group is
    // clicked.
    EXPECT_EQ(Dm().FavTable.Filter(), "GroupFav_Code=" + Current(Dm().GroupFavTableCode) + " and TypCh=1");
    ClickRow(*W().DBGridEh6, 2);
    const std::string group = Current(Dm().GroupFavTableCode);
    EXPECT_EQ(Dm().FavTable.Filter(), "GroupFav_Code=" + group + " and TypCh=1");
    for (const std::string& g : ViewValues(Dm().FavTable, "GroupFav_Code")) EXPECT_EQ(g, group);
    ClickTab(*W().glPageControl2, 1);
    EXPECT_EQ(Dm().FavTable.Filter(), "GroupFav_Code=" + group + " and TypCh=0");
    W().DBGridEh6->setFocus();
    QTest::keyClick(W().DBGridEh6, Qt::Key_Up);
    Settle();
    EXPECT_EQ(Dm().FavTable.Filter(), "GroupFav_Code=" + Current(Dm().GroupFavTableCode) + " and TypCh=0");
    // Proves that the key really moved to another group. Without a move, the filter check above
    // would pass on the unchanged filter.
    EXPECT_NE(Current(Dm().GroupFavTableCode), group);
}

// ---------------------------------------------------------------- highlighting

struct CellLook {
    bool bold;
    QColor background;
};

// What the grid's cell hook makes of a row, read as the grid reads it while painting.
CellLook Look(DBGrid& grid, RowHandle row)
{
    QFont font = grid.font();
    // Italic is set beforehand as a probe. A hook that replaces the whole style with bold clears
    // it, while one that merely adds bold would leave it and fail the check below.
    font.setItalic(true);
    const QColor base(Qt::white);
    // White stands for an untouched background, which is why the tests compare unhighlighted cells
    // with white.
    QColor background = base;
    MemTable* table = grid.DataSet();
    // While this object lives, field reads return the given row without moving the table's cursor,
    // so it has to exist before the hook is called and outlast it.
    MemTable::RowReader reader(*table, row);
    // The hook takes the font and background by reference and changes them in place, so the result
    // is read from these locals afterwards.
    grid.CellParams()(grid, *grid.Column(1), font, background, GridCellState{});
    if (font.bold()) {
        EXPECT_FALSE(font.italic()) << "bold is the style alone";
    }
    return {font.bold(), background};
}

// Sets field of the first view rows to the given values; the rows, in that order.
template <class T>
std::vector<RowHandle> SetRows(MemTable& table, const char* field, const std::vector<T>& values)
{
    // The handles line up with the values by index. The view needs at least as many rows as there
    // are values, and the field must not be part of the active filter or sort, or posting could
    // move the row under the cursor.
    std::vector<RowHandle> rows;
    table.First();
    for (const T& v : values) {
        table.Edit();
        // The branch is chosen at compile time from the value type: strings and booleans have
        // their own setters, and other types go through the integer one.
        if constexpr (std::is_same_v<T, std::string>) table.FieldByName(field).SetAsString(v);
        else if constexpr (std::is_same_v<T, bool>) table.FieldByName(field).SetAsBoolean(v);
        else table.FieldByName(field).SetAsInteger(v);
        table.Post();
        rows.push_back(table.CurrentRow());
        table.Next();
    }
    return rows;
}

TEST_F(ViewTest, SatellitesWithAnLnbBelow67AreBold)
{
    // 66 and 67 sit on both sides of the limit: 66 is bold and 67 is not. 0 and 255 check values
    // far from it.
    const std::vector<RowHandle> rows = SetRows<int>(Dm().SatelliteTable, "Lnb_Index", {66, 67, 255, 0});
    // Read after SetRows, which moves the cursor itself, so that a later difference can come from
    // Look alone.
    const int recNo = Dm().SatelliteTable.RecNo();
    EXPECT_TRUE(Look(*W().SatDBGrid, rows[0]).bold);
    EXPECT_FALSE(Look(*W().SatDBGrid, rows[1]).bold);
    EXPECT_FALSE(Look(*W().SatDBGrid, rows[2]).bold);
    EXPECT_TRUE(Look(*W().SatDBGrid, rows[3]).bold);
    EXPECT_EQ(Look(*W().SatDBGrid, rows[0]).background, QColor(Qt::white));
    EXPECT_EQ(Dm().SatelliteTable.RecNo(), recNo);  // drawing moves no cursor
}

TEST_F(ViewTest, UsedLnbsAndTranspondersAreBold)
{
    const std::vector<RowHandle> lnbs = SetRows<bool>(Dm().LnbTable, "Used", {true, false});
    EXPECT_TRUE(Look(*W().LNBDBGrid, lnbs[0]).bold);
    EXPECT_FALSE(Look(*W().LNBDBGrid, lnbs[1]).bold);
    const std::vector<RowHandle> tps = SetRows<bool>(Dm().TrTable, "Used", {false, true});
    EXPECT_FALSE(Look(*W().TpDBGrid, tps[0]).bold);
    EXPECT_TRUE(Look(*W().TpDBGrid, tps[1]).bold);
}

TEST_F(ViewTest, ChannelsInAFavouriteGroupAreBoldAndThoseWithACardSharingIdHighlighted)
{
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    // If the theme's tooltip colour were white, highlighted and plain cells could not be told
    // apart.
    ASSERT_NE(tip, QColor(Qt::white));
    MemTable& svc = Dm().ServiceTable;
    // Bold is expected for values above zero when read as signed 32-bit integers. 0x80000000
    // becomes -2147483648 and stays plain, while 0x8000 is 32768 and is bold.
    const std::vector<RowHandle> fav = SetRows<int>(svc, "FavIdx", {1, 0, static_cast<int>(0x80000000u), 0x8000});
    EXPECT_TRUE(Look(*W().SVC_TVGridEh, fav[0]).bold);
    EXPECT_FALSE(Look(*W().SVC_TVGridEh, fav[1]).bold);
    EXPECT_FALSE(Look(*W().SVC_TVGridEh, fav[2]).bold);  // signed: negative
    EXPECT_TRUE(Look(*W().SVC_TVGridEh, fav[3]).bold);

    struct Case {
        std::string id;
        bool highlighted;
    };
    // The ids are hexadecimal text and highlight when their signed 32-bit value is above zero:
    // 00000B00 is 2816 and 7FFFFFFF is 2147483647, but 80000000 is negative. Empty text and text
    // that is not hexadecimal count as no id.
    const std::vector<Case> cases = {{"00000B00", true}, {"00000000", false}, {"", false},
                                     {"80000000", false}, {"7FFFFFFF", true},  {"ZZ", false}};
    std::vector<std::string> ids;
    for (const Case& c : cases) ids.push_back(c.id);
    const std::vector<RowHandle> rows = SetRows<std::string>(svc, "csCaSysId", ids);
    for (size_t i = 0; i < cases.size(); ++i) {
        const CellLook look = Look(*W().SVC_TVGridEh, rows[i]);
        EXPECT_EQ(look.background, cases[i].highlighted ? tip : QColor(Qt::white)) << cases[i].id;
    }

    // The radio grid has the same handler.
    ClickTab(*W().PageControl1, 1);
    // The tab click has switched ServiceTable to radio records, so these edits land on rows the
    // radio grid shows.
    const std::vector<RowHandle> radio = SetRows<std::string>(svc, "csCaSysId", {"00000100", "00000000"});
    EXPECT_EQ(Look(*W().SVC_Rd_Grid, radio[0]).background, tip);
    EXPECT_EQ(Look(*W().SVC_Rd_Grid, radio[1]).background, QColor(Qt::white));
}

TEST_F(ViewTest, PaintingAsksTheHookForEveryDrawnRow)
{
    DBGrid& grid = *W().SatDBGrid;
    std::set<std::string> rowsRead;
    int calls = 0;
    // The original hook is kept so that the counting wrapper can forward to it and it can be put
    // back afterwards.
    const DBGrid::CellParamsHandler bound = grid.CellParams();
    grid.SetCellParamsHandler([&](DBGrid& g, GridColumn& c, QFont& f, QColor& b, GridCellState s) {
        ++calls;
        // The field is read inside the hook, where it must give the row being drawn although the
        // cursor stays put. The set collapses the repeated calls for one row's cells into a single
        // entry.
        rowsRead.insert(Dm().SatelliteTableCode->AsString());
        bound(g, c, f, b, s);
    });
    const int recNo = Dm().SatelliteTable.RecNo();
    const int last = grid.rowAt(grid.viewport()->height() - 1);
    // rowAt returns -1 when the rows end above the viewport's bottom, and the last model row is
    // used then. With 8 rows starting at row 0 this gives 7 - 0 + 1 = 8.
    const int drawn = (last < 0 ? grid.model()->rowCount() - 1 : last) - grid.rowAt(0) + 1;
    ASSERT_GT(drawn, 1);
    // Grabbing renders the widget at once, so the hook has run by the time the counters are
    // checked.
    grid.grab();
    // The wrapper captures locals of this test by reference, so it must be removed before they go
    // out of scope and the grid paints again.
    grid.SetCellParamsHandler(bound);
    EXPECT_GE(calls, drawn);
    EXPECT_EQ(static_cast<int>(rowsRead.size()), drawn);  // each row read as it was drawn
    EXPECT_EQ(Dm().SatelliteTable.RecNo(), recNo);
}

// ---------------------------------------------------------------- sorting

std::vector<int> Numbers(const std::vector<std::string>& texts)
{
    // Order is checked on numbers because as text "10" would sort before "9". std::stoi throws on
    // text that does not start with a number, so this suits numeric fields alone.
    std::vector<int> out;
    for (const std::string& t : texts) out.push_back(std::stoi(t));
    return out;
}

TEST_F(ViewTest, ThreeClicksOnATitleSortUpThenDownThenGiveTheRowOrderBack)
{
    DBGrid& grid = *W().TpDBGrid;
    MemTable& tr = Dm().TrTable;
    // The codes identify the records, so this list serves as a fingerprint of the unsorted order
    // and is compared again after the third click.
    const std::vector<std::string> rowOrder = ViewValues(tr, "Code");
    GridColumn* freq = grid.ColumnByField("Freq");

    ClickTitle(grid, "Freq");
    EXPECT_EQ(freq->GetSortMarker(), smUpEh);
    EXPECT_EQ(tr.SortFields(), "Freq");
    EXPECT_FALSE(tr.SortDescending());
    std::vector<int> f = Numbers(ViewValues(tr, "Freq"));
    EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
    // Relies on the generated frequencies not being in ascending order already. Otherwise a sort
    // that did nothing would go unnoticed.
    EXPECT_NE(ViewValues(tr, "Code"), rowOrder);
    // The grid shows the sorted order.
    EXPECT_EQ(CellText(grid, 0, "Freq").toInt(), f.front());

    ClickTitle(grid, "Freq");
    EXPECT_EQ(freq->GetSortMarker(), smDownEh);
    EXPECT_TRUE(tr.SortDescending());
    f = Numbers(ViewValues(tr, "Freq"));
    // Ascending when walked backwards means descending, and equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(f.rbegin(), f.rend()));

    ClickTitle(grid, "Freq");
    EXPECT_EQ(freq->GetSortMarker(), smNoneEh);
    EXPECT_EQ(tr.SortFields(), "");
    EXPECT_TRUE(tr.SortDescending());  // the third click leaves the direction
    EXPECT_EQ(ViewValues(tr, "Code"), rowOrder);
    EXPECT_TRUE(grid.SortMarkedColumns().empty());
}

TEST_F(ViewTest, SeveralMarkedColumnsShareOneDirectionInTheOrderTheyWereMarked)
{
    DBGrid& grid = *W().SatDBGrid;
    MemTable& sats = Dm().SatelliteTable;
    GridColumn* name = grid.ColumnByField("Name");
    GridColumn* n = grid.ColumnByField("N");

    ClickTitle(grid, "Name");
    ClickTitle(grid, "N");
    EXPECT_EQ(sats.SortFields(), "Name;N");
    EXPECT_FALSE(sats.SortDescending());
    EXPECT_EQ(name->GetSortMarker(), smUpEh);
    EXPECT_EQ(n->GetSortMarker(), smUpEh);

    // The direction belongs to the table, not to a column, so a second click on Name turns N's
    // marker down as well and leaves the field order alone.
    ClickTitle(grid, "Name");
    EXPECT_EQ(sats.SortFields(), "Name;N");
    EXPECT_TRUE(sats.SortDescending());
    EXPECT_EQ(name->GetSortMarker(), smDownEh);
    EXPECT_EQ(n->GetSortMarker(), smDownEh);

    // The third click takes Name out of the sort, and N goes on alone with the descending
    // direction it shared.
    ClickTitle(grid, "Name");
    EXPECT_EQ(sats.SortFields(), "N");
    EXPECT_TRUE(sats.SortDescending());
    EXPECT_EQ(name->GetSortMarker(), smNoneEh);
    EXPECT_EQ(n->GetSortMarker(), smDownEh);
    const std::vector<int> numbers = Numbers(ViewValues(sats, "N"));
    EXPECT_TRUE(std::is_sorted(numbers.rbegin(), numbers.rend()));
}

TEST_F(ViewTest, ALookupColumnSortsByItsKeyAndTheSortBelongsToTheTable)
{
    ClickTitle(*W().TpDBGrid, "Polar_Lookup");
    EXPECT_EQ(Dm().TrTable.SortFields(), "Polar");

    // Both channel grids show ServiceTable: a click in one sorts both and marks only its own title.
    ClickTitle(*W().SVC_TVGridEh, "SvcId");
    EXPECT_EQ(Dm().ServiceTable.SortFields(), "SvcId");
    EXPECT_EQ(W().SVC_TVGridEh->ColumnByField("SvcId")->GetSortMarker(), smUpEh);
    EXPECT_EQ(W().SVC_Rd_Grid->ColumnByField("SvcId")->GetSortMarker(), smNoneEh);
    ClickTab(*W().PageControl1, 1);
    // The tab change replaced the filter, yet the sort set from the TV grid still orders the radio
    // rows.
    const std::vector<int> ids = Numbers(ViewValues(Dm().ServiceTable, "SvcId"));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(CellText(*W().SVC_Rd_Grid, 0, "SvcId").toInt(), ids.front());
}

TEST_F(ViewTest, ASortedSaveWritesTheSortedOrderNumberedInIt)
{
    ClickTitle(*W().SVC_TVGridEh, "Name");
    ClickTitle(*W().SVC_TVGridEh, "Name");  // descending, so the order differs from the file's
    ASSERT_EQ(Dm().ServiceTable.Filter(), "TypCh=1");
    // Captured before saving, as the order the file is expected to have.
    const std::vector<std::string> shown = ViewValues(Dm().ServiceTable, "Name");
    ASSERT_EQ(static_cast<int>(shown.size()), spec.tvServices);

    W().SaveItem->trigger();
    ASSERT_TRUE(messages.entries.empty());
    std::vector<std::string> names;
    std::vector<int> numbers;
    WithCodec([&](fdutest::Codec& c) {
        c.Open(path);
        // The file is read back into separate tables, and narrowing them to TV channels makes the
        // names comparable with the list taken from the window.
        c.dm.ServiceTable.SetFilter("TypCh=1");
        names = ViewValues(c.dm.ServiceTable, "Name");
        numbers = Numbers(ViewValues(c.dm.ServiceTable, "N"));
        return 0;
    });
    EXPECT_EQ(names, shown);
    std::vector<int> expected(numbers.size());
    // Numbers are expected to run from 1 without gaps in the sorted order, so the 80 TV channels
    // carry 1 to 80.
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(numbers, expected);
}

}  // namespace
