// The rules bound to the tables' events: defaults of new rows, the name and frequency caches,
// calculated fields, the delete cascades, the timer end time and the mirroring into the main window.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data/support_fixture.h"

namespace {

// Opens a document on top of the base fixture, whose SetUp must run first because it provides the
// module that OpenDocument works on.
class RulesTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        OpenDocument();
    }

    // A satellite whose Code is written, as the file reader writes it.
    int AddSatelliteWithCode(int code, const std::string& name)
    {
        // Append draws a Code of its own and sets the defaults, including N. Writing Code
        // afterwards replaces only the drawn number, and the new satellite stays current when the
        // helper returns.
        dm->SatelliteTable.Append();
        dm->SatelliteTableCode->SetAsInteger(code);
        dm->SatelliteTableName->SetAsString(name);
        dm->SatelliteTable.Post();
        return code;
    }

    // Serves both as a time of day and as a duration, since both are fractions of a day: Hm(1, 0)
    // is 1/24.
    static double Hm(int h, int m) { return EncodeTime(h, m); }
};

const std::string kZeros = "00000000";

// ---------------------------------------------------------------- defaults of new rows

TEST_F(RulesTest, NewSatelliteTakesItsDefaultsAndShowsItsNumber)
{
    // The first pass draws Code 0 from the empty table. Before the second, a satellite with Code 6
    // joins the first one, so the next Code is 7 and N is 8, although the table holds only two
    // rows.
    for (int drawn : {0, 7}) {
        SCOPED_TRACE(drawn);
        if (drawn == 7) AddSatelliteWithCode(6, "Before");
        dm->SatelliteTable.Append();
        ASSERT_EQ(dm->SatelliteTableCode->AsInteger(), drawn);
        EXPECT_EQ(dm->SatelliteTableN->AsInteger(), drawn + 1);
        EXPECT_EQ(dm->SatelliteTableName->AsString(), "New_Satellite");
        // Reading 0 would not prove that the default was written, so null is checked separately
        // here and in the tests below. Fields that get no default must stay null.
        EXPECT_FALSE(dm->SatelliteTableUSALS->IsNull());
        EXPECT_EQ(dm->SatelliteTableUSALS->AsFloat(), 0.0);
        EXPECT_FALSE(dm->SatelliteTablePosition->IsNull());
        EXPECT_EQ(dm->SatelliteTablePosition->AsInteger(), 0);
        EXPECT_EQ(dm->SatelliteTableLnb_Index->AsInteger(), 255);
        EXPECT_TRUE(dm->SatelliteTableres->IsNull());
        EXPECT_TRUE(dm->SatelliteTablesatNum->IsNull());
        EXPECT_EQ(win->statusPanels[1], std::to_string(drawn + 1));
        dm->SatelliteTable.Post();
    }
    // Only the number panels change.
    EXPECT_EQ(win->statusPanels[0], "Sat:");
    EXPECT_EQ(win->statusPanels[2], "Tp:");
    EXPECT_EQ(win->statusPanels[4], "Ch:");
}

TEST_F(RulesTest, ReaderRowsTakeTheirNumberFromTheDrawnCodeBeforeTheirOwnCodeIsWritten)
{
    // Records 0 and 2 of a satellite section: the second row draws 1, then gets Code 2.
    AddSatelliteWithCode(0, "First");
    AddSatelliteWithCode(2, "Third");
    // N was set from the drawn Code 1 while the row was appended, and it does not follow when Code
    // becomes 2. In the same way the transponder below draws 0 and keeps N 1 after its Code is
    // changed to 5.
    EXPECT_EQ(dm->SatelliteTableN->AsInteger(), 2);
    EXPECT_EQ(win->statusPanels[1], "2") << "the panel shows the last satellite appended";
    dm->TrTable.Append();
    dm->TrTableCode->SetAsInteger(5);
    dm->TrTable.Post();
    EXPECT_EQ(dm->TrTableN->AsInteger(), 1);
    EXPECT_EQ(win->statusPanels[3], "1");
}

TEST_F(RulesTest, NewLnbAndGroupAreNumberedCodePlusOne)
{
    for (MemTable* t : {&dm->LnbTable, &dm->GroupFavTable}) {
        SCOPED_TRACE(t->Name());
        Field& code = t->FieldByName("Code");
        Field& n = t->FieldByName("N");
        t->Append();
        EXPECT_EQ(n.AsInteger(), 1);
        // Raising the first row's Code from 0 to 4 makes the next row draw 5 and take N 6.
        // Numbering by row count would give 2.
        code.SetAsInteger(4);
        t->Post();
        t->Append();
        EXPECT_EQ(n.AsInteger(), 6);
        t->Post();
    }
    EXPECT_TRUE(dm->GroupFavTableName->IsNull());
    EXPECT_TRUE(dm->LnbTableType->IsNull());
}

TEST_F(RulesTest, NewTransponderBelongsToTheCurrentSatellite)
{
    AddSatelliteWithCode(3, "Hot Bird");
    AddSatelliteWithCode(4, "Astra");
    // Goes back to the first satellite, so that the link must come from the current row and not
    // from the last one added. The satellite panel does not follow the move: it keeps 5, because
    // Astra drew Code 4 after Code 3.
    Go(dm->SatelliteTable, 3);
    dm->TrTable.Append();
    EXPECT_EQ(dm->TrTableCode->AsInteger(), 0);
    EXPECT_EQ(dm->TrTableN->AsInteger(), 1);
    EXPECT_EQ(dm->TrTableSatIdx->AsInteger(), 3);
    for (Field* f : {dm->TrTableFreq, dm->TrTableSr, dm->TrTablePolar}) {
        EXPECT_FALSE(f->IsNull()) << f->FieldName();
        EXPECT_EQ(f->AsInteger(), 0) << f->FieldName();
    }
    EXPECT_FALSE(dm->TrTableUsed->IsNull());
    EXPECT_FALSE(dm->TrTableUsed->AsBoolean());
    EXPECT_TRUE(dm->TrTableTsId->IsNull());
    EXPECT_TRUE(dm->TrTableNetName->IsNull());
    EXPECT_EQ(win->statusPanels[3], "1");
    EXPECT_EQ(win->spinEdits[4], "1") << "the new row's position";
    EXPECT_EQ(win->statusPanels[1], "5") << "the satellite panel keeps the N of the last satellite appended";
}

// With no satellite to read, the link is written as 0 and not left null. A link to a satellite
// whose Code is 0 has the same value.
TEST_F(RulesTest, TransponderAddedWithNoSatelliteGetsSatIdx0)
{
    dm->TrTable.Append();
    EXPECT_FALSE(dm->TrTableSatIdx->IsNull());
    EXPECT_EQ(dm->TrTableSatIdx->AsInteger(), 0);
}

TEST_F(RulesTest, NewServiceOnTheTvTabCountsTheViewAndTakesTheCurrentLinks)
{
    const int astra = AddSatellite("Astra");
    const int hotBird = AddSatellite("Hot Bird");
    const int tp = AddTransponder(hotBird, 11766, 1, 27500);
    // Twelve TV and three radio services take Codes 0 to 14, so the new row draws 15 and gets N
    // 16. The filter leaves the twelve TV rows in view, which makes its LogicalChNum 12, counted
    // without the new row, and its place 13.
    for (int i = 0; i < 12; ++i) AddService("TV " + std::to_string(i), astra, tp, 1);
    for (int i = 0; i < 3; ++i) AddService("Radio " + std::to_string(i), astra, tp, 0);
    dm->ServiceTable.SetFilter("TypCh=1");
    // With the Filter command off the current transponder may belong to another satellite.
    Go(dm->SatelliteTable, astra);
    Go(dm->TrTable, tp);

    win->activePage = 0;
    // The cursor moves above have already raised this counter. It starts again from 0, so that a
    // later value above 0 comes from Append.
    win->servicePlaceShows = 0;
    dm->ServiceTable.Append();
    const int code = dm->ServiceTableCode->AsInteger();
    EXPECT_EQ(code, 15);
    EXPECT_EQ(dm->ServiceTableLogicalChNum->AsInteger(), 12);
    EXPECT_EQ(dm->ServiceTableN->AsInteger(), code + 1);
    EXPECT_EQ(dm->ServiceTableName->AsString(), "New Channel");
    for (Field* f : {dm->ServiceTableSvcId, dm->ServiceTablePmtPid, dm->ServiceTablePcrPid, dm->ServiceTableVideoPid,
                     dm->ServiceTableAudioPid, dm->ServiceTableFavIdx, dm->ServiceTableSoundMode,
                     dm->ServiceTableSoundLevel}) {
        EXPECT_FALSE(f->IsNull()) << f->FieldName();
        EXPECT_EQ(f->AsInteger(), 0) << f->FieldName();
    }
    EXPECT_EQ(dm->ServiceTableTpIdx->AsInteger(), tp);
    EXPECT_EQ(dm->ServiceTableSatIdx->AsInteger(), astra);
    EXPECT_EQ(dm->ServiceTableTypCh->AsInteger(), 1);
    EXPECT_EQ(dm->ServiceTablecsCaSysId->AsString(), kZeros);
    EXPECT_EQ(dm->ServiceTablecsProviderId->AsString(), kZeros);
    EXPECT_EQ(win->statusPanels[5], "12");
    EXPECT_GT(win->servicePlaceShows, 0) << "the editors show the new row's place";
    EXPECT_EQ(dm->ServicePlace(), 13) << "after the twelve TV services, not at its N";
    for (Field* f : {dm->ServiceTableCodePage, dm->ServiceTableCaSystemId, dm->ServiceTableisUsedLcn})
        EXPECT_TRUE(f->IsNull()) << f->FieldName();
    dm->ServiceTable.Post();
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 13);
}

TEST_F(RulesTest, NewServiceTakesItsKindFromTheCurrentTab)
{
    struct Case {
        int page;
        int typCh;
    };
    // The radio tab adds radio; TV, and every other tab from which the command is reachable, TV.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{5, 1}}) {
        SCOPED_TRACE(c.page);
        win->activePage = c.page;
        dm->ServiceTable.Append();
        EXPECT_EQ(dm->ServiceTableTypCh->AsInteger(), c.typCh);
        // Dropping the row keeps the cases apart: each starts from a table without services, and
        // only the active page differs.
        dm->ServiceTable.Cancel();
    }
}

TEST_F(RulesTest, NewServiceInAnEmptyViewGetsLogicalChNum0)
{
    AddService("Radio", 0, 0, 0);
    dm->ServiceTable.SetFilter("TypCh=1");
    // The panel is blanked first, so the "0" expected below can only have been written by this
    // Append. The radio service is hidden by the filter and is not counted.
    win->statusPanels[5] = "";
    dm->ServiceTable.Append();
    EXPECT_FALSE(dm->ServiceTableLogicalChNum->IsNull());
    EXPECT_EQ(dm->ServiceTableLogicalChNum->AsInteger(), 0);
    EXPECT_EQ(win->statusPanels[5], "0");
}

// Builds its own module, because the SetUp of RulesTest opens a document and TrTable has to be
// still closed here. A closed table must act like one without rows: the link becomes 0, nothing is
// thrown, and the service can be posted.
TEST(RulesBeforeTheFirstOpen, NewServiceReadsTheClosedTransponderTableAsEmpty)
{
    TempDir dir;
    HeadlessMainWindow w(dir.AppDir());
    TDM_Q4n dm(w);
    DM_Q4n = &dm;
    ASSERT_FALSE(dm.TrTable.Active());
    EXPECT_NO_THROW(dm.ServiceTable.Append());
    EXPECT_EQ(dm.ServiceTableTpIdx->AsInteger(), 0);
    dm.ServiceTable.Post();
    EXPECT_EQ(dm.ServiceTable.RecordCount(), 1);
}

TEST_F(RulesTest, NewFavouriteTakesTheCurrentGroupAndService)
{
    AddSatelliteWithCode(2, "Astra");
    const int svc = AddService("Das Erste", 2, 0, 0);
    dm->GroupFavTable.Append();
    dm->GroupFavTableCode->SetAsInteger(9);
    dm->GroupFavTable.Post();
    // A second group is added after the one with Code 9, and the cursor then goes back. The
    // favourite's group link can thus be told apart from the last group added.
    AddGroup("Other");
    Go(dm->GroupFavTable, 9);
    Go(dm->ServiceTable, svc);

    dm->FavTable.Append();
    EXPECT_EQ(dm->FavTableGroupFav_Code->AsInteger(), 9);
    EXPECT_EQ(dm->FavTableService_Code->AsInteger(), svc);
    EXPECT_FALSE(dm->FavTableTypCh->IsNull());
    EXPECT_EQ(dm->FavTableTypCh->AsInteger(), 0);
    // The satellite name is reached through the service: its SatIdx is 2, the Code under which
    // "Astra" was posted.
    EXPECT_EQ(dm->FavTableSatName->AsString(), "Astra");
    EXPECT_TRUE(dm->FavTableN->IsNull()) << "the command or the reader numbers the favourite";
}

TEST_F(RulesTest, NewTimerStartsNowForOneHour)
{
    const double before = Now();
    dm->AlarmTable.Append();
    const double after = Now();
    const double sTime = dm->AlarmTableSTime->AsDateTime();
    // The start lies between the two readings of the clock (modulo a midnight in between).
    const double lo = TimeOf(before), hi = TimeOf(after);
    // If midnight passes between the two clock readings, the earlier time of day is the larger
    // number and the range means nothing, so the check is skipped. The tolerance of 1e-6 of a day
    // is just under a tenth of a second.
    if (lo <= hi) {
        EXPECT_GE(sTime, lo - 1e-6);
        EXPECT_LE(sTime, hi + 1e-6);
    }
    EXPECT_EQ(dm->AlarmTableLongTime->AsString(), "1:00");
    // The expected end is again only a time of day, so a test run at 23:30 expects 0:30 and not a
    // value above 1.
    EXPECT_NEAR(dm->AlarmTableETime->AsDateTime(), TimeOf(sTime + 1.0 / 24), 1e-6);
    const double sDate = dm->AlarmTableSDate->AsDateTime();
    EXPECT_TRUE(sDate == DateOf(before) || sDate == DateOf(after));
    EXPECT_EQ(dm->AlarmTablealarmDays->AsInteger(), 0);
    EXPECT_EQ(dm->AlarmTablealarmType->AsInteger(), 1);
    EXPECT_EQ(dm->AlarmTablealarmMode->AsInteger(), 1);
    EXPECT_FALSE(dm->AlarmTableSvcIdx->IsNull());
    EXPECT_EQ(dm->AlarmTableSvcIdx->AsInteger(), 0);
    EXPECT_TRUE(dm->AlarmTablealarmSvcType->IsNull());
    EXPECT_EQ(dm->AlarmTableSvcTypeName->AsString(), "");
}

// ---------------------------------------------------------------- caches and calculated fields

TEST_F(RulesTest, TransponderNameJoinsFrequencyPolarisationAndSymbolRate)
{
    struct Case {
        std::optional<int> freq, polar, sr;
        const char* expected;
    };
    // Polarisation 1 gives H and 0 gives V, while null and any other number, such as 2, leave the
    // middle part empty. The separators stay even around empty parts, so a row with only
    // polarisation 1 reads ", H, ".
    const Case cases[] = {
        {11766, 1, 275, "11766, H, 275"},
        {11766, 0, 275, "11766, V, 275"},
        {10714, std::nullopt, 22000, "10714, , 22000"},
        {12000, 2, 27500, "12000, , 27500"},
        {std::nullopt, 1, std::nullopt, ", H, "},
        {-5, 0, 1000000, "-5, V, 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dm->TrTable.Append();
        // Append has already put 0 into these three fields, so a case without a value must clear
        // the field. Otherwise a missing frequency would read "0" and a missing polarisation "V".
        auto put = [](Field* f, std::optional<int> v) { v ? f->SetAsInteger(*v) : f->Clear(); };
        put(dm->TrTableFreq, c.freq);
        put(dm->TrTablePolar, c.polar);
        put(dm->TrTableSr, c.sr);
        EXPECT_EQ(dm->TrTableTpName->AsString(), c.expected) << "while pending";
        dm->TrTable.Post();
        EXPECT_EQ(dm->TrTableTpName->AsString(), c.expected);
    }
}

TEST_F(RulesTest, SatelliteNameFollowsItsLastPostAndFavouritesKeepTheirCopy)
{
    const int sat = AddSatellite("Astra 19.2E");
    const int tp = AddTransponder(sat, 11494, 1, 22000);
    const int svc = AddService("ZDF", sat, tp, 1);
    const int group = AddGroup("News");
    Go(dm->GroupFavTable, group);
    Go(dm->ServiceTable, svc);
    dm->FavTable.Append();
    dm->FavTable.Post();
    EXPECT_EQ(dm->FavTableSatName->AsString(), "Astra 19.2E");
    EXPECT_EQ(SatNameCache[sat].name, "Astra 19.2E");

    Go(dm->SatelliteTable, sat);
    dm->SatelliteTable.Edit();
    dm->SatelliteTableName->SetAsString("Astra 1KR");
    // The transponder takes the name from SatNameCache by its SatIdx, and the cache is written
    // only when the satellite is posted. Text typed into the pending row does not reach it yet.
    EXPECT_EQ(dm->TrTableSatName->AsString(), "Astra 19.2E") << "the cache changes at the post";
    dm->SatelliteTable.Post();

    Go(dm->TrTable, tp);
    EXPECT_EQ(dm->TrTableSatName->AsString(), "Astra 1KR");
    Go(dm->ServiceTable, svc);
    EXPECT_EQ(dm->ServiceTableSatName->AsString(), "Astra 1KR");
    dm->FavTable.First();
    // The favourite got its SatName as stored text when it was appended, so renaming the satellite
    // does not reach it. Transponders and services read the cache and show the new name.
    EXPECT_EQ(dm->FavTableSatName->AsString(), "Astra 19.2E");
}

TEST_F(RulesTest, ServiceShowsTheFrequencyOfItsTransponderAtItsLastPost)
{
    const int tp = AddTransponder(0, 12603, 0, 22000);
    const int svc = AddService("Radio", 0, tp, 0);
    // In a service TpName holds just the frequency as a number, taken from TpFreqCache by TpIdx.
    // In the transponder table the field of that name is the joined text.
    EXPECT_EQ(dm->ServiceTableTpName->AsInteger(), 12603);
    EXPECT_EQ(TpFreqCache[tp].freq, 12603);
    Go(dm->TrTable, tp);
    dm->TrTable.Edit();
    dm->TrTableFreq->SetAsInteger(12604);
    dm->TrTable.Post();
    Go(dm->ServiceTable, svc);
    EXPECT_EQ(dm->ServiceTableTpName->AsInteger(), 12604);
}

TEST_F(RulesTest, LinksOutsideTheCachesReadAndWriteNothing)
{
    // Marks the last entry of each cache. The valid Codes run from 0 to the slot count less one,
    // so the Codes posted next are the first ones past the end.
    SatNameCache[kSatSlotCount - 1].name = "Last slot";
    TpFreqCache[kTpSlotCount - 1].freq = 777;
    // Rows with Codes the caches cannot hold are posted without touching any entry.
    EXPECT_NO_THROW(AddSatelliteWithCode(kSatSlotCount, "Too far"));
    dm->TrTable.Append();
    dm->TrTableCode->SetAsInteger(kTpSlotCount);
    dm->TrTableFreq->SetAsInteger(11111);
    EXPECT_NO_THROW(dm->TrTable.Post());
    EXPECT_EQ(SatNameCache[kSatSlotCount - 1].name, "Last slot");
    EXPECT_EQ(TpFreqCache[kTpSlotCount - 1].freq, 777);
    // Entry 0 is checked as well as the last one, so a Code out of range is shown to be neither
    // wrapped round to the start nor pulled back to the end.
    EXPECT_EQ(SatNameCache[0].name, "");
    EXPECT_EQ(TpFreqCache[0].freq, 0);

    // Links just past the end, below zero and far out of range all read as an empty name. The
    // services further down show frequency 0 for such links, while the last valid slot still gives
    // its marker values.
    for (int satIdx : {kSatSlotCount, -1, 1 << 30}) {
        SCOPED_TRACE(satIdx);
        AddTransponder(satIdx, 10000, 0, 1);
        EXPECT_EQ(dm->TrTableSatName->AsString(), "");
    }
    for (int tpIdx : {kTpSlotCount, -1}) {
        SCOPED_TRACE(tpIdx);
        AddService("x", kSatSlotCount, tpIdx, 1);
        EXPECT_EQ(dm->ServiceTableSatName->AsString(), "");
        EXPECT_EQ(dm->ServiceTableTpName->AsInteger(), 0);
    }
    AddService("last", kSatSlotCount - 1, kTpSlotCount - 1, 1);
    EXPECT_EQ(dm->ServiceTableSatName->AsString(), "Last slot");
    EXPECT_EQ(dm->ServiceTableTpName->AsInteger(), 777);
}

TEST_F(RulesTest, CachesOutliveTheDocument)
{
    AddSatelliteWithCode(5, "Thor");
    dm->TrTable.Append();
    dm->TrTableCode->SetAsInteger(8);
    dm->TrTableFreq->SetAsInteger(10778);
    dm->TrTable.Post();

    // EmptyTables removes the rows but leaves both caches filled. The new document overwrites only
    // the entries it posts, satellite 0 and transponders 0 and 1, so link 5 still shows "Thor" and
    // link 8 still 10778. Link 6 was not filled by either document and gives an empty name.
    dm->EmptyTables();  // the next document
    AddSatelliteWithCode(0, "Eutelsat");
    const int orphan = AddTransponder(5, 11000, 0, 1);
    const int never = AddTransponder(6, 11000, 0, 1);
    const int svc = AddService("x", 5, 8, 1);
    Go(dm->TrTable, orphan);
    EXPECT_EQ(dm->TrTableSatName->AsString(), "Thor");
    Go(dm->TrTable, never);
    EXPECT_EQ(dm->TrTableSatName->AsString(), "");
    Go(dm->ServiceTable, svc);
    EXPECT_EQ(dm->ServiceTableSatName->AsString(), "Thor");
    EXPECT_EQ(dm->ServiceTableTpName->AsInteger(), 10778);
}

TEST_F(RulesTest, WeekdayNamesAreRunTogetherForBits1To7)
{
    struct Case {
        int32_t days;
        const char* expected;
    };
    // Bit 1 is Monday and bit 7 Sunday; bit 0 and the bits from 8 up are ignored. The first value
    // is 2 + 8 + 128 = 138 and gives "Mo.We.Su.". A value of -1 has every bit set and gives the
    // same seven names as 0xFE.
    const Case cases[] = {
        {(1 << 1) | (1 << 3) | (1 << 7), "Mo.We.Su."},
        {0, ""},
        {1, ""},
        {1 << 8, ""},
        {0xFE, "Mo.Tu.We.Th.Fr.Sa.Su."},
        {(1 << 6) | 1 | (1 << 9), "Sa."},
        {-1, "Mo.Tu.We.Th.Fr.Sa.Su."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        AddTimer(Hm(8, 0), Hm(1, 0), c.days);
        EXPECT_EQ(dm->AlarmTablealarmDaysName->AsString(), c.expected);
    }
    EXPECT_EQ(WeekDayNames, (std::array<std::string, 7>{"Mo.", "Tu.", "We.", "Th.", "Fr.", "Sa.", "Su."}));
}

TEST(IsBitSet, TestsOneBitOfA32BitValueCountingModulo32)
{
    struct Case {
        int32_t value;
        int bit;
        bool expected;
    };
    // Bit numbers from 32 up wrap round: 32 tests bit 0, 33 bit 1 and 37 bit 5. INT32_MIN has only
    // bit 31 set and INT32_MAX every bit but that one, which covers the sign bit both ways.
    const Case cases[] = {
        {0b1010, 1, true}, {0b1010, 0, false}, {0b1010, 3, true},  {0b1010, 2, false},
        {INT32_MIN, 31, true}, {INT32_MAX, 31, false}, {-1, 17, true}, {1, 32, true},
        {2, 33, true},     {2, 32, false},     {1 << 5, 37, true},  {0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDM_Q4n::IsBitSet(c.value, c.bit), c.expected) << c.value << " bit " << c.bit;
}

// ---------------------------------------------------------------- timer end time

TEST_F(RulesTest, EndTimeIsStartPlusDurationAsATimeOfDay)
{
    // 23:30 plus 1:00 is 24:30. The whole day is dropped and 0:30 stays.
    AddTimer(Hm(23, 30), Hm(1, 0));
    EXPECT_EQ(dm->AlarmTableETime->AsString(), "0:30");
    EXPECT_NEAR(dm->AlarmTableETime->AsDateTime(), Hm(0, 30), 1e-9);

    // A change to either the start or the duration works out the end at once, before the post:
    // 23:30 + 2:15 gives 1:45, then 20:00 + 2:15 gives 22:15. 20:00 + 4:00 is exactly one day and
    // gives 0:00.
    dm->AlarmTable.Edit();
    dm->AlarmTableLongTime->SetAsString("2:15");
    EXPECT_EQ(dm->AlarmTableETime->AsString(), "1:45");
    dm->AlarmTableSTime->SetAsDateTime(Hm(20, 0));
    EXPECT_EQ(dm->AlarmTableETime->AsString(), "22:15");
    dm->AlarmTableLongTime->SetAsDateTime(Hm(4, 0));
    EXPECT_EQ(dm->AlarmTableETime->AsString(), "0:00");
    dm->AlarmTable.Post();
    EXPECT_EQ(dm->AlarmTableETime->AsString(), "0:00");

    // Writing the end time itself runs no rule.
    dm->AlarmTable.Edit();
    dm->AlarmTableETime->SetAsDateTime(Hm(5, 5));
    EXPECT_EQ(dm->AlarmTableSTime->AsString(), "20:00");
    EXPECT_EQ(dm->AlarmTableLongTime->AsString(), "4:00");
}

// ---------------------------------------------------------------- cascades

TEST_F(RulesTest, DeletingAServiceDeletesItsFavouritesInEveryGroup)
{
    const int a = AddGroup("A"), b = AddGroup("B"), c = AddGroup("C");
    const int doomed = AddService("Doomed", 0, 0, 1, 0b111);
    const int kept = AddService("Kept", 0, 0, 1, 0b011);
    AddFavourite(a, kept, 1, 1);
    AddFavourite(a, doomed, 1, 2);
    AddFavourite(b, doomed, 1, 1);
    const int keptInB = AddFavourite(b, kept, 1, 2);
    AddFavourite(c, doomed, 1, 1);
    dm->AlarmTable.Append();
    dm->AlarmTableSvcIdx->SetAsInteger(doomed);
    dm->AlarmTable.Post();

    Go(dm->ServiceTable, doomed);
    dm->ServiceTable.Delete();

    // The cascade narrows the favourites to the deleted service and leaves that filter set. The
    // count of 0 therefore covers only this service, and the filter has to be cleared before the
    // survivors can be counted: two of five.
    EXPECT_EQ(dm->FavTable.Filter(), "Service_Code = " + std::to_string(doomed));
    EXPECT_EQ(dm->FavTable.RecordCount(), 0);
    dm->FavTable.SetFilter("");
    EXPECT_EQ(dm->FavTable.RecordCount(), 2);
    for (dm->FavTable.First(); !dm->FavTable.Eof(); dm->FavTable.Next())
        EXPECT_EQ(dm->FavTableService_Code->AsInteger(), kept);
    Go(dm->FavTable, keptInB);
    EXPECT_EQ(dm->FavTableN->AsInteger(), 2) << "the remaining favourites keep their numbers";

    EXPECT_FALSE(dm->ServiceTable.Locate("Code", doomed));
    Go(dm->ServiceTable, kept);
    // The surviving service keeps both group bits. The cascade removes rows by service and must
    // not touch the FavIdx of any other one.
    EXPECT_EQ(dm->ServiceTableFavIdx->AsInteger(), 0b011);
    dm->AlarmTable.First();
    EXPECT_EQ(dm->AlarmTableSvcIdx->AsInteger(), doomed) << "timers of the service are left";
}

TEST_F(RulesTest, DeletingAFavouriteClearsTheBitOfTheCurrentGroupInTheLow16Bits)
{
    struct Case {
        int groupN;
        uint32_t favIdx;
        int32_t expected;
    };
    // With g as the group's N less one, the result is the low 16 bits of FavIdx with bit g
    // cleared. In the first case bits 0, 2 and 16 are set and N is 1: bit 0 is cleared, bit 16
    // falls outside the 16 bits, and 4 remains. The bit number counts modulo 32, so an N of 0 or
    // 17 points above the low half and clears nothing there.
    const Case cases[] = {
        {1, (1u << 0) | (1u << 2) | (1u << 16), 4},  // bit 0 cleared, bit 16 dropped
        {3, (1u << 0) | (1u << 2) | (1u << 16), 1},
        {2, (1u << 0) | (1u << 2), 5},               // the group's bit is not set: nothing to clear
        {16, 0xFFFFu, 0x7FFF},
        {17, 0xFFFFFFFFu, 0xFFFF},                   // g = 16 clears nothing
        {0, 0x8001u, 0x8001},                        // g = -1 counts as 31
        {33, 0x3u, 0x2},                             // g = 32 counts as 0
        {2, 0x80000003u, 0x1},                       // a negative FavIdx comes back non-negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groupN);
        SCOPED_TRACE(c.favIdx);
        // The cases share one module, so rows and filters left by the previous case are removed
        // first. The group is then created afresh and its N overwritten, because the bit follows N
        // and not Code.
        dm->EmptyTables();
        dm->ClearFilters();
        const int group = AddGroup("G");
        Go(dm->GroupFavTable, group);
        dm->GroupFavTable.Edit();
        dm->GroupFavTableN->SetAsInteger(c.groupN);
        dm->GroupFavTable.Post();
        // FavIdx is stored as a signed 32-bit number, so patterns with bit 31 set go in as
        // negative values.
        const int svc = AddService("S", 0, 0, 1, static_cast<int32_t>(c.favIdx));
        AddFavourite(group, svc, 1, 1);
        dm->FavTable.Delete();
        EXPECT_EQ(dm->FavTable.RecordCount(), 0);
        Go(dm->ServiceTable, svc);
        EXPECT_EQ(dm->ServiceTableFavIdx->AsInteger(), c.expected);
    }
}

TEST_F(RulesTest, DeletingAFavouriteClearsTheCurrentGroupsBitNotItsOwnGroups)
{
    const int first = AddGroup("First");   // N 1
    const int second = AddGroup("Second");  // N 2
    const int svc = AddService("S", 0, 0, 1, 0b11);
    AddFavourite(second, svc, 1, 1);
    // The favourite belongs to the second group, but the cursor is put on the first. Deleting
    // reads N 1 from the current group and clears bit 0, so 0b11 becomes 0b10 and the bit of the
    // favourite's own group stays.
    Go(dm->GroupFavTable, first);
    dm->FavTable.Delete();
    Go(dm->ServiceTable, svc);
    EXPECT_EQ(dm->ServiceTableFavIdx->AsInteger(), 0b10);
}

TEST_F(RulesTest, DeletingAFavouriteOfAServiceTheFilterHidesLeavesItsBits)
{
    const int group = AddGroup("G");
    const int radio = AddService("Radio", 0, 0, 0, 1);
    AddFavourite(group, radio, 0, 1);
    // The bit can be cleared only in a service that the current view contains. The TV filter hides
    // the radio service, so its FavIdx is still 1 when the filter is taken off.
    dm->ServiceTable.SetFilter("TypCh=1");
    Go(dm->GroupFavTable, group);
    dm->FavTable.Delete();
    EXPECT_EQ(dm->FavTable.RecordCount(), 0) << "the favourite goes all the same";
    dm->ServiceTable.SetFilter("");
    Go(dm->ServiceTable, radio);
    EXPECT_EQ(dm->ServiceTableFavIdx->AsInteger(), 1);
}

TEST_F(RulesTest, DeletingAFavouriteMovesTheServiceCursorToItsService)
{
    const int group = AddGroup("G");
    const int target = AddService("Target", 0, 0, 1, 1);
    dm->ServiceTable.Edit();
    // An N of 41 that matches no position makes sure the place is counted from the rows and not
    // read from this field.
    dm->ServiceTableN->SetAsInteger(41);
    dm->ServiceTable.Post();
    AddService("Other", 0, 0, 1);
    AddFavourite(group, target, 1, 1);
    // The cursor has to stand on the other service beforehand, or the move to the favourite's
    // service would prove nothing.
    ASSERT_NE(dm->ServiceTableCode->AsInteger(), target);
    win->servicePlaceShows = 0;
    dm->FavTable.Delete();
    EXPECT_EQ(dm->ServiceTableCode->AsInteger(), target);
    EXPECT_GT(win->servicePlaceShows, 0);
    EXPECT_EQ(dm->ServicePlace(), 1) << "the first TV service, whatever its N";
}

// ---------------------------------------------------------------- mirroring into the main window

TEST_F(RulesTest, SatelliteAndTransponderEditorsShowTheRowPositionCountingHiddenRows)
{
    const int astra = AddSatellite("Astra");
    const int hotBird = AddSatellite("Hot Bird");
    EXPECT_EQ(win->spinEdits[3], "2");
    AddTransponder(astra, 1, 0, 1);
    AddTransponder(astra, 2, 0, 1);
    const int onlyHotBird = AddTransponder(hotBird, 3, 0, 1);
    AddTransponder(astra, 4, 0, 1);

    Go(dm->SatelliteTable, astra);
    EXPECT_EQ(win->spinEdits[3], "1");
    dm->TrTable.SetFilter("SatIdx=" + std::to_string(hotBird));
    EXPECT_EQ(dm->TrTableCode->AsInteger(), onlyHotBird);
    // The only row in view shows 3 because positions count all four transponders, and Hot Bird's
    // is the third of them. Deleting it leaves the filtered view empty although three rows remain
    // in the table.
    EXPECT_EQ(win->spinEdits[4], "3");
    dm->TrTable.Delete();
    EXPECT_EQ(win->spinEdits[4], "-1") << "an empty view has no row position";
}

TEST_F(RulesTest, ChannelEditorsShowThePlaceAmongTheChannelsOfTheKindCountingHiddenRows)
{
    // Row order: TV a, radio r1, TV b, radio r2, radio r3, TV c.
    const int a = AddService("a", 0, 0, 1);
    const int r1 = AddService("r1", 0, 0, 0);
    const int b = AddService("b", 0, 0, 1);
    AddService("r2", 0, 0, 0);
    const int r3 = AddService("r3", 0, 0, 0);
    const int c = AddService("c", 0, 0, 1);
    dm->ServiceTable.Edit();
    dm->ServiceTableN->SetAsInteger(17);  // a stored number that no longer fits
    dm->ServiceTable.Post();

    struct Case {
        const char* filter;
        int code;
        int place;
    };
    // The place counts only services of the row's own kind, whatever the filter hides. Row r3 is
    // the fifth of all rows but the third radio service, so its place is 3 with or without a
    // filter.
    const Case cases[] = {{"", a, 1}, {"", r1, 1}, {"", b, 2}, {"", r3, 3}, {"", c, 3},
                          {"TypCh=1", c, 3}, {"TypCh=0", r3, 3}, {"TypCh=0", r1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.filter) + " " + std::to_string(k.code));
        dm->ServiceTable.SetFilter(k.filter);
        win->servicePlaceShows = 0;
        Go(dm->ServiceTable, k.code);
        EXPECT_GT(win->servicePlaceShows, 0) << "every scroll asks for the place";
        EXPECT_EQ(dm->ServicePlace(), k.place);
    }

    // The RecNo of each place, over all rows; a place the kind lacks has none.
    const std::pair<int, int> tv[] = {{1, 1}, {2, 3}, {3, 6}, {4, -1}, {0, -1}, {-2, -1}};
    for (auto [place, recNo] : tv) EXPECT_EQ(dm->ServiceRecNoOfPlace(1, place), recNo) << place;
    EXPECT_EQ(dm->ServiceRecNoOfPlace(0, 3), 5);
    EXPECT_EQ(dm->ServiceRecNoOfPlace(0, 4), -1);

    // A title-click sort counts in the sort order: by name descending r3, r2, r1, c, b, a.
    dm->ServiceTable.SetFilter("TypCh=1");
    dm->ServiceTable.SetSortFields("Name");
    dm->ServiceTable.SetSortDescending(true);
    dm->ServiceTable.SortDefault();
    // In this order the TV services are c, b, a, so a has place 3. The first TV service is row 4,
    // behind three radio rows that the filter hides but the row number still counts.
    Go(dm->ServiceTable, a);
    EXPECT_EQ(dm->ServicePlace(), 3);
    EXPECT_EQ(dm->ServiceRecNoOfPlace(1, 1), 4);
    EXPECT_EQ(dm->ServiceRecNoOfPlace(0, 1), 1);
    dm->ServiceTable.SetSortFields("");
    dm->ServiceTable.SortDefault();

    // A new row counts at its place at the end; a view with no row has no place.
    dm->ServiceTable.Append();
    EXPECT_EQ(dm->ServicePlace(), 4);
    dm->ServiceTable.Cancel();
    // No service has this kind, so the view is empty. An empty view and a closed table both give
    // place 0, while a row number that does not exist is -1.
    dm->ServiceTable.SetFilter("TypCh=5");
    EXPECT_EQ(dm->ServicePlace(), 0);
    dm->ServiceTable.Close();
    EXPECT_EQ(dm->ServicePlace(), 0);
    EXPECT_EQ(dm->ServiceRecNoOfPlace(1, 1), -1);
}

TEST_F(RulesTest, WeekdayBoxesFollowTheTimerOnlyWhileTheirPanelIsVisible)
{
    // Bits 0 and 8 are set on top of the three weekdays. They must not tick a box: the box index
    // equals the bit number, only 1 to 7 are used, and element 0 stays false.
    const int32_t monWedSun = 1 | (1 << 1) | (1 << 3) | (1 << 7) | (1 << 8);
    const int32_t tueSat = (1 << 2) | (1 << 6);
    AddTimer(Hm(8, 0), Hm(1, 0), monWedSun);
    AddTimer(Hm(9, 0), Hm(1, 0), tueSat);

    win->panel3Visible = false;
    dm->AlarmTable.First();
    EXPECT_EQ(win->weekdayBoxes, (std::array<bool, 8>{})) << "a hidden panel is not updated";

    win->panel3Visible = true;
    // The cursor already stands on the first timer, so this call does not move it, but the rule
    // must run all the same and fill the boxes now that the panel is visible.
    dm->AlarmTable.First();
    EXPECT_EQ(win->weekdayBoxes, (std::array<bool, 8>{false, true, false, true, false, false, false, true}));
    dm->AlarmTable.Next();
    EXPECT_EQ(win->weekdayBoxes, (std::array<bool, 8>{false, false, true, false, false, false, true, false}));

    win->panel3Visible = false;
    dm->AlarmTable.First();
    // The first timer is current again, yet the boxes still show Tuesday and Saturday of the
    // second one. A hidden panel keeps its last state and is not cleared.
    EXPECT_EQ(win->weekdayBoxes, (std::array<bool, 8>{false, false, true, false, false, false, true, false}));
}

}  // namespace
