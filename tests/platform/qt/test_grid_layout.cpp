// Column layouts of a grid in a settings file: keys, the seven integers, erase-then-write, and a
// restore that takes back only positions and widths.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/data_source.h"
#include "platform/ini_file.h"
#include "platform/mem_table.h"
#include "platform/qt/grid_layout.h"
#include "platform/qt/grid_view.h"
#include "platform/value.h"

namespace {

// Fixture for the layout tests. Two of the five fields are not visible, so a grid that is given no
// columns of its own shows N, Name and USALS at positions 0, 1 and 2. The tests count on that
// starting order.
class GridLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.AddField({.name = "Code", .type = FieldType::AutoInc, .visible = false});
        table.AddField({.name = "N", .type = FieldType::Integer, .width = 6});
        table.AddField({.name = "Name", .type = FieldType::String, .size = 32, .width = 27});
        table.AddField({.name = "USALS", .type = FieldType::Float, .width = 10});
        table.AddField({.name = "Sr", .type = FieldType::Integer, .width = 4, .visible = false});
        table.Open();
        table.Append();
        table.FieldByName("Name").SetAsString("Astra");
        table.Post();
        // A fatal failure here ends SetUp and gtest then skips the test body, so no test runs with
        // a null ini. The file can only be opened at this point because its path depends on the
        // temporary directory.
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(QDir(dir.path()).filePath("Tivano.ini").toStdString());
    }

    // Returns a grid already attached to the table, so ColumnByField finds the columns at once.
    // Called twice in one test, it gives a second grid that shares nothing with the first except
    // the table and the ini file.
    std::unique_ptr<DBGrid> MakeGrid()
    {
        auto g = std::make_unique<DBGrid>();
        // The object name is the prefix of the keys: column N is stored as "SatDBGrid.N". A grid
        // with another name would not find these entries.
        g->setObjectName("SatDBGrid");
        g->SetDataSource(&source);
        g->resize(400, 200);
        return g;
    }

    // Order matters: source holds a pointer to table, so table is declared first and destroyed
    // last. Grids are locals of the tests and are gone before either of them.
    MemTable table{"SatelliteTable"};
    DataSource source{"SatelliteTable_DataSource", &table};
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
};

// The expected strings show the order of the integers: position, width, rank among the sorted
// columns (0 for none), visible, and sort marker (0 none, 1 smDownEh, 2 smUpEh), followed by 7 and
// 0 for each column here.
TEST_F(GridLayoutTest, WriteErasesTheSectionAndWritesSevenIntegersPerColumn)
{
    // A leftover key of the same grid, which the save must remove, and a key in another section,
    // which it must leave alone.
    ini->WriteString("Sat", "SatDBGrid.Gone", "0,1,0,1,0,7,0");
    ini->WriteString("Other", "Key", "kept");
    auto grid = MakeGrid();
    GridColumn* n = grid->ColumnByField("N");
    GridColumn* name = grid->ColumnByField("Name");
    GridColumn* usals = grid->ColumnByField("USALS");
    grid->MoveColumn(*name, 0);
    grid->SetColumnWidth(*name, 140);
    // The order of these two calls sets the sort ranks: USALS is marked first and gets rank 1, N
    // is marked second and gets rank 2, whatever their positions are.
    grid->SetSortMarker(*usals, smDownEh);
    grid->SetSortMarker(*n, smUpEh);
    // Hiding a column does not drop it from the file: its key is still written, with 0 as the
    // fourth integer.
    grid->SetColumnVisible(*usals, false);

    SaveColumnsLayout(*grid, *ini, "Sat");
    // Keys in shown order: Name, N, USALS.
    EXPECT_EQ(ini->ReadSection("Sat"), (std::vector<std::string>{"SatDBGrid.Name", "SatDBGrid.N", "SatDBGrid.USALS"}));
    EXPECT_EQ(ini->ReadString("Sat", "SatDBGrid.Name", ""), "0,140,0,1,0,7,0");
    // N was pushed from position 0 to 1 when Name moved to the front. Its width was never set, so
    // the expected text takes whatever the grid reports.
    EXPECT_EQ(ini->ReadString("Sat", "SatDBGrid.N", ""), "1," + std::to_string(grid->ColumnWidth(*n)) + ",2,1,2,7,0");
    EXPECT_EQ(ini->ReadString("Sat", "SatDBGrid.USALS", ""), "2," + std::to_string(grid->ColumnWidth(*usals)) + ",1,0,1,7,0");
    EXPECT_FALSE(ini->ValueExists("Sat", "SatDBGrid.Gone"));
    EXPECT_EQ(ini->ReadString("Other", "Key", ""), "kept");
}

// The first grid lives in its own block and is destroyed before the second is made, so the ini
// file is the only way the layout can travel between them.
TEST_F(GridLayoutTest, RestoreTakesBackPositionAndWidthOnly)
{
    {
        auto grid = MakeGrid();
        GridColumn* usals = grid->ColumnByField("USALS");
        // The order becomes USALS, N, Name, which differs from the default for all three columns,
        // so a restore that did nothing would fail the position checks below.
        grid->MoveColumn(*usals, 0);
        grid->SetColumnWidth(*usals, 77);
        grid->SetColumnWidth(*grid->ColumnByField("N"), 33);
        grid->SetSortMarker(*usals, smUpEh);
        SaveColumnsLayout(*grid, *ini, "Sat");
    }
    // Hidden in the file: visibility is not taken back either.
    ini->WriteString("Sat", "SatDBGrid.N", "1,33,2,0,1,7,0");

    auto grid = MakeGrid();
    GridColumn* n = grid->ColumnByField("N");
    GridColumn* name = grid->ColumnByField("Name");
    GridColumn* usals = grid->ColumnByField("USALS");
    // Read before the restore. Name was saved at its default width, so the restored width must
    // equal that of a fresh grid.
    const int nameWidth = grid->ColumnWidth(*name);
    RestoreColumnsLayout(*grid, *ini, "Sat");
    EXPECT_EQ(grid->ColumnPosition(*usals), 0);
    EXPECT_EQ(grid->ColumnPosition(*n), 1);
    EXPECT_EQ(grid->ColumnPosition(*name), 2);
    EXPECT_EQ(grid->ColumnWidth(*usals), 77);
    EXPECT_EQ(grid->ColumnWidth(*n), 33);
    EXPECT_EQ(grid->ColumnWidth(*name), nameWidth);
    // The file holds a marker for both USALS and N, yet the restored grid must have no sorted
    // column at all.
    EXPECT_EQ(usals->GetSortMarker(), smNoneEh);
    EXPECT_TRUE(grid->SortMarkedColumns().empty());
    EXPECT_FALSE(grid->isColumnHidden(n->Index()));
}

// Only USALS has a key under this grid's name. Its stored position 2 is where it already stands,
// so the single visible change is its width, 90.
TEST_F(GridLayoutTest, AColumnWithoutAKeyKeepsItsPlaceAndWidth)
{
    auto grid = MakeGrid();
    GridColumn* n = grid->ColumnByField("N");
    GridColumn* name = grid->ColumnByField("Name");
    GridColumn* usals = grid->ColumnByField("USALS");
    const int nWidth = grid->ColumnWidth(*n);
    ini->WriteString("Sat", "SatDBGrid.USALS", "2,90,0,1,0,7,0");
    // Same section and same field, but another grid's prefix. If the prefix were ignored, N would
    // go to position 2 with width 10.
    ini->WriteString("Sat", "OtherGrid.N", "2,10,0,1,0,7,0");
    RestoreColumnsLayout(*grid, *ini, "Sat");
    EXPECT_EQ(grid->ColumnPosition(*n), 0);
    EXPECT_EQ(grid->ColumnPosition(*name), 1);
    EXPECT_EQ(grid->ColumnPosition(*usals), 2);
    EXPECT_EQ(grid->ColumnWidth(*usals), 90);
    EXPECT_EQ(grid->ColumnWidth(*n), nWidth);
}

// The stored positions are 0, 2 and 1 for Name, N and USALS, so the order must come from the first
// integer and not from the order of the keys in the file.
TEST_F(GridLayoutTest, RestoredLayoutSurvivesDetachAndReattach)
{
    ini->WriteString("Sat", "SatDBGrid.Name", "0,150,0,1,0,7,0");
    ini->WriteString("Sat", "SatDBGrid.N", "2,40,0,1,0,7,0");
    ini->WriteString("Sat", "SatDBGrid.USALS", "1,60,0,1,0,7,0");
    auto grid = MakeGrid();
    RestoreColumnsLayout(*grid, *ini, "Sat");
    // The dataset is taken from the source before the table closes and given back only once it is
    // open again. The layout must outlast the time in which the grid has no dataset.
    source.SetDataSet(nullptr);
    table.Close();
    table.Open();
    source.SetDataSet(&table);
    EXPECT_EQ(grid->ColumnAtPosition(0)->fieldName, "Name");
    EXPECT_EQ(grid->ColumnAtPosition(1)->fieldName, "USALS");
    EXPECT_EQ(grid->ColumnAtPosition(2)->fieldName, "N");
    EXPECT_EQ(grid->ColumnWidth(*grid->ColumnByField("Name")), 150);
}

TEST_F(GridLayoutTest, DefaultWidthsComeFromTheFieldsDisplayWidthOnceTheTableIsThere)
{
    DBGrid grid;
    // Columns are set before the data source, when no field is known yet. USALS brings its own
    // width of 55, which must win over the field's display width. Sr is listed explicitly although
    // its field is not visible.
    std::vector<GridColumn> columns{GridColumn("N"), GridColumn("Name"), GridColumn("USALS", 55), GridColumn("Sr")};
    grid.SetColumns(columns);
    grid.SetDataSource(&source);
    // The text area of a cell: the width less the style's margins on both sides and the grid line.
    auto textRoom = [&](const char* field) { return grid.ColumnWidth(*grid.ColumnByField(field)) - 7; };
    const QFontMetricsF fm(grid.font());
    // Display width 27 must hold 27 digits but stay below 29, so the column is neither too narrow
    // nor padded by two or more characters.
    EXPECT_GE(textRoom("Name"), fm.horizontalAdvance(QString(27, QLatin1Char('0'))));
    EXPECT_LT(textRoom("Name"), fm.horizontalAdvance(QString(29, QLatin1Char('0'))));
    EXPECT_GE(textRoom("N"), fm.horizontalAdvance(QString(6, QLatin1Char('0'))));
    EXPECT_EQ(grid.ColumnWidth(*grid.ColumnByField("USALS")), 55);
    // A number of four display characters has room for five bold digits, as a 16-bit value needs.
    QFont bold = grid.font();
    bold.setBold(true);
    EXPECT_GE(textRoom("Sr"), QFontMetricsF(bold).horizontalAdvance(QStringLiteral("45000")));
}

// A column has two widths: its own, which ColumnWidth reports and the file stores, and the header
// section's, which may be larger so that the title fits.
TEST_F(GridLayoutTest, AColumnIsShownWideEnoughForItsTitleAndKeepsItsOwnWidthForTheFile)
{
    auto grid = MakeGrid();
    table.FieldByName("USALS").SetDisplayLabel("USALS longitude");
    GridColumn* usals = grid->ColumnByField("USALS");
    ini->WriteString("Sat", "SatDBGrid.USALS", "2,12,0,1,0,7,0");
    RestoreColumnsLayout(*grid, *ini, "Sat");
    const int titleWidth = QFontMetrics(grid->horizontalHeader()->font()).horizontalAdvance(QStringLiteral("USALS longitude"));
    EXPECT_GE(grid->horizontalHeader()->sectionSize(usals->Index()), titleWidth);
    EXPECT_EQ(grid->ColumnWidth(*usals), 12);  // the stored width, in the file's units, goes back as it came
    // Saving must write 12 and not the widened section. Otherwise a load followed by a save would
    // change the file without the user touching the column.
    SaveColumnsLayout(*grid, *ini, "Sat");
    EXPECT_EQ(ini->ReadString("Sat", "SatDBGrid.USALS", ""), "2,12,0,1,0,7,0");

    // A width the user drags is the column's own, also below the title's.
    grid->horizontalHeader()->resizeSection(usals->Index(), 30);
    EXPECT_EQ(grid->ColumnWidth(*usals), 30);
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(usals->Index()), 30);
}

// With multiTitle a title may break between words, so the section needs room only for the longest
// word, while the column's own width stays at 20.
TEST_F(GridLayoutTest, WrappedTitlesNeedTheirLongestWordAndMakeTheTitleRowTaller)
{
    DBGrid grid;
    GridOptions o;
    o.multiTitle = true;
    grid.SetOptions(o);
    table.FieldByName("Name").SetDisplayLabel("Время начала");
    std::vector<GridColumn> columns{GridColumn("N", 30), GridColumn("Name", 20)};
    grid.SetColumns(columns);
    grid.SetDataSource(&source);
    const QFontMetrics fm(grid.horizontalHeader()->font());
    // The section width is bounded from both sides: at least "начала", less than the whole title,
    // which proves that the title really is wrapped.
    const int section = grid.horizontalHeader()->sectionSize(grid.ColumnByField("Name")->Index());
    EXPECT_GE(section, fm.horizontalAdvance(QString::fromUtf8("начала")));
    EXPECT_LT(section, fm.horizontalAdvance(QString::fromUtf8("Время начала")));
    EXPECT_EQ(grid.ColumnWidth(*grid.ColumnByField("Name")), 20);
    EXPECT_GE(grid.horizontalHeader()->sizeHint().height(), 2 * fm.lineSpacing());

    // The title row follows each change of the column's width or title, back and forth.
    GridColumn* name = grid.ColumnByField("Name");
    // Integer division turns the row height into a rough line count. It includes the header's
    // margins, so the checks compare counts with each other instead of expecting exactly 1 or 2.
    const auto lines = [&] { return grid.horizontalHeader()->sizeHint().height() / fm.lineSpacing(); };
    const int wrapped = lines();
    // The extra 40 pixels leave room for the margins beside the text; the bare text width might
    // still wrap.
    grid.SetColumnWidth(*name, fm.horizontalAdvance(QString::fromUtf8("Время начала")) + 40);
    EXPECT_LT(lines(), wrapped) << "wide enough for one line";
    grid.SetColumnWidth(*name, 20);
    EXPECT_EQ(lines(), wrapped) << "narrow again";
    // A single word has no place to break, so the row shrinks although the column remains at width
    // 20.
    grid.Model()->SetColumnTitle(*name, "Начало");
    EXPECT_LT(lines(), wrapped) << "a title of one word";
    grid.Model()->SetColumnTitle(*name, "Время начала");
    EXPECT_EQ(lines(), wrapped) << "the two words again";

    // Unwrapped, the same title keeps one line and its column shows it whole.
    DBGrid plain;
    plain.SetColumns(columns);
    plain.SetDataSource(&source);
    EXPECT_GE(plain.horizontalHeader()->sectionSize(plain.ColumnByField("Name")->Index()),
              fm.horizontalAdvance(QString::fromUtf8("Время начала")));
    EXPECT_LT(plain.horizontalHeader()->sizeHint().height(), 2 * fm.lineSpacing());
}

// Here the grid is on screen and the header's real height is tested, not only the height it asks
// for.
TEST_F(GridLayoutTest, AShownGridLaysItsWrappedTitleRowOutAfterEveryChangeOfWidths)
{
    DBGrid grid;
    GridOptions o;
    o.multiTitle = true;
    grid.SetOptions(o);
    grid.resize(400, 200);
    grid.show();
    table.FieldByName("Name").SetDisplayLabel("Name of the satellite");
    grid.SetColumns({GridColumn("N", 30), GridColumn("Name", 20)});
    QHeaderView* header = grid.horizontalHeader();
    GridColumn* name = grid.ColumnByField("Name");
    const QFontMetrics fm(header->font());
    const int oneLine = fm.lineSpacing() + fm.height();  // more than one line, less than two
    // Each change is laid out at once, before any event runs: the title row's height in the view.
    struct Step {
        // One change and the result expected right after it: wrapped tells whether the title row
        // must be tall enough for two lines.
        const char* name;
        std::function<void()> change;
        bool wrapped;
    };
    // The steps build on each other and must run in this order. The column goes from 20 to 400,
    // 30, 400 and back to 20, so each step after the first flips the result of the one before.
    const Step steps[] = {
        {"the designed width, the table attached", [&] { grid.SetDataSource(&source); }, true},
        {"widened by the program", [&] { grid.SetColumnWidth(*name, 400); }, false},
        {"narrowed by the user", [&] { header->resizeSection(name->Index(), 30); }, true},
        {"widened by the user", [&] { header->resizeSection(name->Index(), 400); }, false},
        {"the columns applied again", [&] {
             // The width is set on the column object itself; taking the dataset away and giving it
             // back makes the grid apply its columns again.
             name->width = 20;
             source.SetDataSet(nullptr);
             source.SetDataSet(&table);
         }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        if (step.wrapped) EXPECT_GE(header->height(), oneLine);
        else EXPECT_LT(header->height(), oneLine);
        // No event loop runs between the change and this check, so a layout that was merely posted
        // for later would leave the old height here.
        EXPECT_EQ(header->height(), header->sizeHint().height());
    }
}

TEST_F(GridLayoutTest, TitlesAreMeasuredAgainForANewTitleOrFont)
{
    // Each step changes what the titles are measured in; the title row and the column follow.
    auto grid = MakeGrid();
    GridColumn* name = grid->ColumnByField("Name");
    QHeaderView* header = grid->horizontalHeader();
    // The font is read from the header at each call, so the same check measures with the enlarged
    // font after it has been set.
    const auto check = [&](const char* step) {
        const QFontMetrics fm(header->font());
        EXPECT_GE(header->sectionSize(name->Index()), fm.horizontalAdvance(name->Title())) << step;
        EXPECT_GE(header->sizeHint().height(), fm.height()) << step;
    };
    check("designed");
    const int designedHeight = header->sizeHint().height();

    grid->Model()->SetColumnTitle(*name, "Satellite name as the language file has it");
    check("new title");

    QFont big = header->font();
    big.setPointSizeF(big.pointSizeF() * 3);
    header->setFont(big);
    grid->SetColumnWidth(*name, 10);  // widened again to the title in the new font
    check("new font");
    EXPECT_GT(header->sizeHint().height(), designedHeight);
}

// The entry for Name is valid and comes before the bad one for USALS. A restore that applied
// entries while reading would already have moved Name to 0 and widened it to 200 when the error
// came.
TEST_F(GridLayoutTest, ABadValueThrowsBeforeAnythingChanges)
{
    auto grid = MakeGrid();
    GridColumn* name = grid->ColumnByField("Name");
    const int width = grid->ColumnWidth(*name);
    ini->WriteString("Sat", "SatDBGrid.Name", "0,200,0,1,0,7,0");
    ini->WriteString("Sat", "SatDBGrid.USALS", "x,10,0,1,0,7,0");
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message and rethrows, because EXPECT_THROW looks only
                // at the type of the exception.
                RestoreColumnsLayout(*grid, *ini, "Sat");
            } catch (const ConvertError& e) {
                EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
                throw;
            }
        },
        ConvertError);
    EXPECT_EQ(grid->ColumnWidth(*name), width);
    EXPECT_EQ(grid->ColumnPosition(*name), 1);
}

}  // namespace
