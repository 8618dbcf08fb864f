// The window's grids as the user sees and drives them: highlighting on painted pixels, typed text
// searching instead of overwriting, names whose control bytes are kept but not drawn.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

#include <functional>

#include "app/support_app.h"
#include "platform/qt/support_paint.h"
#include "platform/qt/text_codec_qt.h"

namespace {

using namespace apptest;
using painttest::PaintedBackground;

class GridsTest : public AppTest {
protected:
    void SetUp() override
    {
        spec.satellites = 12;
        spec.transponders = 80;
        spec.tvServices = 200;
        spec.radioServices = 30;
        path = Document(spec);
        p = Start({path});
        ASSERT_TRUE(p->w.PageControl1->isEnabled());
    }

    TfrmMain& W() { return p->w; }
    TDM_Q4n& Dm() { return p->dm; }

    // Writes a field of a view row through the table, leaving the first row current.
    static void SetField(MemTable& table, int row, const char* field, const std::string& value)
    {
        table.GotoRow(table.ViewRow(row));
        table.Edit();
        table.FieldByName(field).SetAsString(value);
        table.Post();
        table.First();
    }
    static int Col(DBGrid& grid, const char* field) { return grid.ColumnByField(field)->Index(); }
    // Typed text of any script, one key press and release per character.
    static void Type(QWidget& widget, const QString& text)
    {
        for (QChar c : text) {
            const int key = c.toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&widget, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&widget, &release);
        }
    }

    DocumentSpec spec;
    std::string path;
    std::unique_ptr<Program> p;
};

// ---------------------------------------------------------------- highlighting, painted

TEST_F(GridsTest, ChannelsWithACardSharingIdAndTheTimersEndTimeArePaintedInTheirColours)
{
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    const QColor white(Qt::white);
    ASSERT_NE(tip, white);
    MemTable& svc = Dm().ServiceTable;
    struct Case {
        int row;
        const char* id;
        bool highlighted;
    };
    const Case cases[] = {{1, "00000B00", true}, {2, "00000000", false}, {3, "", false}, {4, "80000000", false}};
    for (const Case& c : cases) SetField(svc, c.row, "csCaSysId", c.id);
    Settle();
    DBGrid& tv = *W().SVC_TVGridEh;
    for (const Case& c : cases)
        for (const char* field : {"Name", "SvcId", "CaSystem"})
            EXPECT_EQ(PaintedBackground(tv, c.row, Col(tv, field)), c.highlighted ? tip : white) << c.id << " " << field;

    // The end-time column of the timers has the light 3-D colour; its neighbours the grid's.
    ClickTab(*W().PageControl1, 3);
    DBGrid& timers = *W().DBGridEh1;
    const QColor light(timers.palette().color(QPalette::Midlight).rgb());
    const QColor base(timers.palette().color(QPalette::Base).rgb());
    ASSERT_NE(light, base);
    ASSERT_GT(timers.model()->rowCount(), 2);
    for (int row : {1, 2}) {
        EXPECT_EQ(PaintedBackground(timers, row, Col(timers, "ETime")), light) << row;
        EXPECT_EQ(PaintedBackground(timers, row, Col(timers, "STime")), base) << row;
    }
}

// ---------------------------------------------------------------- incremental search

TEST_F(GridsTest, TypingInTheSatelliteGridFindsASatelliteAndOverwritesNothing)
{
    MemTable& sat = Dm().SatelliteTable;
    SetField(sat, 5, "Name", "Hz 13.0E");
    W().FilterItem->trigger();  // the transponders follow the satellite found
    Settle();
    const std::vector<std::string> names = ViewValues(sat, "Name");
    DBGrid& grid = *W().SatDBGrid;
    ClickRow(grid, 0);
    grid.setCurrentIndex(grid.model()->index(0, Col(grid, "Name")));
    QTest::keyClicks(&grid, "Hz");
    Settle();
    EXPECT_EQ(sat.FieldByName("Name").AsString(), "Hz 13.0E");
    EXPECT_EQ(sat.State(), TableState::Browse);
    EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + sat.FieldByName("Code").AsString());
    ClickRow(grid, 2);  // a click elsewhere keeps every name as it was
    EXPECT_EQ(ViewValues(sat, "Name"), names);
}

TEST_F(GridsTest, TheFiveSearchingGridsFindTypedTextInTheCurrentColumn)
{
    struct Case {
        const char* grid;
        int tab;  // -1: a panel
        const char* field;
    };
    const Case cases[] = {{"SatDBGrid", -1, "Name"},   {"TpDBGrid", -1, "Freq"},   {"SVC_TVGridEh", 0, "Name"},
                          {"SVC_Rd_Grid", 1, "Name"},  {"DBGridEh6", 2, "Name"}};
    for (const Case& c : cases) {
        if (c.tab >= 0) ClickTab(*W().PageControl1, c.tab);
        auto* grid = W().findChild<DBGrid*>(QString::fromLatin1(c.grid));
        ASSERT_NE(grid, nullptr) << c.grid;
        MemTable& table = *grid->DataSet();
        const int rows = grid->model()->rowCount();
        ASSERT_GT(rows, 4) << c.grid;
        const std::vector<std::string> before = ViewValues(table, c.field);
        // The search goes on from the row after the current one and wraps.
        const QString typed = CellText(*grid, rows - 2, c.field).left(3);
        int expected = -1;
        for (int k = 1; k <= rows && expected < 0; ++k)
            if (CellText(*grid, k % rows, c.field).startsWith(typed, Qt::CaseInsensitive)) expected = k % rows;
        ClickRow(*grid, 0);
        grid->setCurrentIndex(grid->model()->index(0, Col(*grid, c.field)));
        QTest::qWait(QApplication::keyboardInputInterval() + 20);
        Type(*grid, typed);
        Settle();
        EXPECT_EQ(grid->Model()->CurrentRow(), expected) << c.grid << " " << typed.toStdString();
        EXPECT_EQ(table.State(), TableState::Browse) << c.grid;
        EXPECT_EQ(ViewValues(table, c.field), before) << c.grid;
    }
}

// ---------------------------------------------------------------- control bytes

TEST_F(GridsTest, ANamesCodePageByteIsNotDrawnAnywhereAndSurvivesAnEditAndASave)
{
    MemTable& sat = Dm().SatelliteTable;
    const std::vector<std::string> names = ViewValues(sat, "Name");
    ASSERT_GT(names.size(), 3u);
    const std::string raw = names[3];  // the generator gives this satellite a code-page byte
    ASSERT_TRUE(!raw.empty() && static_cast<unsigned char>(raw[0]) < 0x20 && static_cast<unsigned char>(raw[1]) >= 0x20);
    const QString drawn = Cp1251ToQString(raw.substr(1));
    auto noControl = [](const QString& s) {
        return std::none_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20; });
    };
    EXPECT_EQ(CellText(*W().SatDBGrid, 3, "Name"), drawn);

    // The name as other grids and the Filter label show it.
    W().FilterItem->trigger();
    ClickRow(*W().SatDBGrid, 3);
    EXPECT_EQ(W().TBXItem22->Caption(), drawn);
    if (W().TpDBGrid->model()->rowCount() > 0) {
        EXPECT_EQ(CellText(*W().TpDBGrid, 0, "SatName"), drawn);
    }
    const std::vector<std::string> groups = ViewValues(Dm().GroupFavTable, "Name");
    ASSERT_TRUE(std::any_of(groups.begin(), groups.end(), [](const std::string& g) { return LeadingControlBytes(g) > 0; }));
    for (int g = 0; g < static_cast<int>(groups.size()); ++g)
        EXPECT_TRUE(noControl(CellText(*W().DBGridEh6, g, "Name"))) << g;
    // The add-to-group submenu names the groups as the grid does.
    W().TBXSubmenuItem2->DoPopup();
    ASSERT_EQ(W().TBXSubmenuItem2->Count(), static_cast<int>(groups.size()));
    for (int g = 0; g < W().TBXSubmenuItem2->Count(); ++g)
        EXPECT_TRUE(noControl(W().TBXSubmenuItem2->Item(g)->Caption())) << g;

    // Edited in the grid: the byte stays in front of the new name and is written.
    DBGrid& grid = *W().SatDBGrid;
    grid.setCurrentIndex(grid.model()->index(3, Col(grid, "Name")));
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), drawn);
    editor->selectAll();
    QTest::keyClicks(editor, "Hotbird 13.0E");
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    ClickRow(grid, 1);
    EXPECT_EQ(ViewValues(sat, "Name")[3], raw.substr(0, 1) + "Hotbird 13.0E");
    W().SaveItem->trigger();
    int found = 0;
    for (const std::string& row : CodecDump(path))
        if (row.find("|Name=" + raw.substr(0, 1) + "Hotbird 13.0E|") != std::string::npos) ++found;
    EXPECT_EQ(found, 1);
}

// ---------------------------------------------------------------- readable at the designed size

// The shown width of a column's section.
int Section(DBGrid& grid, const char* field) { return grid.horizontalHeader()->sectionSize(grid.ColumnByField(field)->Index()); }
// The room for text in a column: its section less the style's margins.
int TextRoom(DBGrid& grid, const char* field) { return Section(grid, field) - 6; }

TEST_F(GridsTest, AtTheDesignedSizeTheColumnsShowTheirTitlesAndValues)
{
    DocumentSpec large;
    large.satellites = 250;
    large.transponders = 400;
    const std::string file = Document(large, "large.fdu");
    p.reset();
    p = Start({file});
    ASSERT_EQ(W().size(), QSize(1071, 471));

    // The satellites fit their panel: no sideways scrolling.
    DBGrid& sat = *W().SatDBGrid;
    int total = 0;
    for (int i = 0; i < sat.ColumnCount(); ++i) total += sat.horizontalHeader()->sectionSize(i);
    EXPECT_LE(total, sat.viewport()->width());
    EXPECT_FALSE(sat.horizontalScrollBar()->isVisible());

    // Every column's title shows whole, in every grid; wrapped timer titles by their longest word.
    for (DBGrid* grid : W().findChildren<DBGrid*>()) {
        const QFontMetrics fm(grid->horizontalHeader()->font());
        for (int i = 0; i < grid->ColumnCount(); ++i) {
            const QString title = grid->Column(i)->Title();
            int need = fm.horizontalAdvance(title);
            if (grid->Options().multiTitle) {
                need = 0;
                for (const QString& word : title.split(QLatin1Char(' '))) need = std::max(need, fm.horizontalAdvance(word));
            }
            EXPECT_GE(grid->horizontalHeader()->sectionSize(i), need)
                << grid->objectName().toStdString() << " " << title.toStdString();
        }
    }

    // The transponders' numbers show whole, also in bold (used transponders).
    DBGrid& tp = *W().TpDBGrid;
    QFont bold = tp.font();
    bold.setBold(true);
    const QFontMetrics fb(bold);
    for (int row = 0; row < 10; ++row)
        for (const char* field : {"N", "Freq", "Sr", "TsId"})
            EXPECT_LE(fb.horizontalAdvance(CellText(tp, row, field)), TextRoom(tp, field)) << field << " " << row;

    // The channel tab's card-sharing edits are on their toolbar, and all five tabs on the tab bar.
    for (QWidget* edit : {static_cast<QWidget*>(W().DBEditEh1), static_cast<QWidget*>(W().DBEditEh2)}) {
        EXPECT_TRUE(edit->isVisible()) << edit->objectName().toStdString();
        EXPECT_LE(edit->geometry().right(), W().TBXToolbar8->contentsRect().right());
    }
    QTabBar* tabs = W().PageControl1->tabBar();
    EXPECT_LE(tabs->tabRect(4).right(), tabs->width());
    EXPECT_GE(tabs->tabRect(0).left(), 0);
}

TEST_F(GridsTest, EveryToolbarButtonIsDrawnInTheWindowsFont)
{
    // The favourites' page buttons too: the style of their tabs stays on the tabs.
    const QFont font = W().font();
    for (QToolBar* bar : W().findChildren<QToolBar*>())
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            if (button->text().isEmpty() || !bar->actions().contains(button->defaultAction())) continue;
            EXPECT_EQ(button->font().family(), font.family()) << bar->objectName().toStdString();
            EXPECT_EQ(button->font().pointSizeF(), font.pointSizeF())
                << bar->objectName().toStdString() << " " << button->text().toStdString();
        }
}

TEST_F(GridsTest, ALongSatelliteNameStaysOnTheTransponderToolbarCut)
{
    MemTable& sat = Dm().SatelliteTable;
    const std::string name = "Eutelsat Hot Bird 13B 13C 13E 13";  // 32 characters
    SetField(sat, 1, "Name", name);
    W().FilterItem->trigger();
    ClickRow(*W().SatDBGrid, 1);
    EXPECT_EQ(W().TBXItem22->Caption(), QString::fromStdString(name));
    auto* button = qobject_cast<QToolButton*>(W().TBXToolbar10->widgetForAction(W().TBXItem22));
    ASSERT_NE(button, nullptr);
    Settle();
    EXPECT_TRUE(button->isVisible());
    EXPECT_LE(button->geometry().right(), W().TBXToolbar10->contentsRect().right());
    EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
    EXPECT_EQ(button->toolTip(), QString::fromStdString(name));

    // A short name shows whole; a wider panel shows more of a long one.
    SetField(sat, 2, "Name", "Amos 4.0W");
    ClickRow(*W().SatDBGrid, 2);
    EXPECT_EQ(button->text(), QStringLiteral("Amos 4.0W"));
}

// ---------------------------------------------------------------- favourites clipboard

TEST_F(GridsTest, TheFavouritesGridsCopyCutDeleteAndPasteThroughTheTableAndLeaveTheCountersAlone)
{
    ClickTab(*W().PageControl1, 2);
    DBGrid& groups = *W().DBGridEh6;
    DBGrid& fav = *W().DBGridEh9;
    // The group with the most TV favourites.
    int groupRow = -1, most = 0;
    for (int g = 0; g < groups.model()->rowCount(); ++g) {
        ClickRow(groups, g);
        if (fav.model()->rowCount() > most) {
            most = fav.model()->rowCount();
            groupRow = g;
        }
    }
    ASSERT_GE(most, 5);
    ClickRow(groups, groupRow);
    const int bit = Dm().GroupFavTableN->AsInteger() - 1;
    MemTable& favs = Dm().FavTable;
    const int rows = fav.model()->rowCount();

    // Select all and copy: every favourite, its cells as the grid shows them.
    ClickRow(fav, 0);
    QTest::keyClick(&fav, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&fav, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), rows);
    for (int r = 0; r < rows; ++r)
        EXPECT_EQ(lines[r], CellText(fav, r, "N") + "\t" + CellText(fav, r, "SeviceName") + "\t" + CellText(fav, r, "SatName"));

    // Ctrl+Del stays the delete-favourite command of the popup menu (which lowers the counter).
    int commandRuns = 0;
    QObject::connect(W().TBXItem6, &QAction::triggered, [&] { ++commandRuns; });
    ClickRow(fav, 0);
    QTest::keyClick(&fav, Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(commandRuns, 1);
    EXPECT_EQ(fav.model()->rowCount(), rows - 1);
    // From here on the counters stay as they are.
    const auto counters = W().FduFile.FavCounters;

    // Del removes the selected favourites through the table: their services lose the group's bit.
    const int before = fav.model()->rowCount();
    const std::vector<std::string> services = ViewValues(favs, "Service_Code");
    ClickRow(fav, 0);
    fav.selectionModel()->select(fav.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&fav, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(fav.model()->rowCount(), before - 2);
    EXPECT_TRUE(messages.entries.empty());
    MemTable& svc = Dm().ServiceTable;
    for (int k = 0; k < 2; ++k) {
        svc.SetFilter("");
        ASSERT_TRUE(svc.Locate("Code", std::stoi(services[static_cast<size_t>(k)])));
        EXPECT_EQ(Dm().ServiceTableFavIdx->AsInteger() & (1 << bit), 0) << services[static_cast<size_t>(k)];
    }
    ClickTab(*W().PageControl1, 0);
    ClickTab(*W().PageControl1, 2);
    ClickRow(groups, groupRow);

    // Cut: the selected cell copied, then its row gone.
    ClickRow(fav, 0);
    const QString first = CellText(fav, 0, "N");
    QTest::keyClick(&fav, Qt::Key_X, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(QApplication::clipboard()->text(), first);
    EXPECT_EQ(fav.model()->rowCount(), before - 3);

    // Paste writes the editable number column from the current row down, appending past the
    // last row; the new favourite's links come from its insert rule.
    const int left = fav.model()->rowCount();
    ClickRow(fav, left - 1);
    QApplication::clipboard()->setText("77\tignored\tignored\n78\n");
    QTest::keyClick(&fav, Qt::Key_V, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(messages.entries.empty());
    ASSERT_EQ(fav.model()->rowCount(), left + 1);
    EXPECT_EQ(CellText(fav, left - 1, "N"), "77");
    EXPECT_EQ(CellText(fav, left, "N"), "78");
    EXPECT_EQ(favs.State(), TableState::Browse);
    favs.GotoRow(favs.ViewRow(left));
    EXPECT_EQ(Dm().FavTableGroupFav_Code->AsString(), Dm().GroupFavTableCode->AsString());
    EXPECT_EQ(W().FduFile.FavCounters, counters);
}

}  // namespace
