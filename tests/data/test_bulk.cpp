// Operations over several tables: emptying the document, the bracket that detaches the grids and
// suspends the controls (and how it nests), clearing the filters, and deleting by filter text.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/support_fixture.h"
#include "platform/messages.h"
#include "platform/table_error.h"

namespace {

// Starts each test with an opened, empty document and holds the recording controls. Tests that
// need TrTable still closed call BuildModule again, which replaces the opened module.
class BulkTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base builds the module that OpenDocument works on, so it has to run first.
        DataModuleTest::SetUp();
        OpenDocument();
    }

    // Attaches one recording control to each of the 14 data sources.
    void AttachControls()
    {
        // Links are added in the order of AllSources, so links[i] listens to source i. A second
        // call would append another set, which is why tests that attach again clear the list
        // first.
        for (DataSource* s : AllSources()) {
            links.push_back(std::make_unique<RecordingLink>());
            links.back()->SetDataSource(s);
            // Drops whatever attaching itself reported, so that later counts start from zero.
            links.back()->Clear();
        }
    }
    std::vector<DataSource*> AllSources()
    {
        // The order matters to the tests: entries 0 to 5 are the six grids in the order of
        // GridDataSources, entry 3 is the services grid and entry 10 the timers source.
        return {&dm->SatelliteTable_DataSource, &dm->LnbTable_DataSource,      &dm->TrTable_DataSource,
                &dm->ServiceTable_DataSource,   &dm->GroupFavTable_DataSource, &dm->FavTable_DataSource,
                &dm->ChMode_DataSource,         &dm->SoundMode_DataSource,     &dm->TypLNBMode_DataSource,
                &dm->PositionerMode_DataSource, &dm->AlarmTableSource,         &dm->AlarmModeSource,
                &dm->AlarmTypeSource,           &dm->CardShareTableSource};
    }

    // Every grid source attached to its table and no table's controls suspended.
    void ExpectBracketClosed()
    {
        // The lists pair up by index. There are eight tables but only six grid sources, so the
        // first loop runs over the sources and the second covers the last two tables as well.
        const auto tables = dm->DocumentTables();
        const auto sources = dm->GridDataSources();
        for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(sources[i]->DataSet(), tables[i]) << sources[i]->Name();
        for (MemTable* t : tables) EXPECT_EQ(t->DisableCount(), 0) << t->Name();
    }

    // A small document: two satellites, three transponders, TV and radio services, three groups.
    struct Doc {
        // Everything here is a Code, not a row number. On a freshly emptied document the Codes
        // count up from 0 in each table, so the satellites are 0 and 1 and the services 0 to 5.
        int astra, hotBird;
        int tpA1, tpA2, tpH;
        std::vector<int> onA1, onA2, onH;
        int groupA, groupB, groupC;
    };
    Doc Build()
    {
        Doc d{};
        d.astra = AddSatellite("Astra");
        d.hotBird = AddSatellite("Hot Bird");
        d.tpA1 = AddTransponder(d.astra, 11494, 1, 22000);
        d.tpA2 = AddTransponder(d.astra, 12603, 0, 22000);
        d.tpH = AddTransponder(d.hotBird, 11766, 1, 27500);
        d.groupA = AddGroup("A");
        d.groupB = AddGroup("B");
        d.groupC = AddGroup("C");
        // The last argument has one bit per group Code and agrees with the favourites added below:
        // 0b011 is groups 0 and 1 (A and B), 0b100 is group 2 (C). A braced list is evaluated left
        // to right, so the Codes rise in the order written.
        d.onA1 = {AddService("Das Erste", d.astra, d.tpA1, 1, 0b011), AddService("Bayern 3", d.astra, d.tpA1, 0, 0b100),
                  AddService("arte", d.astra, d.tpA1, 1, 0)};
        d.onA2 = {AddService("ZDF", d.astra, d.tpA2, 1, 0b001)};
        d.onH = {AddService("Rai 1", d.hotBird, d.tpH, 1, 0b110), AddService("Rai Radio", d.hotBird, d.tpH, 0, 0)};
        AddFavourite(d.groupA, d.onA1[0], 1, 1);
        AddFavourite(d.groupB, d.onA1[0], 1, 1);
        AddFavourite(d.groupC, d.onA1[1], 0, 1);
        AddFavourite(d.groupA, d.onA2[0], 1, 2);
        AddFavourite(d.groupB, d.onH[0], 1, 2);
        AddFavourite(d.groupC, d.onH[0], 1, 2);
        return d;
    }

    std::vector<int> AllServiceCodes()
    {
        // The filter stays cleared and the cursor ends up past the last row, so checks on the
        // filter or the shown count have to come before this call.
        dm->ServiceTable.SetFilter("");
        return ShownCodes(dm->ServiceTable);
    }
    std::vector<int> FavouriteServiceCodes()
    {
        // Also leaves the filter cleared. A service that is in two groups appears twice in the
        // result, once for each favourite row.
        dm->FavTable.SetFilter("");
        std::vector<int> v;
        for (dm->FavTable.First(); !dm->FavTable.Eof(); dm->FavTable.Next())
            v.push_back(dm->FavTableService_Code->AsInteger());
        return v;
    }

    std::vector<std::unique_ptr<RecordingLink>> links;
};

// ---------------------------------------------------------------- EmptyTables

TEST_F(BulkTest, EmptyTablesLeavesEveryDocumentTableOpenAndEmptyAndTheLookupsFull)
{
    // Together with the rows below, this puts at least one row into each of the eight document
    // tables, so none is empty merely because it was never filled.
    Build();
    AddTimer(0.5, 0.1);
    dm->CardShareTable.Append();
    dm->CardShareTable.Post();
    dm->LnbTable.Append();
    dm->LnbTable.Post();

    dm->EmptyTables();
    for (MemTable* t : dm->DocumentTables()) {
        SCOPED_TRACE(t->Name());
        EXPECT_TRUE(t->Active());
        EXPECT_EQ(t->RecordCount(), 0);
        // A new row getting Code 0 shows that numbering restarts after emptying. Cancel drops the
        // probe row again.
        t->Append();
        EXPECT_EQ(t->FieldByName("Code").AsInteger(), 0);
        t->Cancel();
    }
    // The nine lookup tables are counted together, so a wrong total does not say which of them
    // changed.
    int rows = 0;
    for (MemTable* t : {&dm->PolarName, &dm->SoundMode, &dm->ChMode, &dm->PositionerMode, &dm->DiSEqC_10Mode,
                        &dm->DiSEqC_11Mode, &dm->TypLNBMode, &dm->AlarmMode, &dm->AlarmType})
        rows += t->RecordCount();
    EXPECT_EQ(rows, 46);
}

TEST_F(BulkTest, EmptyTablesOpensTrTableTheFirstTime)
{
    // SetUp has already opened the document on the first module, hence the rebuild.
    BuildModule();  // a fresh module: TrTable closed
    ASSERT_FALSE(dm->TrTable.Active());
    dm->EmptyTables();
    EXPECT_TRUE(dm->TrTable.Active());
    dm->TrTable.Append();
    EXPECT_EQ(dm->TrTableCode->AsInteger(), 0);
}

TEST_F(BulkTest, EmptyTablesDropsAPendingEditWithoutCommittingIt)
{
    // Posting this row puts its name into SatNameCache. If the edit below were posted on the way,
    // the cache would read "Edited".
    const int sat = AddSatellite("Astra");
    Go(dm->SatelliteTable, sat);
    dm->SatelliteTable.Edit();
    dm->SatelliteTableName->SetAsString("Edited");
    // Covers the second kind of pending work: a row that was appended and never posted, next to an
    // edit of an existing row.
    dm->AlarmTable.Append();
    dm->AlarmTablealarmDays->SetAsInteger(3);

    dm->EmptyTables();
    EXPECT_EQ(SatNameCache[sat].name, "Astra") << "no post ran";
    EXPECT_EQ(dm->SatelliteTable.State(), TableState::Browse);
    EXPECT_EQ(dm->SatelliteTable.RecordCount(), 0);
    EXPECT_EQ(dm->AlarmTable.RecordCount(), 0);
}

TEST_F(BulkTest, EmptyTablesPutsASortedTableBackInRowOrder)
{
    AddSatellite("Zeta");
    AddSatellite("Alpha");
    dm->SatelliteTable.SetSortFields("Name");
    dm->SatelliteTable.SortDefault();
    ASSERT_TRUE(dm->SatelliteTable.Sorted());

    dm->EmptyTables();
    EXPECT_FALSE(dm->SatelliteTable.Sorted());
    EXPECT_EQ(dm->SatelliteTable.SortFields(), "Name") << "the sort fields stay set";
    // These names are added out of alphabetical order on purpose: a sort still in force would give
    // Alpha, Beta, Mid, while row order gives Mid, Beta, Alpha.
    AddSatellite("Mid");
    AddSatellite("Beta");
    AddSatellite("Alpha");
    std::vector<std::string> names;
    for (dm->SatelliteTable.First(); !dm->SatelliteTable.Eof(); dm->SatelliteTable.Next())
        names.push_back(dm->SatelliteTableName->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Mid", "Beta", "Alpha"}));
}

TEST_F(BulkTest, EmptyTablesKeepsFiltersAndTheCaches)
{
    const int sat = AddSatellite("Astra");
    const int tp = AddTransponder(sat, 10832, 1, 22000);
    dm->TrTable.SetFilter("SatIdx=3");
    dm->ServiceTable.SetFilter("TypCh=0");
    // Filter text and the Filtered flag are separate. AlarmTable keeps its text although its flag
    // is off, so the text alone does not narrow what it shows.
    dm->AlarmTable.SetFilter("alarmDays=2");
    dm->EmptyTables();
    EXPECT_EQ(dm->TrTable.Filter(), "SatIdx=3");
    EXPECT_EQ(dm->ServiceTable.Filter(), "TypCh=0");
    EXPECT_EQ(dm->AlarmTable.Filter(), "alarmDays=2");
    EXPECT_TRUE(dm->TrTable.Filtered());
    EXPECT_FALSE(dm->AlarmTable.Filtered());
    // The caches are global and indexed by Code, so entries of deleted rows remain readable until
    // a later row with the same Code overwrites them or ResetCaches runs.
    EXPECT_EQ(SatNameCache[sat].name, "Astra");
    EXPECT_EQ(TpFreqCache[tp].freq, 10832);
}

// ---------------------------------------------------------------- ClearFilters

TEST_F(BulkTest, ClearFiltersEmptiesTheFiltersOfTheFirstSixTablesOnly)
{
    // Filtering is off in these three tables, so the text is only stored and hides no rows.
    for (MemTable* t : {&dm->SatelliteTable, &dm->LnbTable, &dm->GroupFavTable}) t->SetFilter("N=1");
    dm->TrTable.SetFilter("SatIdx=1");
    dm->ServiceTable.SetFilter("TypCh=1");
    dm->FavTable.SetFilter("GroupFav_Code=0 and TypCh=1");
    dm->AlarmTable.SetFilter("SvcIdx=2");
    dm->CardShareTable.SetFilter("Code=1");

    dm->ClearFilters();
    for (MemTable* t : {&dm->SatelliteTable, &dm->LnbTable, &dm->TrTable, &dm->ServiceTable, &dm->GroupFavTable,
                        &dm->FavTable})
        EXPECT_EQ(t->Filter(), "") << t->Name();
    EXPECT_EQ(dm->AlarmTable.Filter(), "SvcIdx=2");
    EXPECT_EQ(dm->CardShareTable.Filter(), "Code=1");
    for (MemTable* t : dm->DocumentTables()) {
        // Clearing empties the text and leaves the flags as they are: these three tables stay
        // Filtered, with an empty text that lets every row through.
        const bool filtered = t == &dm->TrTable || t == &dm->ServiceTable || t == &dm->FavTable;
        EXPECT_EQ(t->Filtered(), filtered) << t->Name();
    }
}

TEST_F(BulkTest, ClearFiltersShowsEveryRowFromTheFirstAndCommitsAPendingRow)
{
    const Doc d = Build();
    // The pending row never gets a TpIdx, so it is not one of the rows this filter selects. It has
    // to survive the change of filter all the same.
    dm->ServiceTable.SetFilter("TpIdx=" + std::to_string(d.tpH));
    dm->ServiceTable.Append();
    dm->ServiceTableName->SetAsString("Pending");
    const int pending = dm->ServiceTableCode->AsInteger();

    dm->ClearFilters();
    EXPECT_EQ(dm->ServiceTable.State(), TableState::Browse);
    // Six services come from Build, and the seventh is the pending row, which clearing the filter
    // posted.
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 7);
    EXPECT_EQ(dm->ServiceTableCode->AsInteger(), d.onA1[0]);
    EXPECT_TRUE(dm->ServiceTable.Locate("Code", pending));
    EXPECT_EQ(dm->TrTableCode->AsInteger(), d.tpA1);
}

TEST_F(BulkTest, ClearFiltersBeforeTheFirstOpenOnlyStoresTrTablesText)
{
    BuildModule();
    ASSERT_FALSE(dm->TrTable.Active());
    // A closed table accepts filter text without opening, and clearing must not open it either.
    dm->TrTable.SetFilter("SatIdx=4");
    EXPECT_NO_THROW(dm->ClearFilters());
    EXPECT_EQ(dm->TrTable.Filter(), "");
    EXPECT_FALSE(dm->TrTable.Active());
}

// ---------------------------------------------------------------- the bracket

TEST_F(BulkTest, TheBracketDetachesTheSixGridsAndSuspendsAllEightTables)
{
    AttachControls();
    // Detaching the grids and suspending the tables are two separate effects, checked one after
    // the other below.
    dm->DisableAllControls();
    const auto sources = dm->GridDataSources();
    for (DataSource* s : sources) EXPECT_EQ(s->DataSet(), nullptr) << s->Name();
    for (MemTable* t : dm->DocumentTables()) EXPECT_EQ(t->DisableCount(), 1) << t->Name();
    // The timers and card share sources stay attached although their tables are suspended too.
    // Only the six grids lose their table.
    EXPECT_EQ(dm->AlarmTableSource.DataSet(), &dm->AlarmTable);
    EXPECT_EQ(dm->CardShareTableSource.DataSet(), &dm->CardShareTable);
    EXPECT_EQ(dm->ChMode_DataSource.DataSet(), &dm->ChMode);

    // The tables work as usual meanwhile, rules included; no control hears of it.
    for (auto& l : links) l->Clear();
    AddSatellite("Astra");
    AddTimer(0.25, 0.125);
    // The module's own rules go on updating the window inside the bracket; only the attached
    // controls are silent.
    EXPECT_EQ(win->statusPanels[1], "1");
    for (auto& l : links) EXPECT_TRUE(l->events.empty());

    dm->EnableAllControls();
    ExpectBracketClosed();
    // The grids are attached again and told to read their tables.
    for (size_t i = 0; i < 6; ++i) EXPECT_GE(links[i]->Count(DataEvent::ActiveChanged), 1) << sources[i]->Name();
    // This source was never detached, so its control hears of a changed view, not of a new table,
    // and just once for the row added meanwhile.
    EXPECT_EQ(links[10]->Count(DataEvent::DataSetChanged), 1) << "the timers grid is refreshed once";
}

// Suspending is counted and detaching is not. DeleteServices has a bracket of its own, so the
// count goes 1, 2, 1, but its end attaches the grids at once, before the outer bracket ends.
TEST_F(BulkTest, AnInnerEndAttachesTheGridsWhileTheirTablesStaySuspended)
{
    const Doc d = Build();
    AttachControls();
    RecordingLink& services = *links[3];
    // A control reads its table again when it is told of a new table or of a changed view.
    auto refreshes = [](const RecordingLink& l) {
        return l.Count(DataEvent::ActiveChanged) + l.Count(DataEvent::DataSetChanged);
    };

    dm->DisableAllControls();
    // Selects the two Hot Bird services, Rai 1 and Rai Radio.
    dm->DeleteServices("TpIdx=" + std::to_string(d.tpH));
    const auto tables = dm->DocumentTables();
    const auto sources = dm->GridDataSources();
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(sources[i]->DataSet(), tables[i]) << sources[i]->Name();
        EXPECT_EQ(links[i]->DataSet(), tables[i]) << sources[i]->Name();
    }
    for (MemTable* t : tables) EXPECT_EQ(t->DisableCount(), 1) << t->Name();
    EXPECT_EQ(services.Count(DataEvent::DataSetChanged), 0) << "still suspended";

    // Changes made now reach no control until the outer end.
    for (auto& l : links) l->Clear();
    // DeleteServices leaves its filter set. Clearing it lets the count at the end cover all the
    // services.
    dm->ServiceTable.SetFilter("");
    AddService("Late", d.astra, d.tpA1, 1);
    AddSatellite("Late");
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(links[i]->Count(DataEvent::DataSetChanged), 0) << sources[i]->Name();
        EXPECT_EQ(links[i]->Count(DataEvent::RecordChanged), 0) << sources[i]->Name();
        EXPECT_EQ(links[i]->Count(DataEvent::Scrolled), 0) << sources[i]->Name();
    }

    dm->EnableAllControls();
    ExpectBracketClosed();
    // The grids were already attached by the inner end, so the outer end must not refresh them a
    // second time by attaching them again.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(refreshes(*links[i]), 1) << sources[i]->Name() << ": refreshed once";
    // Six services less the two deleted, plus the one added as "Late".
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 5);
}

// ---------------------------------------------------------------- DeleteServices / DeleteTransponders

TEST_F(BulkTest, DeleteServicesDeletesTheSelectedServicesWithTheirFavourites)
{
    const Doc d = Build();
    // Selects services 0, 1 and 2. Between them they have three favourites: two for the first, one
    // for the second and none for the third.
    dm->DeleteServices("TpIdx=" + std::to_string(d.tpA1));
    ExpectBracketClosed();

    // The filters the deletion worked with stay set afterwards. They are checked first because the
    // helpers below clear them.
    EXPECT_EQ(dm->ServiceTable.Filter(), "TpIdx=" + std::to_string(d.tpA1));
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 0);
    // The last service deleted had no favourites; the one before it had one.
    EXPECT_EQ(dm->FavTable.Filter(), "Service_Code = " + std::to_string(d.onA1.back()));
    EXPECT_EQ(dm->FavTable.RecordCount(), 0);

    EXPECT_EQ(AllServiceCodes(), (std::vector<int>{d.onA2[0], d.onH[0], d.onH[1]}));
    // The favourites of services 3 and 4 remain. Service 4 appears twice because it is in groups B
    // and C.
    EXPECT_EQ(FavouriteServiceCodes(), (std::vector<int>{d.onA2[0], d.onH[0], d.onH[0]}));
    Go(dm->ServiceTable, d.onA2[0]);
    // The group bits of the surviving services must keep the values Build gave them.
    EXPECT_EQ(dm->ServiceTableFavIdx->AsInteger(), 0b001);
    Go(dm->ServiceTable, d.onH[0]);
    EXPECT_EQ(dm->ServiceTableFavIdx->AsInteger(), 0b110);
}

TEST_F(BulkTest, DeleteServicesBySatelliteTakesTvAndRadioAlike)
{
    const Doc d = Build();
    // One of the two services on this satellite has TypCh 1 and the other 0, and both have to go.
    dm->DeleteServices("SatIdx=" + std::to_string(d.hotBird));
    EXPECT_EQ(AllServiceCodes(), (std::vector<int>{d.onA1[0], d.onA1[1], d.onA1[2], d.onA2[0]}));
    EXPECT_EQ(dm->TrTable.RecordCount(), 3) << "transponders are not touched";
    EXPECT_EQ(dm->SatelliteTable.RecordCount(), 2);
}

TEST_F(BulkTest, DeleteServicesSelectingNothingDeletesNothingAndShowsNoRows)
{
    Build();
    // The transponder Codes are 0 to 2, so no service matches 99.
    dm->DeleteServices("TpIdx=99");
    EXPECT_EQ(dm->ServiceTable.Filter(), "TpIdx=99");
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 0);
    ExpectBracketClosed();
    // The zero count above comes from the filter that stays set. Only after clearing it do the
    // counts show that nothing was deleted.
    dm->ClearFilters();
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 6);
    EXPECT_EQ(dm->FavTable.RecordCount(), 6);
}

TEST_F(BulkTest, DeleteTranspondersDeletesTheSatellitesTranspondersAndNoService)
{
    const Doc d = Build();
    // Removes transponders 0 and 1. Services that refer to them stay, with a TpIdx that no longer
    // names a row, and so do their favourites.
    dm->DeleteTransponders("SatIdx=" + std::to_string(d.astra));
    ExpectBracketClosed();
    EXPECT_EQ(dm->TrTable.Filter(), "SatIdx=" + std::to_string(d.astra));
    EXPECT_EQ(dm->TrTable.RecordCount(), 0);
    dm->TrTable.SetFilter("");
    EXPECT_EQ(ShownCodes(dm->TrTable), (std::vector<int>{d.tpH}));
    EXPECT_EQ(AllServiceCodes().size(), 6u);
    EXPECT_EQ(FavouriteServiceCodes().size(), 6u);
}

// The Part's algorithm, row by row with the rules of every deletion, is the measure of the
// one-pass DeleteServices: on a document with services spread over the tables' order, shared
// and dangling favourites, both must leave every table, filter, cursor and mirrored text alike.
class DeleteServicesLikeRowByRow : public BulkTest {
protected:
    void BuildSpread(bool sortServices)
    {
        // Restarts the Codes at 0, so the loop indexes below can serve as Codes and a second build
        // yields the same links as the first.
        dm->EmptyTables();
        // The generator is local and has a fixed seed, so both builds within a comparison draw the
        // same numbers and produce the same document.
        std::mt19937 rng(7);
        const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        for (int s = 0; s < 3; ++s) AddSatellite("Sat" + std::to_string(s));
        for (int t = 0; t < 6; ++t) AddTransponder(t % 3, 10700 + t, t % 2, 27500);
        for (int g = 0; g < 16; ++g) AddGroup("G" + std::to_string(g));
        for (int i = 0; i < 120; ++i) {
            const int tp = below(6);
            // The satellite follows from the transponder as it does in the loop that adds them:
            // transponder 4 belongs to satellite 4 % 3 = 1. The group bits are random over 16
            // groups and are not matched to the favourites added below.
            AddService("S" + std::to_string(i), tp % 3, tp, below(2), below(4) == 0 ? 0 : below(0x10000));
        }
        // With 200 favourites over 120 services, at least one service is bound to have several.
        for (int i = 0; i < 200; ++i) AddFavourite(below(16), below(120), 1, i);
        // The service Codes run from 0 to 119, so 5000 dangles.
        AddFavourite(3, 5000, 1, 300);  // names no service
        dm->FavTable.Append();          // names none at all
        dm->FavTableService_Code->Clear();
        dm->FavTable.Post();
        // Gives the groups table a definite current row, which the deletion must treat alike in
        // both runs.
        Go(dm->GroupFavTable, 4);
        if (sortServices) {
            dm->ServiceTable.SetSortFields("Name");
            dm->ServiceTable.SortDefault();
        }
        // Both tables enter the deletion already filtered, so the comparison also covers replacing
        // filters that were in force.
        dm->ServiceTable.SetFilter("TypCh=1");
        dm->FavTable.SetFilter("GroupFav_Code=2");
    }

    // What each control was told, data source by data source.
    std::vector<std::vector<DataEvent>> Events() const
    {
        std::vector<std::vector<DataEvent>> out;
        for (const auto& l : links) out.push_back(l->events);
        return out;
    }

    // Filters, counts, current rows and the window's texts, then every row of every table.
    std::vector<std::string> State()
    {
        // Changes what it reads: the filters are cleared on the way. Events has to be collected
        // before this runs, as the walk may itself tell the controls something.
        std::vector<std::string> out;
        // Filters, counts and positions are written down for all tables before the second loop
        // clears the first filter, which would alter them.
        for (MemTable* t : dm->DocumentTables())
            out.push_back(t->Name() + " filter '" + t->Filter() + "' shows " + std::to_string(t->RecordCount()) +
                          " at " + std::to_string(t->RecNo()) + (t->Eof() ? " eof" : ""));
        for (const std::string& text : win->spinEdits) out.push_back("spin " + text);
        for (const std::string& text : win->statusPanels) out.push_back("panel " + text);
        for (MemTable* t : dm->DocumentTables()) {
            t->SetFilter("");
            for (RowHandle r : t->Snapshot()) {
                const MemTable::RowReader reader(*t, r);
                std::string line = t->Name() + ":";
                // Only stored data fields are compared. A null is written as "~", so it differs
                // from an empty text.
                for (const auto& f : t->Fields())
                    if (f->Kind() == FieldKind::Data) line += " " + (f->IsNull() ? std::string("~") : f->AsString());
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST_F(DeleteServicesLikeRowByRow, LeavesWhatDeletingEachServiceWithItsRulesLeaves)
{
    // Each filter runs once in row order and once sorted by name, since sorting changes the order
    // in which the services are deleted. "SatIdx=9" matches nothing, as the satellites are 0 to 2.
    for (const bool sorted : {false, true})
        for (const char* filter : {"SatIdx=1", "TpIdx=4", "TypCh = 0", "FavIdx > 0", "N > 0", "SatIdx=9"}) {
            SCOPED_TRACE(std::string(filter) + (sorted ? ", sorted by name" : ""));
            BuildSpread(sorted);
            // The controls are attached only after the document is built, so the recorded events
            // belong to the deletion alone.
            links.clear();
            AttachControls();
            {
                // The inner scope ends the bracket before the events are collected, so the
                // refreshes at its end are included, as they are when DeleteServices returns.
                const ControlsBracket bracket(*dm);
                dm->ServiceTable.SetFilter(filter);
                // Delete makes the following row current, so the loop needs no Next. Calling it
                // would skip every second service.
                dm->ServiceTable.First();
                while (!dm->ServiceTable.Eof()) dm->ServiceTable.Delete();
            }
            const std::vector<std::vector<DataEvent>> expectedEvents = Events();
            const std::vector<std::string> expected = State();

            // The first run consumed the document, so the same one is built again for the second.
            BuildSpread(sorted);
            links.clear();
            AttachControls();
            dm->DeleteServices(filter);
            ExpectBracketClosed();
            EXPECT_EQ(Events(), expectedEvents) << "what the controls are told";
            EXPECT_EQ(State(), expected);
        }
}

// ---------------------------------------------------------------- errors close the bracket

struct ErrorCase {
    const char* what;
    bool firstOpen;     // whether the document was opened before the call
    bool services;      // DeleteServices or DeleteTransponders
    // A text ending in "=" is what joining a field name and an empty Code gives, as happens when
    // the master table has no current row.
    const char* filter;
    // A piece of the message that has to appear in the error: the refused text itself, or "closed"
    // for a table not yet open.
    const char* errorPart;
};

TEST_F(BulkTest, AFailingBulkDeleteClosesItsBracketAndPassesTheErrorOn)
{
    const ErrorCase cases[] = {
        {"services of an empty master", true, true, "SatIdx=", "SatIdx="},
        {"services of an empty transponder list", true, true, "TpIdx=", "TpIdx="},
        {"transponders of an empty master", true, false, "SatIdx=", "SatIdx="},
        {"transponders before the first open", false, false, "SatIdx=0", "closed"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The controls go before BuildModule destroys the module, so none is left attached to a
        // source that no longer exists.
        links.clear();
        // The caches outlive the module and would carry entries from one case to the next.
        ResetCaches();
        BuildModule();
        if (c.firstOpen) {
            OpenDocument();
            // With TypCh 1 this service passes the filter set next, so one row is shown before the
            // failing call and one has to be shown after it.
            AddService("Kept", 0, 0, 1);
            dm->ServiceTable.SetFilter("TypCh=1");
        }
        AttachControls();
        // Takes the place of the message display while the guard lives, so the error is recorded
        // here.
        RecordingMessages messages;
        ScopedMessageHandler guard(messages);
        try {
            if (c.services) dm->DeleteServices(c.filter);
            else dm->DeleteTransponders(c.filter);
            ADD_FAILURE() << "no error";
        } catch (const TableError& e) {
            EXPECT_NE(std::string(e.what()).find(c.errorPart), std::string::npos) << e.what();
            // Reports the exception being handled, so it has to be called inside the catch block.
            ShowCurrentException();
        }
        // The call left by an exception, so an intact bracket here shows that it was closed on the
        // way out.
        ExpectBracketClosed();
        EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Error).size(), 1u) << "the default handler shows it";
        for (size_t i = 0; i < 6; ++i) EXPECT_GE(links[i]->Count(DataEvent::ActiveChanged), 1) << "grid " << i;
        if (c.firstOpen) {
            // The new text was refused before it replaced the old one, so the earlier filter still
            // applies and "Kept" is still shown.
            EXPECT_EQ(dm->ServiceTable.Filter(), "TypCh=1") << "a refused filter leaves the one before";
            EXPECT_EQ(dm->ServiceTable.RecordCount(), 1);
        }
    }
}

TEST_F(BulkTest, TheScopedBracketClosesWhenItsWorkFails)
{
    Build();
    AttachControls();
    try {
        // Unwinding destroys this object before the catch block is entered, so the bracket is
        // already closed when the checks after it run.
        const ControlsBracket outer(*dm);
        {
            const ControlsBracket inner(*dm);
            // Two open brackets count 2; closing the inner one brings each table back to 1, not to
            // 0.
            for (MemTable* t : dm->DocumentTables()) EXPECT_EQ(t->DisableCount(), 2) << t->Name();
        }
        for (DataSource* s : dm->GridDataSources()) EXPECT_NE(s->DataSet(), nullptr) << "the inner end attaches";
        for (MemTable* t : dm->DocumentTables()) EXPECT_EQ(t->DisableCount(), 1) << t->Name();
        dm->ServiceTable.SetFilter("SatIdx=");  // refused by the engine
        ADD_FAILURE() << "no error";
    } catch (const TableError&) {
    }
    ExpectBracketClosed();
    for (size_t i = 0; i < 6; ++i) EXPECT_GE(links[i]->Count(DataEvent::ActiveChanged), 1) << "grid " << i;
}

TEST_F(BulkTest, AFailingInnerDeleteLeavesTheOuterBracketHolding)
{
    // Opened by hand and not through ControlsBracket, so the outer end can be placed after the
    // checks.
    dm->DisableAllControls();
    EXPECT_THROW(dm->DeleteServices("TpIdx="), TableError);
    // The failed call still ran its own end, which attached the grids and took back only its own
    // suspension, leaving the count at 1.
    for (DataSource* s : dm->GridDataSources()) EXPECT_NE(s->DataSet(), nullptr) << s->Name();
    for (MemTable* t : dm->DocumentTables()) EXPECT_EQ(t->DisableCount(), 1) << t->Name();
    dm->EnableAllControls();
    ExpectBracketClosed();
}

}  // namespace
