// The satellite, LNB and transponder sections: what a load puts into the tables, what a save
// writes byte for byte, the renumbering and remapping on save, the limits and the refusals.

#include <cmath>

#include "support_sections_sat.h"

using satfix::Bytes;
using satfix::RunWriter;
using satfix::StoredBlock;
using satfix::TablePayload;
using satfix::WrittenBlock;

namespace {

// These are the record sizes in bytes. The tests use each one both as the size claimed in the
// table head and as the length of the records built below, so the two agree unless a test sets
// them apart on purpose.
constexpr uint16_t kSat = 48, kLnb = 28, kTp = 18;

// Builds one stored satellite record: name in bytes 0-31, then USALS at 32, position at 34, LNB
// index at 36, res at 37 and satNum at 38. USALS is signed tenths of a degree, and the cast keeps
// its bit pattern, so -48 is stored as 0xFFD0.
Bytes SatRecord(const std::string& name, int16_t usals, uint16_t position, uint8_t lnb, uint8_t res, uint16_t satNum)
{
    Bytes r(kSat);
    r.Text(0, name).U16(32, static_cast<uint16_t>(usals)).U16(34, position).U8(36, lnb).U8(37, res).U16(38, satNum);
    return r;
}

// Builds one stored transponder record. The last three arguments are the packed parts. In w12,
// bits 0-3 are Polar, 4-10 chNum, 11 resBits1, 12-13 resBits2, 14 xorTs and 15 resBits. In b14,
// bits 0-1 are timeCalibrated and 2-3 otaTp. The low 14 bits of w16 are resBits12. Byte 15 has no
// argument; tests that want it non-zero set it themselves.
Bytes TpRecord(uint16_t freq, uint16_t sr, uint16_t onid, uint16_t tsid, uint16_t satIdx, uint16_t nameIndex,
               uint16_t w12 = 0, uint8_t b14 = 0, uint16_t w16 = 0)
{
    Bytes r(kTp);
    r.U16(0, freq).U16(2, sr).U16(4, onid).U16(6, tsid).U16(8, satIdx).U16(10, nameIndex).U16(12, w12).U8(14, b14).U16(16, w16);
    return r;
}

// Builds one stored LNB record with fixed, mostly different values, so that a reader taking a
// field from the wrong offset shows up. The arguments are the two packed bytes: the flags at 13
// and the two saTCR nibbles at 16. Bytes 18-27 are not assigned.
Bytes LnbRecord(uint8_t b13, uint8_t b16)
{
    Bytes r(kLnb);
    r.U8(0, 1).U8(1, 0x11).U16(2, 9750).U16(4, 9750).U16(6, 10600).U8(8, 2).U8(9, 16).U8(10, 0x22).U8(11, 0x33);
    r.U8(12, 0x44).U8(13, b13).U8(14, 0x55).U8(15, 0x66).U8(16, b16).U8(17, 0x77);
    return r;
}

// Three satellites as the writer lays them out (bytes 40-47 zero, names the encoding round-trips).
std::vector<Bytes> CanonicalSatellites()
{
    // The three names cover plain ASCII, two receiver Cyrillic letters, and exactly 32 characters
    // that leave no room for a terminator. The numbers cover a negative USALS and the 8-bit and
    // 16-bit maxima.
    return {SatRecord("Astra 19.2E", 192, 0x1234, 0, 0x5A, 0xBEEF),
            SatRecord("\xB0\xD1", -48, 7, 255, 0, 7),
            SatRecord("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 48, 0xFFFF, 1, 0xFF, 0)};
}

// Each helper sends one section through the reader or writer under test. Loads fill the tables in
// dm; loads and saves also fill maps in fdu that later calls depend on, so the order of calls
// inside a test matters.
class SatelliteSections : public satfix::SectionTest {
protected:
    // The temporary StoredBlock lives until the end of the full expression, so what Block() gives
    // stays valid for the whole read. Storing the result of Block() in a variable first would lose
    // that.
    bool ReadSats(const std::vector<uint8_t>& payload) { return fdu.ReadSatellites(StoredBlock(FDU_SEC_SATELLITES, payload).Block()); }
    bool ReadLnbs(const std::vector<uint8_t>& payload) { return fdu.ReadLnbs(StoredBlock(FDU_SEC_LNBS, payload).Block()); }
    bool ReadTps(const std::vector<uint8_t>& payload, uint32_t tag = FDU_SEC_TRANSPONDERS)
    {
        return fdu.ReadTransponders(StoredBlock(tag, payload).Block());
    }
    // WriteSats also fills the map from satellite Code to written position, and WriteTps takes its
    // satellite numbers from that map. A test that checks bytes 8-9 of a transponder record
    // therefore calls WriteSats first.
    WrittenBlock WriteSats() { return RunWriter([this](FduPlace p) { return fdu.WriteSatellites(p); }); }
    WrittenBlock WriteLnbs() { return RunWriter([this](FduPlace p) { return fdu.WriteLnbs(p); }); }
    WrittenBlock WriteTps() { return RunWriter([this](FduPlace p) { return fdu.WriteTransponders(p); }); }

    // Sets N and the name but not the Code, which the table draws itself, starting at 0. In an
    // empty table, AddSatellite(7, "A") makes a row with N 7 and Code 0.
    void AddSatellite(int32_t n, const std::string& name)
    {
        AddRow(dm.SatelliteTable, [&] {
            dm.SatelliteTableN->SetAsInteger(n);
            dm.SatelliteTableName->SetAsString(name);
        });
    }
    // Links to the satellite by Code, not by N or by row position. After AddSatellite(1, "A") in
    // an empty table, the matching satCode is 0.
    void AddTransponder(int32_t satCode, int32_t freq, const std::string& net = "")
    {
        AddRow(dm.TrTable, [&] {
            dm.TrTableSatIdx->SetAsInteger(satCode);
            dm.TrTableFreq->SetAsInteger(freq);
            dm.TrTableNetName->SetAsString(net);
        });
    }
    // Empties the document as a new load does.
    void NewLoad()
    {
        dm.EmptyTables();
        // The position maps belong to fdu and not to the tables, so they need their own reset;
        // otherwise a later case could see numbers from an earlier one.
        fdu.ClearSatelliteLoadState();
    }
};

// ---------------------------------------------------------------- satellites: load

TEST_F(SatelliteSections, LoadTakesEveryFieldAndNumbersByRecordIndex)
{
    std::vector<Bytes> recs = CanonicalSatellites();
    for (size_t i = 40; i < 48; ++i) recs[0].U8(i, 0xAA);  // ignored when read
    ASSERT_TRUE(ReadSats(TablePayload(3, kSat, recs)));

    ASSERT_EQ(dm.SatelliteTable.RecordCount(), 3);
    // The Code is the record's zero-based index in the section and N is one more, so record 0
    // gives Code 0 and N 1.
    EXPECT_EQ(Column(dm.SatelliteTableCode), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Column(dm.SatelliteTableN), (std::vector<int32_t>{1, 2, 3}));
    // Position is unsigned: 0xFFFF comes back as 65535, unlike USALS, where the same width holds a
    // signed number.
    EXPECT_EQ(Column(dm.SatelliteTablePosition), (std::vector<int32_t>{0x1234, 7, 0xFFFF}));
    EXPECT_EQ(Column(dm.SatelliteTableLnb_Index), (std::vector<int32_t>{0, 255, 1}));
    EXPECT_EQ(Column(dm.SatelliteTableres), (std::vector<int32_t>{0x5A, 0, 0xFF}));
    EXPECT_EQ(Column(dm.SatelliteTablesatNum), (std::vector<int32_t>{0xBEEF, 7, 0}));

    // The first row is current after the load.
    EXPECT_EQ(dm.SatelliteTable.RecNo(), 1);
    EXPECT_EQ(dm.SatelliteTableName->AsString(), "Astra 19.2E");
    EXPECT_DOUBLE_EQ(dm.SatelliteTableUSALS->AsFloat(), 19.2);
    dm.SatelliteTable.Next();
    EXPECT_EQ(dm.SatelliteTableName->AsString(), "\xC0\xE1");  // receiver Cyrillic to table text
    EXPECT_DOUBLE_EQ(dm.SatelliteTableUSALS->AsFloat(), -4.8);  // signed tenths
    dm.SatelliteTable.Next();
    EXPECT_EQ(dm.SatelliteTableName->AsString(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");  // 32 bytes, no NUL
    EXPECT_DOUBLE_EQ(dm.SatelliteTableUSALS->AsFloat(), 4.8);

    // The before-post rule recorded the names under the Codes.
    EXPECT_EQ(SatNameCache[1].name, "\xC0\xE1");
    // The cache is indexed by Code, so entry 2 belongs to the third record.
    EXPECT_EQ(SatNameCache[2].name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

// A refusal is a false return, not an exception. It leaves no rows and no half-entered edit: the
// table must still be in the Browse state.
TEST_F(SatelliteSections, SectionsWithAnotherRecordSizeOrTooShortAPayloadAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    // The record size has to be exactly 48; one byte more is refused just like one byte less. In
    // the count case, three records need 16 + 144 bytes and the payload has 16 + 96. The last case
    // is one byte short of the 16-byte head.
    const std::vector<Case> cases = {
        {"record size 47", TablePayload(1, 47, {Bytes(47)})},
        {"record size 0", TablePayload(1, 0, {})},
        {"record size 49", TablePayload(1, 49, {Bytes(49)})},
        {"count beyond the payload", TablePayload(3, kSat, {SatRecord("A", 0, 0, 0, 0, 0), SatRecord("B", 0, 0, 0, 0, 0)})},
        {"no table header", std::vector<uint8_t>(15, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewLoad();
        EXPECT_FALSE(ReadSats(c.payload));
        EXPECT_EQ(dm.SatelliteTable.RecordCount(), 0);
        EXPECT_EQ(dm.SatelliteTable.State(), TableState::Browse);
    }
}

// Each section is judged by itself. The transponder loads although its satellite index 0 has no
// satellite row, because the reader does not check the link.
TEST_F(SatelliteSections, RefusedSatellitesLeaveTheOtherSectionsLoading)
{
    EXPECT_FALSE(ReadSats(TablePayload(1, 47, {Bytes(47)})));
    EXPECT_TRUE(ReadLnbs(TablePayload(1, kLnb, {LnbRecord(0, 0)})));
    EXPECT_TRUE(ReadTps(TablePayload(1, kTp, {TpRecord(10714, 22000, 1, 2, 0, 0)}, 2)));
    EXPECT_EQ(dm.SatelliteTable.RecordCount(), 0);
    EXPECT_EQ(dm.LnbTable.RecordCount(), 1);
    EXPECT_EQ(dm.TrTable.RecordCount(), 1);
}

// A count of zero is a valid section, so the readers return true, which sets it apart from a
// refused one.
TEST_F(SatelliteSections, AnEmptySectionLoadsNoRows)
{
    EXPECT_TRUE(ReadSats(TablePayload(0, kSat, {})));
    EXPECT_TRUE(ReadLnbs(TablePayload(0, kLnb, {})));
    EXPECT_TRUE(ReadTps(TablePayload(0, kTp, {}, 2)));
    EXPECT_EQ(dm.SatelliteTable.RecordCount() + dm.LnbTable.RecordCount() + dm.TrTable.RecordCount(), 0);
}

// Sections longer than the limits still load. The readers take the first 250 satellites, 67 LNBs
// or 8000 transponder records, return true and drop the rest.
TEST_F(SatelliteSections, ReadersStopAtTheirLimits)
{
    std::vector<Bytes> sats;
    for (int i = 0; i < 300; ++i) sats.push_back(SatRecord("S" + std::to_string(i), 0, 0, 255, 0, 0));
    ASSERT_TRUE(ReadSats(TablePayload(300, kSat, sats)));
    EXPECT_EQ(dm.SatelliteTable.RecordCount(), 250);
    EXPECT_EQ(Column(dm.SatelliteTableCode).back(), 249);

    std::vector<Bytes> lnbs(70, LnbRecord(0, 0));
    ASSERT_TRUE(ReadLnbs(TablePayload(70, kLnb, lnbs)));
    EXPECT_EQ(dm.LnbTable.RecordCount(), 67);
    EXPECT_EQ(Column(dm.LnbTableCode).back(), 66);

    // The transponder limit counts record indexes, empty records included.
    std::vector<Bytes> tps;
    // Record 0 has frequency 0 and is skipped, yet it uses up one of the 8000 indexes. Indexes
    // 0-7999 are read, which gives 7999 rows with Codes 1-7999. If the limit counted rows, record
    // 8000 would be loaded too.
    for (int i = 0; i < 8005; ++i) tps.push_back(TpRecord(i == 0 ? 0 : static_cast<uint16_t>(10000 + i), 0, 0, 0, 0, 0));
    ASSERT_TRUE(ReadTps(TablePayload(8005, kTp, tps, 2)));
    EXPECT_EQ(dm.TrTable.RecordCount(), 7999);
    const std::vector<int32_t> codes = Column(dm.TrTableCode);
    EXPECT_EQ(codes.front(), 1);
    EXPECT_EQ(codes.back(), 7999);
    EXPECT_EQ(fdu.TpSatIndex(8000), 0);
}

TEST_F(SatelliteSections, TheLimitCutsTheCountBeforeThePayloadIsCheckedAgainstIt)
{
    // Each section claims more records than it holds, but holds the records its reader takes.
    struct Case {
        const char* what;
        uint16_t claimed;
        size_t present;
        bool loads;
        size_t rows;
    };
    // The claimed count is first cut to 250, then multiplied by 48 and compared with the payload.
    // A claim of 65535 thus needs 12000 bytes of records, which 250 records supply. With 249 there
    // are 11952, so the section is refused and no row is loaded, not even the 249 that are
    // present.
    const Case cases[] = {
        {"251 satellites claimed, 250 present", 251, 250, true, 250},
        {"65535 satellites claimed, 250 present", 65535, 250, true, 250},
        {"251 satellites claimed, 249 present", 251, 249, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewLoad();
        std::vector<Bytes> sats;
        for (size_t i = 0; i < c.present; ++i) sats.push_back(SatRecord("S" + std::to_string(i), 0, 0, 255, 0, 0));
        EXPECT_EQ(ReadSats(TablePayload(c.claimed, kSat, sats)), c.loads);
        EXPECT_EQ(static_cast<size_t>(dm.SatelliteTable.RecordCount()), c.rows);
    }

    NewLoad();
    ASSERT_TRUE(ReadLnbs(TablePayload(68, kLnb, std::vector<Bytes>(67, LnbRecord(0, 0)))));
    EXPECT_EQ(dm.LnbTable.RecordCount(), 67);

    // 8000 transponder records without the trailer the count would need.
    std::vector<Bytes> tps;
    for (int i = 0; i < 8000; ++i) tps.push_back(TpRecord(static_cast<uint16_t>(10000 + i), 0, 0, 0, 0, 0));
    // The 9000 claimed records are cut to 8000, which the payload holds exactly. The missing
    // trailer does not matter to the reader.
    ASSERT_TRUE(ReadTps(TablePayload(9000, kTp, tps)));
    EXPECT_EQ(dm.TrTable.RecordCount(), 8000);
}

// Record numbering starts again at Code 0 in each section, so a second section without a new load
// in between collides with the rows already there. That raises TableError, where a malformed
// section returns false.
TEST_F(SatelliteSections, ASecondSectionOfAKindIsRefusedAtItsFirstRepeatedCode)
{
    ASSERT_TRUE(ReadSats(TablePayload(2, kSat, {SatRecord("A", 0, 0, 255, 0, 0), SatRecord("B", 0, 0, 255, 0, 0)})));
    EXPECT_THROW(ReadSats(TablePayload(1, kSat, {SatRecord("C", 0, 0, 255, 0, 0)})), TableError);
    EXPECT_EQ(dm.SatelliteTable.RecordCount(), 2);
    // The refused row is gone: it does not come back when the table is used next.
    EXPECT_EQ(dm.SatelliteTable.State(), TableState::Browse);
    EXPECT_NO_THROW(dm.SatelliteTable.First());
    // The table stays usable after the failed insert: a new row still gets a free Code, and the
    // count goes from 2 to 3.
    EXPECT_NO_THROW(AddSatellite(3, "D"));
    EXPECT_EQ(dm.SatelliteTable.RecordCount(), 3);

    ASSERT_TRUE(ReadTps(TablePayload(1, kTp, {TpRecord(11000, 1, 1, 1, 0, 0)}, 2)));
    // The tag makes no difference to the collision. Sections under different transponder tags
    // share one table and both begin at Code 0.
    EXPECT_THROW(ReadTps(TablePayload(1, kTp, {TpRecord(12000, 1, 1, 1, 0, 0)}, 2), FDU_SEC_TRANSPONDERS_2), TableError);
    EXPECT_EQ(dm.TrTable.RecordCount(), 1);
    EXPECT_EQ(dm.TrTable.State(), TableState::Browse);
}

// ---------------------------------------------------------------- LNBs: load

TEST_F(SatelliteSections, LnbLoadTakesEveryByteAndBit)
{
    // Byte 16 is 0xA7: the low nibble gives saTCR_pos 7 and the high nibble saTCR_ub 10. The
    // non-zero byte 20 belongs to no field and must not stop the load.
    ASSERT_TRUE(ReadLnbs(TablePayload(1, kLnb, {LnbRecord(0x00, 0xA7).U8(20, 0xEE)})));
    ASSERT_EQ(dm.LnbTable.RecordCount(), 1);
    EXPECT_EQ(dm.LnbTable.RecNo(), 1);
    EXPECT_EQ(dm.LnbTableCode->AsInteger(), 0);
    EXPECT_EQ(dm.LnbTableN->AsInteger(), 1);
    EXPECT_EQ(dm.LnbTableType->AsInteger(), 1);
    EXPECT_EQ(dm.LnbTableres0->AsInteger(), 0x11);
    EXPECT_EQ(dm.LnbTableFreq->AsInteger(), 9750);
    EXPECT_EQ(dm.LnbTableLowFreq->AsInteger(), 9750);
    EXPECT_EQ(dm.LnbTableHighFreq->AsInteger(), 10600);
    EXPECT_EQ(dm.LnbTableDiseqc10->AsInteger(), 2);
    EXPECT_EQ(dm.LnbTableDiseqc11->AsInteger(), 16);
    // The two DiSEqC names are not stored in the record; they follow from the numbers, so 2 shows
    // as 2/4 and 16 as 16/16.
    EXPECT_EQ(dm.LnbTableDiseqc10Name->AsString(), "2/4");
    EXPECT_EQ(dm.LnbTableDiseqc11Name->AsString(), "16/16");
    EXPECT_EQ(dm.LnbTableLegacy->AsInteger(), 0x22);
    EXPECT_EQ(dm.LnbTableres1->AsInteger(), 0x33);
    EXPECT_EQ(dm.LnbTableres2->AsInteger(), 0x44);
    EXPECT_EQ(dm.LnbTablePositionerIdx->AsInteger(), 0x55);
    EXPECT_EQ(dm.LnbTablediseqc10_2->AsInteger(), 0x66);
    EXPECT_EQ(dm.LnbTablesaTCR_pos->AsInteger(), 7);
    EXPECT_EQ(dm.LnbTablesaTCR_ub->AsInteger(), 10);
    EXPECT_EQ(dm.LnbTableres3->AsInteger(), 0x77);
}

TEST_F(SatelliteSections, LnbFlagByteSplitsIntoItsFields)
{
    struct Case {
        uint8_t byte13;
        bool power, v12, kh22;
        int positioner;
        bool used;
        int resBit;
    };
    // Nearly every case sets a single bit, so a wrong shift or mask puts the value in a
    // neighbouring field and fails. Positioner takes bits 3-4, so 0x08 gives 1, 0x10 gives 2 and
    // 0x18 gives 3. ResBit takes bits 6-7, so 0x80 gives 2.
    const std::vector<Case> cases = {
        {0x01, true, false, false, 0, false, 0}, {0x02, false, true, false, 0, false, 0},
        {0x04, false, false, true, 0, false, 0}, {0x08, false, false, false, 1, false, 0},
        {0x10, false, false, false, 2, false, 0}, {0x18, false, false, false, 3, false, 0},
        {0x20, false, false, false, 0, true, 0},  {0x40, false, false, false, 0, false, 1},
        {0x80, false, false, false, 0, false, 2}, {0xFF, true, true, true, 3, true, 3},
    };
    std::vector<Bytes> recs;
    for (const Case& c : cases) recs.push_back(LnbRecord(c.byte13, 0));
    ASSERT_TRUE(ReadLnbs(TablePayload(static_cast<uint16_t>(recs.size()), kLnb, recs)));
    dm.LnbTable.First();
    // The cases and the table are walked in step, which relies on the rows standing in record
    // order after the load.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte13));
        EXPECT_EQ(dm.LnbTableLnbPower->AsBoolean(), c.power);
        EXPECT_EQ(dm.LnbTableV12->AsBoolean(), c.v12);
        EXPECT_EQ(dm.LnbTableKh22->AsBoolean(), c.kh22);
        EXPECT_EQ(dm.LnbTablePositioner->AsInteger(), c.positioner);
        EXPECT_EQ(dm.LnbTableUsed->AsBoolean(), c.used);
        EXPECT_EQ(dm.LnbTableResBit->AsInteger(), c.resBit);
        dm.LnbTable.Next();
    }
}

// ---------------------------------------------------------------- transponders: load

TEST_F(SatelliteSections, TransponderLoadSkipsEmptyRecordsAndKeepsTheirIndexUnused)
{
    // This marks an entry that the load should leave alone. Record 1 has frequency 0 and is
    // skipped although its other fields are filled, so its satellite index 5 must not replace the
    // 77.
    fdu.TpIndexMap.satIndex[1] = 77;  // left by nothing of this section
    ASSERT_TRUE(ReadTps(TablePayload(3, kTp,
                                     {TpRecord(11766, 27500, 1, 1070, 3, 9, 0x0481, 0x06, 0x1234), TpRecord(0, 1, 1, 1, 5, 1),
                                      TpRecord(12188, 27500, 0x85, 0x1F, 4, 2)},
                                     2)));
    ASSERT_EQ(dm.TrTable.RecordCount(), 2);
    // The skipped record leaves a gap in the Codes. The third record keeps its own index 2 and
    // does not move up to 1.
    EXPECT_EQ(Column(dm.TrTableCode), (std::vector<int32_t>{0, 2}));
    // N comes from the Code the table drew at insert: the second row drew 1.
    EXPECT_EQ(Column(dm.TrTableN), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(fdu.TpSatIndex(0), 3);
    EXPECT_EQ(fdu.TpSatIndex(1), 77);
    EXPECT_EQ(fdu.TpSatIndex(2), 4);
    // No repositioning: the last row read is current.
    EXPECT_EQ(dm.TrTableCode->AsInteger(), 2);
    // A row added after the load continues after the highest Code.
    AddTransponder(0, 10000);
    EXPECT_EQ(Column(dm.TrTableCode).back(), 3);

    ASSERT_TRUE(dm.TrTable.Locate("Code", 0));
    EXPECT_EQ(dm.TrTableFreq->AsInteger(), 11766);
    EXPECT_EQ(dm.TrTableSr->AsInteger(), 27500);
    EXPECT_EQ(dm.TrTableOrgNetId->AsInteger(), 1);
    EXPECT_EQ(dm.TrTableTsId->AsInteger(), 1070);
    EXPECT_EQ(dm.TrTableSatIdx->AsInteger(), 3);
    EXPECT_EQ(dm.TrTableNameIndex->AsInteger(), 9);
    // Polar, chNum, timeCalibrated and otaTp come from the packed parts. In 0x0481 the low four
    // bits give Polar 1, shown as H, and the next seven give 0x48, or 72. In 0x06 the low two bits
    // give timeCalibrated 2 and the next two give otaTp 1.
    EXPECT_EQ(dm.TrTablePolar->AsInteger(), 1);
    EXPECT_EQ(dm.TrTablePol->AsString(), "H");
    EXPECT_EQ(dm.TrTablechNum->AsInteger(), 72);
    EXPECT_EQ(dm.TrTabletimeCalibrated->AsInteger(), 2);
    EXPECT_EQ(dm.TrTableotaTp->AsInteger(), 1);
    EXPECT_EQ(dm.TrTableresBits12->AsInteger(), 0x1234);
    EXPECT_FALSE(dm.TrTableUsed->AsBoolean());
    // The frequency cache is indexed by Code, so the second loaded row is found at 2 and not at 1.
    EXPECT_EQ(TpFreqCache[0].freq, 11766);
    EXPECT_EQ(TpFreqCache[2].freq, 12188);
}

TEST_F(SatelliteSections, TransponderBitFieldsSplitIntoTheirFields)
{
    struct Case {
        uint16_t w12;
        uint8_t b14;
        uint16_t w16;
        int polar, chNum, resBits1, resBits2, xorTs, resBits, timeCalibrated, otaTp, resBits12;
    };
    // The first case fills all fields to their maximum; the others set bits at the edges. 0x07F0
    // is chNum alone, so 127 there means that neither Polar nor resBits1 leaks into it. The upper
    // half of b14 and bits 14-15 of w16 belong to no field: 0xF0 gives zeros, and 0x8001 gives
    // resBits12 1.
    const std::vector<Case> cases = {
        {0xFFFF, 0xFF, 0xFFFF, 15, 127, 1, 3, 1, 1, 3, 3, 0x3FFF},
        {0x0800, 0x01, 0x4000, 0, 0, 1, 0, 0, 0, 1, 0, 0},
        {0x1000, 0x08, 0x8001, 0, 0, 0, 1, 0, 0, 0, 2, 1},
        {0x2000, 0xF0, 0x2000, 0, 0, 0, 2, 0, 0, 0, 0, 0x2000},
        {0x4000, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0x8000, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0x07F0, 0, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0},
    };
    std::vector<Bytes> recs;
    // Byte 15 is filled with ones to show that it spills into none of the fields beside it.
    for (const Case& c : cases) recs.push_back(TpRecord(10000, 0, 0, 0, 0, 0, c.w12, c.b14, c.w16).U8(15, 0xFF));
    ASSERT_TRUE(ReadTps(TablePayload(static_cast<uint16_t>(recs.size()), kTp, recs, 2)));
    dm.TrTable.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w12);
        EXPECT_EQ(dm.TrTablePolar->AsInteger(), c.polar);
        EXPECT_EQ(dm.TrTablechNum->AsInteger(), c.chNum);
        EXPECT_EQ(dm.TrTableresBits1->AsInteger(), c.resBits1);
        EXPECT_EQ(dm.TrTableresBits2->AsInteger(), c.resBits2);
        EXPECT_EQ(dm.TrTablexorTs->AsInteger(), c.xorTs);
        EXPECT_EQ(dm.TrTableresBits->AsInteger(), c.resBits);
        EXPECT_EQ(dm.TrTabletimeCalibrated->AsInteger(), c.timeCalibrated);
        EXPECT_EQ(dm.TrTableotaTp->AsInteger(), c.otaTp);
        EXPECT_EQ(dm.TrTableresBits12->AsInteger(), c.resBits12);
        dm.TrTable.Next();
    }
}

TEST_F(SatelliteSections, TransponderSectionsUnderTheOtherTagsReadAlike)
{
    for (uint32_t tag : {FDU_SEC_TRANSPONDERS_1, FDU_SEC_TRANSPONDERS_2}) {
        NewLoad();
        ASSERT_TRUE(ReadTps(TablePayload(1, kTp, {TpRecord(10714, 22000, 1, 2, 6, 0)}, 2), tag));
        EXPECT_EQ(dm.TrTable.RecordCount(), 1);
        EXPECT_EQ(fdu.TpSatIndex(0), 6);
    }
}

TEST_F(SatelliteSections, TransponderRefusals)
{
    EXPECT_FALSE(ReadTps(TablePayload(1, 17, {Bytes(17)})));
    // Two records need 16 + 36 bytes and the payload has 16 + 18.
    EXPECT_FALSE(ReadTps(TablePayload(2, kTp, {TpRecord(1, 1, 1, 1, 9, 1)})));  // count beyond the payload
    EXPECT_EQ(dm.TrTable.RecordCount(), 0);
    // The record that was present carried satellite index 9. A zero here shows that the size check
    // comes before any record is entered in the map.
    EXPECT_EQ(fdu.TpSatIndex(0), 0);
    // The two-byte trailer is not needed to read the records.
    EXPECT_TRUE(ReadTps(TablePayload(1, kTp, {TpRecord(1, 1, 1, 1, 9, 1)})));
    EXPECT_EQ(dm.TrTable.RecordCount(), 1);
}

// The two kinds of map are filled at different times: TpSatIndex by a load, and the ordinals by a
// save. That is why the test reads, then writes, and asserts non-zero entries before clearing;
// otherwise the zeros afterwards would prove nothing.
TEST_F(SatelliteSections, ALoadClearsThePositionMapsOfTheDocumentBefore)
{
    ASSERT_TRUE(ReadTps(TablePayload(2, kTp, {TpRecord(1, 1, 1, 1, 9, 0), TpRecord(2, 1, 1, 1, 8, 0)}, 2)));
    AddSatellite(1, "A");
    WriteSats();
    WriteTps();
    ASSERT_EQ(fdu.TpSatIndex(1), 8);
    ASSERT_EQ(fdu.TpOrdinal(1), 1);

    fdu.ClearSatelliteLoadState();
    EXPECT_EQ(fdu.TpSatIndex(0), 0);
    EXPECT_EQ(fdu.TpSatIndex(1), 0);
    EXPECT_EQ(fdu.TpOrdinal(1), 0);
    EXPECT_TRUE(fdu.SatOrdinalMap.empty());
    EXPECT_TRUE(fdu.TpIndexMap.ordinal.empty());
    // Reads outside the maps give 0.
    EXPECT_EQ(fdu.TpSatIndex(-1), 0);
    EXPECT_EQ(fdu.TpSatIndex(9000), 0);
    EXPECT_EQ(fdu.TpSatIndex(65535), 0);
    EXPECT_EQ(fdu.SatOrdinal(1250), 0);
    EXPECT_EQ(fdu.TpOrdinal(int64_t{1} << 40), 0);
}

// ---------------------------------------------------------------- LNBs: save

TEST_F(SatelliteSections, LnbSaveWritesTheRecordLayoutAndMasksEachField)
{
    // Several values are too wide for their fields on purpose. The writer masks them and neither
    // clamps nor refuses, so Positioner 5 (binary 101) is stored as 1 and ResBit 6 (binary 110) as
    // 2.
    AddRow(dm.LnbTable, [&] {
        dm.LnbTableType->SetAsInteger(0x102);  // low 8 bits
        dm.LnbTableres0->SetAsInteger(0x11);
        dm.LnbTableFreq->SetAsInteger(0x12345);  // low 16 bits
        dm.LnbTableLowFreq->SetAsInteger(9750);
        dm.LnbTableHighFreq->SetAsInteger(10600);
        dm.LnbTableDiseqc10->SetAsInteger(4);
        dm.LnbTableDiseqc11->SetAsInteger(16);
        dm.LnbTableLegacy->SetAsInteger(0x22);
        dm.LnbTableres1->SetAsInteger(0x33);
        dm.LnbTableres2->SetAsInteger(0x44);
        dm.LnbTableLnbPower->SetAsBoolean(true);
        dm.LnbTableV12->SetAsBoolean(false);
        dm.LnbTableKh22->SetAsBoolean(true);
        dm.LnbTablePositioner->SetAsInteger(5);  // two bits: 1
        dm.LnbTableUsed->SetAsBoolean(false);
        dm.LnbTableResBit->SetAsInteger(6);  // two bits: 2
        dm.LnbTablePositionerIdx->SetAsInteger(0x55);
        dm.LnbTablediseqc10_2->SetAsInteger(0x66);
        dm.LnbTablesaTCR_pos->SetAsInteger(17);  // four bits: 1
        dm.LnbTablesaTCR_ub->SetAsInteger(0x1F);  // four bits: 15
        dm.LnbTableres3->SetAsInteger(0x77);
    });
    AddRow(dm.LnbTable, [] {});  // empty fields are written as zeros
    const WrittenBlock w = WriteLnbs();
    EXPECT_TRUE(w.returnedItsPlace);
    EXPECT_TRUE(w.restOfImageZero);
    EXPECT_EQ(w.tag, FDU_SEC_LNBS);
    EXPECT_EQ(w.packed, 0);
    EXPECT_EQ(w.length, 16u + 28u * 2);
    EXPECT_EQ(w.Count(), 2);
    EXPECT_EQ(w.RecordSize(), 28);
    EXPECT_EQ(std::vector<uint8_t>(w.payload.begin() + 4, w.payload.begin() + 16), std::vector<uint8_t>(12, 0));
    // Words are stored low byte first, so 0x2345 becomes 45 23. The flag byte 0x8D is power 0x01,
    // Kh22 0x04, Positioner 1 << 3 and ResBit 2 << 6. The byte 0xF1 is saTCR_ub 15 in the high
    // nibble and saTCR_pos 1 in the low one.
    const std::vector<uint8_t> expected = {0x02, 0x11, 0x45, 0x23, 0x16, 0x26, 0x68, 0x29, 0x04, 0x10,
                                           0x22, 0x33, 0x44, 0x8D, 0x55, 0x66, 0xF1, 0x77, 0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(w.Record(0, kLnb), expected);
    EXPECT_EQ(w.Record(1, kLnb), std::vector<uint8_t>(kLnb, 0));
    // The LNB writer renumbers nothing.
    EXPECT_EQ(Column(dm.LnbTableN), (std::vector<int32_t>{1, 2}));
}

TEST_F(SatelliteSections, LnbSaveKeepsTheNumbersAndWritesEveryRowBeyondTheLoadLimit)
{
    // The limit of 67 belongs to the reader. The writer stores all 70 rows, and the last three are
    // lost when its own output is read back.
    for (int i = 0; i < 70; ++i) AddRow(dm.LnbTable, [&] { dm.LnbTableFreq->SetAsInteger(i); });
    const WrittenBlock w = WriteLnbs();
    EXPECT_EQ(w.Count(), 70);
    EXPECT_EQ(w.length, 16u + 28u * 70);
    // Without emptying the tables first, the read would stop with TableError at the repeated Code
    // 0.
    NewLoad();
    ASSERT_TRUE(ReadLnbs(w.payload));
    EXPECT_EQ(dm.LnbTable.RecordCount(), 67);
}

// ---------------------------------------------------------------- satellites: save

TEST_F(SatelliteSections, SatelliteSaveWritesTheRecordLayout)
{
    // The first row holds values that must be rounded or cut: 0x10203 keeps 0x0203 and 0x1AB keeps
    // 0xAB.
    AddRow(dm.SatelliteTable, [&] {
        dm.SatelliteTableName->SetAsString("Hot B");
        dm.SatelliteTableUSALS->SetAsFloat(13.04);
        dm.SatelliteTablePosition->SetAsInteger(0x10203);
        dm.SatelliteTableLnb_Index->SetAsInteger(255);
        dm.SatelliteTableres->SetAsInteger(0x1AB);
        dm.SatelliteTablesatNum->SetAsInteger(0x4321);
    });
    AddRow(dm.SatelliteTable, [&] {
        std::string capitals;  // А to Я
        // These are 32 letters in the table's text encoding. The receiver's codes for them start
        // at 0xB0, so 0xC0-0xDF must come out as 0xB0-0xCF, the reverse of the change made on
        // load.
        for (int c = 0xC0; c <= 0xDF; ++c) capitals += static_cast<char>(c);
        dm.SatelliteTableName->SetAsString(capitals);
        dm.SatelliteTableUSALS->SetAsFloat(-4.8);
        dm.SatelliteTableLnb_Index->SetAsInteger(2);
    });
    const WrittenBlock w = WriteSats();
    EXPECT_TRUE(w.returnedItsPlace);
    EXPECT_TRUE(w.restOfImageZero);
    EXPECT_EQ(w.tag, FDU_SEC_SATELLITES);
    EXPECT_EQ(w.length, 16u + 48u * 2);
    EXPECT_EQ(w.Count(), 2);
    EXPECT_EQ(w.RecordSize(), 48);

    std::vector<uint8_t> first(48, 0);
    const std::string hot = "Hot B";
    std::copy(hot.begin(), hot.end(), first.begin());
    first[32] = 130, first[33] = 0;        // 13.04 degrees: 130 tenths
    first[34] = 0x03, first[35] = 0x02;   // low 16 bits
    first[36] = 255;
    first[37] = 0xAB;
    first[38] = 0x21, first[39] = 0x43;
    EXPECT_EQ(w.Record(0, kSat), first);

    // A name of 32 characters fills the field with no terminator; USALS follows untouched.
    const std::vector<uint8_t> second = w.Record(1, kSat);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(second[i], 0xB0 + i) << i;
    EXPECT_EQ(GetU16(&second[32]), 0xFFD0);  // -48
    EXPECT_EQ(second[36], 2);
    EXPECT_EQ(std::vector<uint8_t>(second.begin() + 40, second.end()), std::vector<uint8_t>(8, 0));
}

TEST_F(SatelliteSections, UsalsIsWrittenInWholeTenths)
{
    struct Case {
        double degrees;
        int16_t tenths;
    };
    // Degrees are multiplied by ten and rounded to the nearest whole number: -0.06 is -0.6 tenths
    // and gives -1, where cutting the fraction would give 0. Values outside the signed 16-bit
    // range are clamped, unlike the masked integer fields. 5000.0 would be 50000 tenths, which
    // would wrap to -15536 if only the low 16 bits were kept.
    const std::vector<Case> cases = {{4.8, 48},       {-4.8, -48},       {13.04, 130},      {0.0, 0},
                                     {-0.06, -1},     {3276.7, 32767},   {-3276.8, -32768}, {5000.0, 32767},
                                     {-5000.0, -32768}, {0.1 + 0.2, 3}, {19.2, 192}};
    for (const Case& c : cases) AddRow(dm.SatelliteTable, [&] { dm.SatelliteTableUSALS->SetAsFloat(c.degrees); });
    const WrittenBlock w = WriteSats();
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].degrees);
        EXPECT_EQ(static_cast<int16_t>(GetU16(&w.Record(k, kSat)[32])), cases[k].tenths);
    }
}

TEST_F(SatelliteSections, SatelliteSaveRenumbersInWrittenOrderAndFillsTheOrdinalMap)
{
    // The old values of N are out of order on purpose. Rows are written in the order they stand in
    // the table, and N is then replaced by position plus one, so 7, 3, 9 becomes 1, 2, 3.
    AddSatellite(7, "A");
    AddSatellite(3, "B");
    AddSatellite(9, "C");
    const WrittenBlock w = WriteSats();
    EXPECT_EQ(Column(dm.SatelliteTableN), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Column(dm.SatelliteTableCode), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(fdu.SatOrdinal(0), 0);
    EXPECT_EQ(fdu.SatOrdinal(1), 1);
    EXPECT_EQ(fdu.SatOrdinal(2), 2);
    EXPECT_EQ(w.Record(2, kSat)[0], 'C');
}

// The writer changes N while the table is sorted on N, so rows can move during the save. Each
// satellite must still be written exactly once and in the order shown before the save.
TEST_F(SatelliteSections, SaveOfASortedTableWritesTheGridOrderOnceAndRemapsTheTransponders)
{
    AddSatellite(1, "A");  // Code 0
    AddSatellite(2, "B");  // Code 1
    AddSatellite(3, "C");  // Code 2
    AddTransponder(0, 10000);
    AddTransponder(2, 12000);
    AddTransponder(1, 11000);
    dm.SatelliteTable.SetSortFields("N");
    dm.SatelliteTable.SetSortDescending(true);
    dm.SatelliteTable.SortDefault();

    const WrittenBlock sats = WriteSats();
    ASSERT_EQ(sats.Count(), 3);
    EXPECT_EQ(sats.Record(0, kSat)[0], 'C');
    EXPECT_EQ(sats.Record(1, kSat)[0], 'B');
    EXPECT_EQ(sats.Record(2, kSat)[0], 'A');
    // Renumbered 1..n in written order; the sort on N then shows them the other way round.
    for (auto [code, n] : {std::pair{2, 1}, {1, 2}, {0, 3}}) {
        // Rows are looked up by Code because their places have changed; the Code is the part of a
        // row that the save leaves as it was.
        ASSERT_TRUE(dm.SatelliteTable.Locate("Code", code));
        EXPECT_EQ(dm.SatelliteTableN->AsInteger(), n);
    }
    // C now has N 1, B 2 and A 3. Sorted descending, that shows A, B, C, so the Codes read 0, 1,
    // 2.
    EXPECT_EQ(Column(dm.SatelliteTableCode), (std::vector<int32_t>{0, 1, 2}));

    const WrittenBlock tps = WriteTps();
    ASSERT_EQ(tps.Count(), 3);
    EXPECT_EQ(GetU16(&tps.Record(0, kTp)[8]), 2);  // satellite Code 0 went to position 2
    EXPECT_EQ(GetU16(&tps.Record(1, kTp)[8]), 0);  // Code 2 to position 0
    EXPECT_EQ(GetU16(&tps.Record(2, kTp)[8]), 1);
    // The tables keep their links to Codes.
    EXPECT_EQ(Column(dm.TrTableSatIdx), (std::vector<int32_t>{0, 2, 1}));
}

TEST_F(SatelliteSections, SaveAfterDeletingASatelliteWithItsTranspondersClosesTheGap)
{
    AddSatellite(1, "A");
    AddSatellite(2, "B");
    AddSatellite(3, "C");
    AddTransponder(0, 10000);
    AddTransponder(1, 11000);
    AddTransponder(2, 12000);
    AddTransponder(2, 12100);
    // Deleting the middle satellite leaves Codes 0 and 2, while the written records are numbered 0
    // and 1 without a gap.
    ASSERT_TRUE(dm.SatelliteTable.Locate("Code", 1));
    dm.SatelliteTable.Delete();
    dm.DeleteTransponders("SatIdx=1");
    dm.ClearFilters();

    const WrittenBlock sats = WriteSats();
    ASSERT_EQ(sats.Count(), 2);
    EXPECT_EQ(sats.Record(1, kSat)[0], 'C');
    ASSERT_TRUE(dm.SatelliteTable.Locate("Code", 2));
    EXPECT_EQ(dm.SatelliteTableN->AsInteger(), 2);

    const WrittenBlock tps = WriteTps();
    ASSERT_EQ(tps.Count(), 3);
    EXPECT_EQ(GetU16(&tps.Record(0, kTp)[8]), 0);
    // Both remaining transponders of Code 2 are written with satellite position 1. Writing the
    // Code itself would point past the last of the two satellite records.
    EXPECT_EQ(GetU16(&tps.Record(1, kTp)[8]), 1);
    EXPECT_EQ(GetU16(&tps.Record(2, kTp)[8]), 1);
    EXPECT_EQ(Column(dm.TrTableN), (std::vector<int32_t>{1, 2, 3}));
}

// With no rows, each head still carries the record size, which the readers insist on. The
// transponder section also keeps its trailer, hence 18 bytes and not 16.
TEST_F(SatelliteSections, EmptyTablesWriteOnlyTheirHeads)
{
    const WrittenBlock sats = WriteSats();
    EXPECT_EQ(sats.length, 16u);
    EXPECT_EQ(sats.Count(), 0);
    EXPECT_EQ(sats.RecordSize(), 48);
    const WrittenBlock lnbs = WriteLnbs();
    EXPECT_EQ(lnbs.length, 16u);
    EXPECT_EQ(lnbs.RecordSize(), 28);
    const WrittenBlock tps = WriteTps();
    EXPECT_EQ(tps.length, 18u);  // head and the two-byte trailer
    EXPECT_EQ(tps.Count(), 0);
    EXPECT_EQ(tps.RecordSize(), 18);
    EXPECT_TRUE(sats.restOfImageZero && lnbs.restOfImageZero && tps.restOfImageZero);
}

TEST_F(SatelliteSections, SaveWritesMoreSatellitesThanALoadKeeps)
{
    // This is one row more than a load accepts. The writer has no such limit, so the last
    // satellite is in the file but is dropped when it is read again.
    for (int i = 0; i < 251; ++i) AddSatellite(i + 1, "S" + std::to_string(i));
    const WrittenBlock w = WriteSats();
    EXPECT_EQ(w.Count(), 251);
    EXPECT_EQ(w.length, 16u + 48u * 251);
    EXPECT_EQ(w.Record(250, kSat)[0], 'S');
    NewLoad();
    ASSERT_TRUE(ReadSats(w.payload));
    EXPECT_EQ(dm.SatelliteTable.RecordCount(), 250);
}

// ---------------------------------------------------------------- transponders: save

TEST_F(SatelliteSections, TransponderSaveWritesTheRecordLayoutAndMasksEachField)
{
    // Two satellites are needed for the link to be visible: the transponder with SatIdx 1 must be
    // written with position 1, the other with 0.
    AddSatellite(1, "A");
    AddSatellite(2, "B");
    AddRow(dm.TrTable, [&] {
        dm.TrTableNetName->SetAsString("Net one");
        dm.TrTableFreq->SetAsInteger(11766);
        dm.TrTableSr->SetAsInteger(27500);
        dm.TrTableOrgNetId->SetAsInteger(0x10085);  // low 16 bits
        dm.TrTableTsId->SetAsInteger(1070);
        dm.TrTableSatIdx->SetAsInteger(1);
        dm.TrTableNameIndex->SetAsInteger(40);  // replaced by the written position
        dm.TrTablePolar->SetAsInteger(17);      // four bits: 1
        dm.TrTablechNum->SetAsInteger(200);     // seven bits: 72
        dm.TrTableresBits1->SetAsInteger(3);    // one bit: 1
        dm.TrTableresBits2->SetAsInteger(6);    // two bits: 2
        dm.TrTablexorTs->SetAsInteger(1);
        dm.TrTableresBits->SetAsInteger(2);  // one bit: 0
        dm.TrTabletimeCalibrated->SetAsInteger(5);  // two bits: 1
        dm.TrTableotaTp->SetAsInteger(2);
        dm.TrTableresBits12->SetAsInteger(0xFFFF);  // fourteen bits
    });
    AddRow(dm.TrTable, [&] {
        dm.TrTableNetName->SetAsString("Net two");
        dm.TrTableFreq->SetAsInteger(10714);
        dm.TrTableSatIdx->SetAsInteger(0);
        // An empty field is written as zero bits, as the second expected record shows.
        dm.TrTablexorTs->Clear();
    });
    // This must run before WriteTps, which reads the satellite positions recorded here.
    WriteSats();
    const WrittenBlock w = WriteTps();
    EXPECT_TRUE(w.returnedItsPlace);
    EXPECT_TRUE(w.restOfImageZero);
    EXPECT_EQ(w.tag, FDU_SEC_TRANSPONDERS);
    EXPECT_EQ(w.length, 18u + 18u * 2);
    EXPECT_EQ(w.Count(), 2);
    EXPECT_EQ(w.RecordSize(), 18);

    // The parts are the masked values, not the ones set above: chNum 200 & 127 is 72, and resBits
    // 2 & 1 is 0, so bit 15 stays clear. The sum is 0x6C81.
    const uint16_t w12 = 1 | 72 << 4 | 1 << 11 | 2 << 12 | 1 << 14;
    // Byte 14 is 0x09: timeCalibrated 5 & 3 is 1, and otaTp 2 is shifted left by two to 8. The
    // last word is 0xFFFF cut to fourteen bits, 0x3FFF. The name index at bytes 10-11 is 0, the
    // row's position, and not the 40 set in the table.
    const std::vector<uint8_t> first = {0xF6, 0x2D, 0x6C, 0x6B, 0x85, 0x00, 0x2E, 0x04, 0x01, 0x00, 0x00,
                                        0x00, static_cast<uint8_t>(w12), static_cast<uint8_t>(w12 >> 8),
                                        0x09, 0x00, 0xFF, 0x3F};
    EXPECT_EQ(w.Record(0, kTp), first);
    const std::vector<uint8_t> second = {0xDA, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(w.Record(1, kTp), second);
    // The trailer follows the 16-byte head and two records of 18 bytes.
    EXPECT_EQ(w.payload[16 + 36], 0);
    EXPECT_EQ(w.payload[16 + 37], 0);

    // One network name per transponder, at its written position.
    EXPECT_EQ(fdu.NetNamePool, (std::vector<std::string>{"Net one", "Net two"}));
    // The new name index also goes back into the table, so rows, written records and NetNamePool
    // agree after the save.
    EXPECT_EQ(Column(dm.TrTableNameIndex), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Column(dm.TrTableN), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(fdu.TpOrdinal(0), 0);
    EXPECT_EQ(fdu.TpOrdinal(1), 1);

    // chNum 200 was written as 72 and reads back as 72.
    NewLoad();
    ASSERT_TRUE(ReadTps(w.payload));
    dm.TrTable.First();
    EXPECT_EQ(dm.TrTablechNum->AsInteger(), 72);
}

TEST_F(SatelliteSections, TransponderSaveRenumbersInTheOrderOfMovedRows)
{
    AddSatellite(1, "A");
    for (int f : {10000, 11000, 12000}) AddTransponder(0, f, "N" + std::to_string(f));
    // The positions are counted from 1. The rows now stand as 12000, 10000, 11000, with Codes 2,
    // 0, 1.
    dm.TrTable.MoveRecord(3, 1);  // the last row goes first
    const WrittenBlock w = WriteTps();
    EXPECT_EQ(GetU16(&w.Record(0, kTp)[0]), 12000);
    EXPECT_EQ(GetU16(&w.Record(1, kTp)[0]), 10000);
    // The ordinal map leads from Code to written position: Code 2 was written first, Code 0
    // second. N, the names and the records all follow the same order, while the Codes stay with
    // their rows.
    EXPECT_EQ(fdu.TpOrdinal(2), 0);
    EXPECT_EQ(fdu.TpOrdinal(0), 1);
    EXPECT_EQ(fdu.NetNamePool.front(), "N12000");
    EXPECT_EQ(Column(dm.TrTableN), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Column(dm.TrTableCode), (std::vector<int32_t>{2, 0, 1}));
}

TEST_F(SatelliteSections, TransponderSaveHoldsCodesBeyondTheFixedMapSize)
{
    AddSatellite(1, "A");
    // A table whose Codes have run past 8999 (rows added and deleted) is written whole.
    AddRow(dm.TrTable, [&] {
        // Setting the Code by hand reaches the high range without thousands of inserts. The next
        // row draws the highest Code plus one, 9501.
        dm.TrTableCode->SetAsInteger(9500);
        dm.TrTableFreq->SetAsInteger(11000);
    });
    AddTransponder(0, 12000);
    ASSERT_EQ(Column(dm.TrTableCode), (std::vector<int32_t>{9500, 9501}));
    const WrittenBlock w = WriteTps();
    EXPECT_EQ(w.Count(), 2);
    // The ordinal map has to grow with the Codes. A lookup outside it gives 0, so an entry missing
    // for 9501 would look like the first record.
    EXPECT_EQ(fdu.TpOrdinal(9500), 0);
    EXPECT_EQ(fdu.TpOrdinal(9501), 1);
}

TEST_F(SatelliteSections, SaveWritesTheLargestTransponderTable)
{
    AddSatellite(1, "A");
    for (int i = 0; i < 8000; ++i) AddTransponder(0, 10000 + i);
    const WrittenBlock w = WriteTps();
    EXPECT_EQ(w.Count(), 8000);
    EXPECT_EQ(w.length, 18u + 18u * 8000);
    // Row i has frequency 10000 + i, so 17999 in the last record shows that none was lost or moved
    // on the way.
    EXPECT_EQ(GetU16(&w.Record(7999, kTp)[0]), 17999);
    EXPECT_EQ(fdu.TpOrdinal(7999), 7999);
    NewLoad();
    ASSERT_TRUE(ReadTps(w.payload));
    // 8000 records are exactly the reader's limit, so the largest table comes back complete.
    EXPECT_EQ(dm.TrTable.RecordCount(), 8000);
}

TEST_F(SatelliteSections, ASectionThatDoesNotFitTheImageIsRefused)
{
    for (int i = 0; i < 3; ++i) AddSatellite(i + 1, "S");
    // The image has 128 bytes, with room for two satellite records after 32 bytes of heads. The
    // third satellite does not fit, and the writer must throw instead of writing past the end or
    // leaving the row out.
    std::vector<uint8_t> image(16 + 16 + 48 * 2, 0);
    EXPECT_THROW(fdu.WriteSatellites(FduPlace(image.data(), image.size())), FduImageFull);
}

// ---------------------------------------------------------------- load, save, load

TEST_F(SatelliteSections, CanonicalSectionsAreWrittenBackByteForByte)
{
    const std::vector<uint8_t> lnbs = TablePayload(3, kLnb, {LnbRecord(0x2D, 0xA7), LnbRecord(0xFF, 0xFF), LnbRecord(0, 0)});
    const std::vector<uint8_t> sats = TablePayload(3, kSat, CanonicalSatellites());
    // The records already have the form that a save produces: name indexes equal to the positions
    // 0, 1, 2, byte 15 zero, no bits outside the fields, and a zero trailer. Any other input would
    // be changed by the save, and the bytes would differ.
    const std::vector<uint8_t> tps =
        TablePayload(3, kTp,
                     {TpRecord(11766, 27500, 1, 1070, 2, 0, 0xFFFF, 0x0F, 0x3FFF), TpRecord(12188, 27500, 0x85, 0x1F, 0, 1, 0x0481),
                      TpRecord(10714, 22000, 0xFFFF, 0xFFFF, 1, 2, 0x8800, 0x05, 0x0001)},
                     2);
    ASSERT_TRUE(ReadLnbs(lnbs));
    ASSERT_TRUE(ReadSats(sats));
    ASSERT_TRUE(ReadTps(tps));

    EXPECT_EQ(WriteLnbs().payload, lnbs);
    // The satellites are written before the transponders so that the position map is filled.
    // Positions equal Codes here, so the satellite indexes 2, 0, 1 come back unchanged.
    EXPECT_EQ(WriteSats().payload, sats);
    EXPECT_EQ(WriteTps().payload, tps);
}

// Unassigned bytes and bits are not carried through the tables, so whatever a file held there is
// lost at the first load and save.
TEST_F(SatelliteSections, FieldsTheWriterDoesNotAssignAreZeroAfterARoundTrip)
{
    std::vector<Bytes> sats = {SatRecord("A", 10, 0, 255, 0, 0)};
    for (size_t i = 40; i < 48; ++i) sats[0].U8(i, 0xAA);
    Bytes lnb = LnbRecord(0, 0);
    for (size_t i = 18; i < 28; ++i) lnb.U8(i, 0xBB);
    // The fields hold only part of these values: 0xF3 has 0x03 in its two 2-bit fields, and 0xC001
    // keeps 0x0001 in its fourteen bits. The rest, with byte 15, must come back as zero.
    Bytes tp = TpRecord(11000, 1, 1, 1, 0, 0, 0, 0xF3, 0xC001).U8(15, 0xCC);
    ASSERT_TRUE(ReadSats(TablePayload(1, kSat, sats)));
    ASSERT_TRUE(ReadLnbs(TablePayload(1, kLnb, {lnb})));
    ASSERT_TRUE(ReadTps(TablePayload(1, kTp, {tp}, 2)));

    const std::vector<uint8_t> s = WriteSats().Record(0, kSat);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 40, s.end()), std::vector<uint8_t>(8, 0));
    const std::vector<uint8_t> l = WriteLnbs().Record(0, kLnb);
    EXPECT_EQ(std::vector<uint8_t>(l.begin() + 18, l.end()), std::vector<uint8_t>(10, 0));
    const std::vector<uint8_t> t = WriteTps().Record(0, kTp);
    EXPECT_EQ(t[14], 0x03);  // bits 4-7 dropped
    EXPECT_EQ(t[15], 0);
    EXPECT_EQ(GetU16(&t[16]), 0x0001);  // bits 14-15 dropped
}

}  // namespace
