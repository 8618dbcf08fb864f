// Service sections, the two string pools and the resolution of service names.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fdu/support_sections_svc.h"
#include "platform/value.h"

namespace {

using namespace svc_support;

// Checks that service sections and the service and network name pools load into a document's
// tables and are written back with the intended bytes, and that services then get their names.
// Helpers build a payload as a 16-byte head followed by 48-byte records, or add table rows
// directly. The reading tests compare columns, the writing tests compare bytes. The steps depend
// on each other: writing services numbers the rows and fills the shared name pool, so TV is
// written before radio and the pool last. On loading, names are resolved after the services and
// their pool have been read.
constexpr size_t kRec = 48;

// One record with a distinct value in every field and every reserved or unused bit set.
std::vector<uint8_t> FullRecord()
{
    std::vector<uint8_t> r(kRec, 0);
    Put16(r, 0, 0xA1B2);                            // SvcId
    Put16(r, 2, 0x0102);                            // LogicalChNum
    Put16(r, 4, 0x1FFE);                            // PmtPid
    Put16(r, 6, 0x0100);                            // PcrPid
    Put16(r, 8, 0xFFFF);                            // VideoPid
    // The low three bits are flags and the PID takes the upper 13: 0x1ABC shifted left by 3 is
    // 0xD5E0, and with 0b101 the stored word is 0xD5E5. Bit 0 is IsAc3, bit 1 AudioAuto, bit 2
    // AudioRes.
    Put16(r, 10, (0x1ABCu << 3) | 0b101);           // AudioPid, AudioRes 1, AudioAuto 0, IsAc3 1
    Put16(r, 12, 3);                                // NameIndex
    Put16(r, 14, 42);                               // TpIdx
    Put32(r, 16, 0x80010005u);                      // FavIdx: bits 0, 2, 16, 31
    Put32(r, 20, 0x00000010u);                      // CaSystemId: CONAX
    Put16(r, 24, 0xBEEF);                           // resBits
    // From bit 0 upwards: TunerNum takes two bits, then IsSkip, IsCas, IsLock and IsRenamed one
    // bit each. IsCas, bit 3, is the one flag left clear here, so a reader that shifts the flags
    // by one bit is noticed.
    Put8(r, 26, 0b11110110);                        // bits 6-7 junk, IsRenamed, IsLock, IsSkip, TunerNum 2
    Put8(r, 27, 0x5A);                              // junk
    // Packed from bit 0: isUsedLcn 1, isHd 0, SoundMode 5 in three bits, SoundLevel 2 in two,
    // resBits2 3 in two, subtPid 0x1234 in 13, resBits4 0xA in four. The top six bits are unused
    // and set, which makes the word 0xFEA469D5.
    Put32(r, 28, 1u | (5u << 2) | (2u << 5) | (3u << 7) | (0x1234u << 9) | (0xAu << 22) | (0x3Fu << 26));
    Put32(r, 32, 0x7EABCDEFu);                      // theme 0x7E, csProviderId 0xABCDEF
    Put8(r, 36, 0x1B);                              // videoStreamType
    Put8(r, 37, 0x0F);                              // audioStreamType
    Put16(r, 38, 0x0B00);                           // csCaSysId
    Put32(r, 40, 0xFFFFFFFFu);                      // curCaSystem -1
    Put32(r, 44, 0x80000000u);                      // cwKeyIndex
    return r;
}

// The count in the head follows from the records passed, but recordSize is written as given and
// does not change the bytes appended. A test can therefore declare a size of 47 over records that
// are really 48 bytes long.
std::vector<uint8_t> Section(const std::vector<std::vector<uint8_t>>& records, uint32_t recordSize = kRec)
{
    std::vector<uint8_t> b = TableHead(static_cast<uint32_t>(records.size()), recordSize);
    for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}

// A service record with only the given SvcId, NameIndex and TpIdx.
std::vector<uint8_t> SmallRecord(uint32_t svcId, uint32_t nameIndex = 0, uint32_t tpIdx = 0, uint32_t favIdx = 0)
{
    // The zero fill matters to callers: with no tpIdx given, the record names transponder 0, and
    // several tests rely on that.
    std::vector<uint8_t> r(kRec, 0);
    Put16(r, 0, svcId);
    Put16(r, 12, nameIndex);
    Put16(r, 14, tpIdx);
    Put32(r, 16, favIdx);
    return r;
}

// Appends a committed service row; `edit` sets further fields while it is pending.
void AddService(TDM_Q4n& dm, int typCh, const std::string& name, int32_t svcId,
                const std::function<void(TDM_Q4n&)>& edit = nullptr)
{
    // The callback runs after the three fixed columns are set and before Post, so it can also
    // override or clear them. One test uses this to post a service whose TypCh is empty.
    dm.ServiceTable.Append();
    dm.ServiceTableTypCh->SetAsInteger(typCh);
    dm.ServiceTableName->SetAsString(name);
    dm.ServiceTableSvcId->SetAsInteger(svcId);
    if (edit) edit(dm);
    dm.ServiceTable.Post();
}

// ServiceRows fills this by position, so the order of the members must stay in step with its
// initializer list.
struct Row {
    int32_t code, n, typCh, nameIndex, svcId;
    std::string name;
};

// Copies the rows into plain values that can be compared after the table has moved on. The columns
// are read through the data module, not through the reader object, so that object has to stay
// alive until the row has been copied.
std::vector<Row> ServiceRows(TDM_Q4n& dm)
{
    std::vector<Row> rows;
    for (RowHandle h : dm.ServiceTable.Snapshot()) {
        MemTable::RowReader r(dm.ServiceTable, h);
        rows.push_back({dm.ServiceTableCode->AsInteger(), dm.ServiceTableN->AsInteger(), dm.ServiceTableTypCh->AsInteger(),
                        dm.ServiceTableNameIndex->AsInteger(), dm.ServiceTableSvcId->AsInteger(),
                        dm.ServiceTableName->AsString()});
    }
    return rows;
}

// ---------------------------------------------------------------- reading a service section

TEST(ServiceSectionRead, EveryFieldOfTheRecordReachesItsColumn)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    // Set before the read because SatIdx is not in the record: the reader looks it up by TpIdx,
    // here 42, and stores the result.
    doc.fdu.TpIndexMap.satIndex[42] = 7;
    AddTransponder(dm, 41);
    AddTransponder(dm, 42);

    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Section({FullRecord()})).Get()));
    ASSERT_EQ(dm.ServiceTable.RecordCount(), 1);
    dm.ServiceTable.First();

    EXPECT_EQ(dm.ServiceTableN->AsInteger(), 1);
    EXPECT_EQ(dm.ServiceTableSvcId->AsInteger(), 0xA1B2);
    EXPECT_EQ(dm.ServiceTableLogicalChNum->AsInteger(), 0x0102);
    EXPECT_EQ(dm.ServiceTablePmtPid->AsInteger(), 0x1FFE);
    EXPECT_EQ(dm.ServiceTablePcrPid->AsInteger(), 0x0100);
    EXPECT_EQ(dm.ServiceTableVideoPid->AsInteger(), 0xFFFF);  // unsigned at its width
    EXPECT_TRUE(dm.ServiceTableIsAc3->AsBoolean());
    EXPECT_EQ(dm.ServiceTableAudioAuto->AsInteger(), 0);
    EXPECT_EQ(dm.ServiceTableAudioRes->AsInteger(), 1);
    EXPECT_EQ(dm.ServiceTableAudioPid->AsInteger(), 0x1ABC);
    EXPECT_EQ(dm.ServiceTableNameIndex->AsInteger(), 3);
    EXPECT_EQ(dm.ServiceTableTpIdx->AsInteger(), 42);
    // The column holds a signed 32-bit integer, so a mask with bit 31 set reads as negative. The
    // cast compares the bit pattern.
    EXPECT_EQ(static_cast<uint32_t>(dm.ServiceTableFavIdx->AsInteger()), 0x80010005u);
    EXPECT_EQ(dm.ServiceTableCaSystemId->AsInteger(), 0x10);
    EXPECT_EQ(dm.ServiceTableCaSystem->AsString(), "CONAX");
    EXPECT_EQ(dm.ServiceTableresBits->AsInteger(), 0xBEEF);
    EXPECT_EQ(dm.ServiceTableTunerNum->AsInteger(), 2);
    EXPECT_TRUE(dm.ServiceTableIsSkip->AsBoolean());
    EXPECT_FALSE(dm.ServiceTableIsCas->AsBoolean());
    // A clear bit has to be stored as an explicit false. AsBoolean alone would not show whether
    // the column had been filled.
    EXPECT_FALSE(dm.ServiceTableIsCas->IsNull());
    EXPECT_TRUE(dm.ServiceTableIsLock->AsBoolean());
    EXPECT_EQ(dm.ServiceTableIsRenamed->AsInteger(), 1);
    EXPECT_EQ(dm.ServiceTableisUsedLcn->AsInteger(), 1);
    EXPECT_FALSE(dm.ServiceTableisHd->AsBoolean());
    EXPECT_EQ(dm.ServiceTableSoundMode->AsInteger(), 5);
    EXPECT_EQ(dm.ServiceTableSoundLevel->AsInteger(), 2);
    EXPECT_EQ(dm.ServiceTableresBits2->AsInteger(), 3);
    EXPECT_EQ(dm.ServiceTablesubtPid->AsInteger(), 0x1234);
    EXPECT_EQ(dm.ServiceTableresBits4->AsInteger(), 0xA);
    // The 32-bit word at offset 32 is shared: its top byte goes to theme and its low 24 bits
    // become an eight-digit hexadecimal text. 0x7EABCDEF gives 0x7E and "00ABCDEF".
    EXPECT_EQ(dm.ServiceTablecsProviderId->AsString(), "00ABCDEF");
    EXPECT_EQ(dm.ServiceTabletheme->AsInteger(), 0x7E);
    EXPECT_EQ(dm.ServiceTablevideoStreamType->AsInteger(), 0x1B);
    EXPECT_EQ(dm.ServiceTableaudioStreamType->AsInteger(), 0x0F);
    EXPECT_EQ(dm.ServiceTablecsCaSysId->AsString(), "00000B00");
    EXPECT_EQ(dm.ServiceTablecurCaSystem->AsInteger(), -1);
    // 0x80000000 does not fit a positive 32-bit integer and is kept as the same bits, which read
    // as the smallest negative value.
    EXPECT_EQ(dm.ServiceTablecwKeyIndex->AsInteger(), INT32_MIN);
    EXPECT_EQ(dm.ServiceTableTypCh->AsInteger(), 1);
    EXPECT_EQ(dm.ServiceTableSatIdx->AsInteger(), 7);  // from the transponder record it names
    // The code page is part of the name entry, not of the service record, so it stays empty until
    // names are resolved.
    EXPECT_TRUE(dm.ServiceTableCodePage->IsNull());

    // Only the transponder the service names is marked as used.
    ASSERT_TRUE(dm.TrTable.Locate("Code", 42));
    EXPECT_TRUE(dm.TrTableUsed->AsBoolean());
    ASSERT_TRUE(dm.TrTable.Locate("Code", 41));
    EXPECT_FALSE(dm.TrTableUsed->AsBoolean());
}

// Both kinds share one table and are appended in the order the sections are read, yet N restarts
// at 1 for the radio section because each kind has its own counter.
TEST(ServiceSectionRead, NumbersEachKindFromOneInRecordOrder)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    ASSERT_TRUE(doc.fdu.ReadServices(
        StoredBlock(FDU_SEC_TV, Section({SmallRecord(11), SmallRecord(12), SmallRecord(13)})).Get()));
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_RADIO, Section({SmallRecord(21), SmallRecord(22)})).Get()));

    const std::vector<Row> rows = ServiceRows(dm);
    ASSERT_EQ(rows.size(), 5u);
    const int expectedN[] = {1, 2, 3, 1, 2};
    const int expectedTyp[] = {1, 1, 1, 0, 0};
    const int expectedSvc[] = {11, 12, 13, 21, 22};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].n, expectedN[i]);
        EXPECT_EQ(rows[i].typCh, expectedTyp[i]);
        EXPECT_EQ(rows[i].svcId, expectedSvc[i]);
    }
    EXPECT_EQ(doc.fdu.TvCounter, 3);
    EXPECT_EQ(doc.fdu.RadioCounter, 2);
}

// A refused section must leave no trace. The payload has to be checked as a whole before the first
// row is added, otherwise a fault in the second record would leave the first one loaded.
TEST(ServiceSectionRead, RefusesASectionItsPayloadCannotHold)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    // Two records need 16 + 2 x 48 = 112 bytes. Dropping one leaves 111, so the first record is
    // complete and just the second is short.
    std::vector<uint8_t> shortByOne = Section({SmallRecord(1), SmallRecord(2)});
    shortByOne.pop_back();
    std::vector<uint8_t> countTooHigh = Section({SmallRecord(1)});
    // The count is the 16-bit value at offset 0. It now claims two records while the payload holds
    // 64 bytes, room for one.
    Put16(countTooHigh, 0, 2);
    const std::vector<uint8_t> head = Section({SmallRecord(1)});
    const Case cases[] = {
        {"record size 0", Section({SmallRecord(1)}, 0)},
        {"record size 47", Section({SmallRecord(1)}, 47)},
        {"record size 49", Section({SmallRecord(1)}, 49)},
        {"last record cut short", shortByOne},
        {"count above the records present", countTooHigh},
        {"payload shorter than the table head", std::vector<uint8_t>(head.begin(), head.begin() + 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        // The records in these cases name transponder 0. With that row present, a reader that
        // marked it before refusing would be caught by the Used check below.
        AddTransponder(doc.dm, 0);
        EXPECT_FALSE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, c.payload).Get()));
        EXPECT_EQ(doc.dm.ServiceTable.RecordCount(), 0);
        EXPECT_EQ(doc.dm.FavTable.RecordCount(), 0);
        EXPECT_EQ(doc.fdu.TvCounter, 0);
        ASSERT_TRUE(doc.dm.TrTable.Locate("Code", 0));
        EXPECT_FALSE(doc.dm.TrTableUsed->AsBoolean());
    }
}

// A count of zero is valid, not an error: the head alone satisfies the size check and the call
// returns true.
TEST(ServiceSectionRead, AnEmptySectionAddsNothingAndSucceeds)
{
    Document doc;
    EXPECT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_RADIO, TableHead(0, kRec)).Get()));
    EXPECT_EQ(doc.dm.ServiceTable.RecordCount(), 0);
}

// The record names transponder 9 while rows 0 and 1 exist. The failed lookup must neither reject
// the service nor mark whichever transponder row happens to be current.
TEST(ServiceSectionRead, AServiceWithoutItsTransponderIsLoadedAndMarksNothing)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    AddTransponder(dm, 0);
    AddTransponder(dm, 1);
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Section({SmallRecord(5, 0, 9)})).Get()));
    EXPECT_EQ(dm.ServiceTable.RecordCount(), 1);
    for (int32_t code : {0, 1}) {
        ASSERT_TRUE(dm.TrTable.Locate("Code", code));
        EXPECT_FALSE(dm.TrTableUsed->AsBoolean());
    }
}

// TpIdx is a full 16-bit value from the input, so it can lie past the end of the satellite map.
// The lookup has to be bounded; the index itself is still stored unchanged.
TEST(ServiceSectionRead, ATransponderIndexOutsideTheMapGivesSatelliteZero)
{
    Document doc;
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Section({SmallRecord(5, 0, 0xFFFF)})).Get()));
    doc.dm.ServiceTable.First();
    EXPECT_EQ(doc.dm.ServiceTableTpIdx->AsInteger(), 0xFFFF);
    EXPECT_EQ(doc.dm.ServiceTableSatIdx->AsInteger(), 0);
}

// ---------------------------------------------------------------- writing a service section

TEST(ServiceSectionWrite, ARecordReadIsWrittenBackWithItsUnusedBitsZero)
{
    Document doc;
    // The writer translates TpIdx through this map, so 42 must map to itself for the record to
    // come back with the same bytes.
    doc.fdu.TpIndexMap.ordinal[42] = 42;  // the transponder keeps its position
    std::vector<uint8_t> in = FullRecord();
    // NameIndex is assigned anew on writing, from the position in the name pool. The 3 of the full
    // record would come back as 0 and spoil the comparison.
    Put16(in, 12, 0);  // the first pool entry, as the writer numbers it
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Section({in})).Get()));

    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    ASSERT_EQ(w.payload.size(), 16 + kRec);
    std::vector<uint8_t> expected = in;
    // 0xF6 becomes 0x36: the six defined bits survive and the two above them are not carried
    // through the table.
    expected[26] &= 0x3F;  // bits 6-7
    expected[27] = 0;
    // 0xFEA469D5 becomes 0x02A469D5, keeping the 26 bits that have a column.
    Put32(expected, 28, Get32(expected, 28) & 0x03FFFFFFu);  // bits 26-31
    EXPECT_EQ(std::vector<uint8_t>(w.payload.begin() + 16, w.payload.end()), expected);
}

TEST(ServiceSectionWrite, LaysOutHeadAndRecordFieldByField)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    // The transponder map can hold more than the record field: 0x10003 is cut to 3, which is what
    // offset 14 must contain below.
    doc.fdu.TpIndexMap.ordinal[77] = 0x10003;  // only its low 16 bits are written
    // Many values here are wider than their field on purpose. In a packed word an unmasked value
    // would spill into its neighbours, so each has to be cut to its own width first. SvcId
    // 0x12345, for example, is written as 0x2345.
    AddService(dm, 1, "A", 0x12345, [](TDM_Q4n& d) {
        d.ServiceTableLogicalChNum->SetAsInteger(7);
        d.ServiceTablePmtPid->SetAsInteger(0x100);
        d.ServiceTablePcrPid->SetAsInteger(0x101);
        d.ServiceTableVideoPid->SetAsInteger(0x102);
        d.ServiceTableAudioPid->SetAsInteger(0x3FFF);  // 13 bits: 0x1FFF
        d.ServiceTableIsAc3->SetAsBoolean(false);
        d.ServiceTableAudioAuto->SetAsInteger(1);
        d.ServiceTableAudioRes->Clear();  // empty counts as 0
        d.ServiceTableTpIdx->SetAsInteger(77);
        d.ServiceTableFavIdx->SetAsInteger(static_cast<int32_t>(0x80000003u));
        d.ServiceTableCaSystemId->SetAsInteger(0x400);
        d.ServiceTableresBits->SetAsInteger(0x1ABCD);  // 16 bits
        d.ServiceTableTunerNum->SetAsInteger(6);       // 2 bits: 2
        d.ServiceTableIsSkip->SetAsBoolean(true);
        d.ServiceTableIsCas->SetAsBoolean(true);
        d.ServiceTableIsLock->Clear();
        d.ServiceTableIsRenamed->SetAsInteger(3);  // 1 bit
        d.ServiceTableisUsedLcn->SetAsInteger(0);
        d.ServiceTableisHd->SetAsBoolean(true);
        d.ServiceTableSoundMode->SetAsInteger(9);   // 3 bits: 1
        d.ServiceTableSoundLevel->SetAsInteger(3);
        d.ServiceTableresBits2->SetAsInteger(2);
        d.ServiceTablesubtPid->SetAsInteger(0x2001);  // 13 bits: 1
        d.ServiceTableresBits4->SetAsInteger(0x1F);   // 4 bits: 0xF
        d.ServiceTabletheme->SetAsInteger(0x1FF);     // 8 bits
        d.ServiceTablevideoStreamType->SetAsInteger(0x102);
        d.ServiceTableaudioStreamType->SetAsInteger(4);
        // Just the low 24 bits of the text belong to the provider id. The byte above them in the
        // same word is theme, where 0x1FF is cut to 0xFF.
        d.ServiceTablecsProviderId->SetAsString("FFABCDEF");  // 24 bits
        d.ServiceTablecsCaSysId->SetAsString("0001BEEF");     // 16 bits
        d.ServiceTablecurCaSystem->SetAsInteger(-2);
        d.ServiceTablecwKeyIndex->SetAsInteger(123456789);
    });

    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    EXPECT_TRUE(w.returnedBlock);
    EXPECT_EQ(w.tag, FDU_SEC_TV);
    EXPECT_EQ(w.packed, 0);
    EXPECT_TRUE(w.restZero);

    std::vector<uint8_t> expected = TableHead(1, kRec);
    std::vector<uint8_t> r(kRec, 0);
    Put16(r, 0, 0x2345);
    Put16(r, 2, 7);
    Put16(r, 4, 0x100);
    Put16(r, 6, 0x101);
    Put16(r, 8, 0x102);
    // The PID 0x3FFF is cut to 0x1FFF before the shift, and AudioAuto sets bit 1. The cleared
    // AudioRes contributes 0, so the word is 0xFFFA.
    Put16(r, 10, (0x1FFFu << 3) | 0b010);
    Put16(r, 12, 0);
    Put16(r, 14, 3);
    Put32(r, 16, 0x80000003u);
    Put32(r, 20, 0x400);
    Put16(r, 24, 0xABCD);
    // TunerNum 6 is cut to 2, IsRenamed 3 to 1, and the cleared IsLock leaves bit 4 at zero. The
    // byte is 0x2E.
    Put8(r, 26, 2u | (1u << 2) | (1u << 3) | (1u << 5));
    // SoundMode 9 is cut to 1 and subtPid 0x2001 to 1. Without the cuts, the extra bit of
    // SoundMode would land in SoundLevel and that of subtPid in resBits4.
    Put32(r, 28, (1u << 1) | (1u << 2) | (3u << 5) | (2u << 7) | (1u << 9) | (0xFu << 22));
    Put32(r, 32, 0xFFABCDEFu);
    Put8(r, 36, 0x02);
    Put8(r, 37, 4);
    Put16(r, 38, 0xBEEF);
    Put32(r, 40, 0xFFFFFFFEu);
    Put32(r, 44, 123456789u);
    expected.insert(expected.end(), r.begin(), r.end());
    EXPECT_EQ(w.payload, expected);
}

// NameIndex counts through one pool shared by both kinds, while N counts within a kind. Writing TV
// first gives S1 and S3 the indexes 0 and 1, and the radio rows S0, S2 and S4 continue with 2, 3
// and 4.
TEST(ServiceSectionWrite, RenumbersEachKindAndGivesTvNamesTheFirstIndexes)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    doc.fdu.TpIndexMap.ordinal[5] = 1;
    doc.fdu.TpIndexMap.ordinal[9] = 0;
    // Radio and TV rows interleaved, with numbers and indexes from an earlier state.
    const int typ[] = {0, 1, 0, 1, 0};
    const int32_t tp[] = {5, 9, 9, 5, 5};
    for (int i = 0; i < 5; ++i)
        AddService(dm, typ[i], "S" + std::to_string(i), 100 + i, [&](TDM_Q4n& d) {
            // These old values match none of the expected ones, so a row the writer failed to
            // renumber would stand out.
            d.ServiceTableN->SetAsInteger(50 + i);
            d.ServiceTableNameIndex->SetAsInteger(900 + i);
            d.ServiceTableTpIdx->SetAsInteger(tp[i]);
        });
    // A filter is left active before the save. The writer does not put it back: both calls leave
    // the table unfiltered.
    dm.ServiceTable.SetFilter("TypCh=1");

    const Written tv = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    EXPECT_EQ(dm.ServiceTable.Filter(), "");
    const Written radio = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 0); });
    EXPECT_EQ(dm.ServiceTable.Filter(), "");

    EXPECT_EQ(radio.tag, FDU_SEC_RADIO);
    ASSERT_EQ(tv.payload.size(), 16 + 2 * kRec);
    ASSERT_EQ(radio.payload.size(), 16 + 3 * kRec);
    EXPECT_EQ(Get16(tv.payload, 0), 2u);
    EXPECT_EQ(Get16(radio.payload, 0), 3u);
    // A field lies at 16 for the head, plus 48 for each earlier record, plus its offset in the
    // record. NameIndex of the second record is at 16 + 48 + 12 = 76.
    auto field16 = [](const Written& w, size_t rec, size_t at) { return Get16(w.payload, 16 + kRec * rec + at); };
    // SvcId, NameIndex and remapped TpIdx of each record.
    EXPECT_EQ(field16(tv, 0, 0), 101u);
    EXPECT_EQ(field16(tv, 1, 0), 103u);
    EXPECT_EQ(field16(tv, 0, 12), 0u);
    EXPECT_EQ(field16(tv, 1, 12), 1u);
    EXPECT_EQ(field16(tv, 0, 14), 0u);
    EXPECT_EQ(field16(tv, 1, 14), 1u);
    const uint32_t radioTp[] = {1, 0, 1};  // transponders 5, 9, 5
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(field16(radio, i, 0), 100u + 2 * i);
        EXPECT_EQ(field16(radio, i, 12), 2u + i);
        EXPECT_EQ(field16(radio, i, 14), radioTp[i]);
    }

    // The rows keep the numbers and indexes of the written file.
    const std::vector<Row> rows = ServiceRows(dm);
    // Listed in table order, S0 to S4. N runs separately in the two kinds: radio rows S0, S2, S4
    // get 1, 2, 3 and TV rows S1, S3 get 1, 2.
    const int32_t expectedN[] = {1, 1, 2, 2, 3};
    const int32_t expectedIndex[] = {2, 0, 3, 1, 4};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].n, expectedN[i]);
        EXPECT_EQ(rows[i].nameIndex, expectedIndex[i]);
    }
    EXPECT_EQ(doc.fdu.SvcNamePool, (std::vector<std::string>{"S1", "S3", "S0", "S2", "S4"}));
}

// The writer changes N and NameIndex while it goes through the rows, and here the table is sorted
// by one of them. If the walk followed the live order, a renumbered row could move and be skipped
// or met twice, so the order has to be fixed before the first change.
TEST(ServiceSectionWrite, WalksTheSortOrderAsItStoodAndWritesEveryRowOnce)
{
    for (const char* sortField : {"N", "NameIndex"}) {
        SCOPED_TRACE(sortField);
        Document doc;
        TDM_Q4n& dm = doc.dm;
        for (int i = 0; i < 6; ++i)
            AddService(dm, 1, "S", 200 + i, [&](TDM_Q4n& d) {
                d.ServiceTableN->SetAsInteger(i + 1);
                d.ServiceTableNameIndex->SetAsInteger(i);
            });
        dm.ServiceTable.SetSortFields(sortField);
        // Descending order puts service 205 first, the reverse of the order of insertion. Each
        // renumbered value therefore differs in sequence from the one it replaces.
        dm.ServiceTable.SetSortDescending(true);
        dm.ServiceTable.SortDefault();

        const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
        ASSERT_EQ(Get16(w.payload, 0), 6u);
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(Get16(w.payload, 16 + kRec * k), 205u - k);  // top of the grid first
            EXPECT_EQ(Get16(w.payload, 16 + kRec * k + 12), k);
        }
        // The new N follows the written order: 205 becomes 1 and 200 becomes 6, so N and SvcId
        // always add up to 206.
        for (const Row& r : ServiceRows(dm)) EXPECT_EQ(r.n, 206 - r.svcId);
    }
}

// An empty TypCh must not be taken for 0, which would make it radio. Skipped rows also add no name
// to the pool, so the indexes of the written services stay without gaps.
TEST(ServiceSectionWrite, AServiceOfNeitherKindIsNotWritten)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    AddService(dm, 1, "TV", 1);
    AddService(dm, 1, "none", 2, [](TDM_Q4n& d) { d.ServiceTableTypCh->Clear(); });
    AddService(dm, 2, "two", 3);
    AddService(dm, 0, "Radio", 4);

    const Written tv = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    const Written radio = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 0); });
    EXPECT_EQ(Get16(tv.payload, 0), 1u);
    EXPECT_EQ(Get16(radio.payload, 0), 1u);
    EXPECT_EQ(doc.fdu.SvcNamePool, (std::vector<std::string>{"TV", "Radio"}));
}

// The text is converted with "0x" put in front, as the messages show, so "a" is 10. An empty text
// is an error and not zero, because "0x" alone is no number. Letter case and leading zeros do not
// matter.
TEST(ServiceSectionWrite, CardSharingIdsMustBeHexadecimalNumbers)
{
    struct Case {
        std::string provider, caSys;
        std::string error;  // empty: written
        uint32_t word32 = 0, word38 = 0;
    };
    const Case cases[] = {
        {"00000000", "00000000", "", 0, 0},
        {"1", "a", "", 1, 0xA},
        {"abcdef", "FFFF", "", 0xABCDEF, 0xFFFF},
        {"", "00000000", "'0x' is not a valid integer value"},
        {"00000000", "", "'0x' is not a valid integer value"},
        {"00GG0000", "00000000", "'0x00GG0000' is not a valid integer value"},
        {"00000000", "12 34", "'0x12 34' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider + "/" + c.caSys);
        Document doc;
        AddService(doc.dm, 1, "A", 1, [&](TDM_Q4n& d) {
            d.ServiceTablecsProviderId->SetAsString(c.provider);
            d.ServiceTablecsCaSysId->SetAsString(c.caSys);
        });
        if (c.error.empty()) {
            const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
            // The row has no theme set, so the top byte of this word is zero and the whole word
            // equals the provider id.
            EXPECT_EQ(Get32(w.payload, 16 + 32), c.word32);
            EXPECT_EQ(Get16(w.payload, 16 + 38), c.word38);
        } else {
            try {
                RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
                ADD_FAILURE() << "no conversion error";
            } catch (const ConvertError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            // The writer works with the filter of the table, so it must clear it when a conversion
            // throws as well, or the user would be left with part of the rows.
            EXPECT_EQ(doc.dm.ServiceTable.Filter(), "");
        }
    }
}

TEST(ServiceSectionWrite, ASectionThatDoesNotFitThePlaceIsRefused)
{
    Document doc;
    for (int i = 0; i < 3; ++i) AddService(doc.dm, 1, "A", i);
    // Three services need 16 + 3 x 48 = 160 bytes of payload and 16 more in the place, 176 in all.
    // The place offered has 128, and the writer must throw instead of cutting the section short.
    EXPECT_THROW(RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); }, 16 + 16 + 2 * kRec),
                 FduImageFull);
    // Exactly 176 bytes is enough, so the limit is inclusive. The reported length is 160 because
    // it leaves out the extra 16 bytes.
    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); }, 16 + 16 + 3 * kRec);
    EXPECT_EQ(w.length, 16 + 3 * kRec);
}

// ---------------------------------------------------------------- string pools

TEST(NamePoolRead, ServiceNamesAreDecodedFromTheirOffsets)
{
    Document doc;
    const std::string forty(40, 'x');
    // The first literal is split because a hexadecimal escape takes all hex digits that follow,
    // and B and C would become part of it. The second needs an explicit length, since it begins
    // with a zero byte.
    const std::vector<std::string> entries = {
        "\x01" "BBC",
        std::string("\0Skip", 5),  // a leading zero byte is stepped over
        forty.substr(0, 39) + "y",
        "\xB0\xD1",                // Cyrillic А б
    };
    ASSERT_TRUE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_SVC_NAMES, Pool(entries)).Get()));
    // The code-page byte is still in front at this stage; splitting it off is left to name
    // resolution. The 40-character entry is cut to 32 bytes, and the stored letters B0 D1 become
    // C0 E1.
    EXPECT_EQ(doc.fdu.LoadedSvcNames,
              (std::vector<std::string>{"\x01" "BBC", "Skip", std::string(32, 'x'), "\xC0\xE1"}));
}

TEST(NamePoolRead, OffsetsNeedNotFollowTheEntryOrder)
{
    Document doc;
    std::vector<uint8_t> b(16 + 8, 0);
    Put16(b, 0, 2);
    // Offsets count from the start of the payload. The table of two entries ends at 24, where
    // "One" begins; entry 0 points past it to "Two" at 28, so the result follows the table and not
    // the layout.
    Put32(b, 16, 28);
    Put32(b, 20, 24);
    PutBytes(b, 24, std::string("One\0Two\0", 8));
    ASSERT_TRUE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_SVC_NAMES, b).Get()));
    EXPECT_EQ(doc.fdu.LoadedSvcNames, (std::vector<std::string>{"Two", "One"}));
}

TEST(NamePoolRead, AnEntryOfOneZeroByteReadsOnIntoWhatFollowsIt)
{
    Document doc;
    // Inside the pool the next entry is read; at its end nothing is left, which reads as empty.
    ASSERT_TRUE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_SVC_NAMES, Pool({"", "Next", ""})).Get()));
    // Entry 0 is a lone zero at offset 28. Stepping over it lands on 29, where "Next" starts, so
    // both entries give the same text. The last entry is the final byte of the payload, and the
    // step must not read beyond it.
    EXPECT_EQ(doc.fdu.LoadedSvcNames, (std::vector<std::string>{"Next", "Next", ""}));
}

// The whole pool has to be checked before anything is stored, for services as well as for
// networks. One bad offset refuses the good entries too.
TEST(NamePoolRead, RefusesAPoolWhoseCountOffsetsOrEndsDoNotHold)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    const std::vector<uint8_t> good = Pool({"Alpha", "Beta"});
    std::vector<uint8_t> countTooHigh = good;
    // A hundred entries would need an offset table reaching to byte 416, but the payload has 35.
    Put16(countTooHigh, 0, 100);
    std::vector<uint8_t> offsetAtEnd = good;
    // An offset equal to the size is already outside, as the last valid one is 34.
    Put32(offsetAtEnd, 20, static_cast<uint32_t>(good.size()));
    std::vector<uint8_t> offsetFar = good;
    // So close to the 32-bit limit that adding 16 in 32-bit arithmetic would wrap to 0, so a
    // bounds check based on such a sum would pass.
    Put32(offsetFar, 16, 0xFFFFFFF0u);
    std::vector<uint8_t> noZero = good;
    noZero.pop_back();
    const Case cases[] = {
        {"count above the offset table", countTooHigh},
        {"offset at the payload end", offsetAtEnd},
        {"offset far outside", offsetFar},
        {"last string without its zero byte", noZero},
        {"payload shorter than its head", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t tag : {FDU_SEC_SVC_NAMES, FDU_SEC_NET_NAMES}) {
            Document doc;
            // This transponder uses network name 0, which would be "Alpha". Its old name surviving
            // shows that a refused pool changes nothing in the table.
            AddTransponder(doc.dm, 0, 0, "old");
            EXPECT_FALSE(doc.fdu.ReadNamePool(StoredBlock(tag, c.payload).Get()));
            EXPECT_TRUE(doc.fdu.LoadedSvcNames.empty());
            ASSERT_TRUE(doc.dm.TrTable.Locate("Code", 0));
            EXPECT_EQ(doc.dm.TrTableNetName->AsString(), "old");
        }
    }
}

// The payload is a valid pool, so the refusal rests on the tag of the block alone.
TEST(NamePoolRead, AnotherTagIsRefused)
{
    Document doc;
    EXPECT_FALSE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_TV, Pool({"A"})).Get()));
    EXPECT_TRUE(doc.fdu.LoadedSvcNames.empty());
}

TEST(NamePoolRead, NetworkNamesGoToTheTranspondersThatIndexThem)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    // The indexes are crossed: transponder 0 takes entry 1 and transponder 1 takes entry 0.
    // Assigning names by row position would be noticed.
    AddTransponder(dm, 0, 1, "a");
    AddTransponder(dm, 1, 0, "b");
    AddTransponder(dm, 2, 2, "kept");  // beyond the two entries
    AddService(dm, 1, "A", 1);
    AddService(dm, 0, "B", 2);
    dm.ServiceTable.SetFilter("TypCh=0");

    ASSERT_TRUE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_NET_NAMES, Pool({"\x01" "Astra", "\xB0\xD1"})).Get()));
    const char* expected[] = {"\xC0\xE1", "\x01" "Astra", "kept"};
    for (int32_t code = 0; code < 3; ++code) {
        ASSERT_TRUE(dm.TrTable.Locate("Code", code));
        EXPECT_EQ(dm.TrTableNetName->AsString(), expected[code]);  // no code-page byte is split off
    }
    EXPECT_TRUE(doc.fdu.LoadedSvcNames.empty());
    // Reading network names clears the filter of the service table as well, although the services
    // themselves stay as they are.
    EXPECT_EQ(dm.ServiceTable.Filter(), "");
    EXPECT_EQ(dm.ServiceTable.RecordCount(), 2);
}

TEST(NamePoolWrite, LaysOutOffsetsAndStringsWithoutPadding)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    AddService(dm, 0, "R1", 1);
    AddService(dm, 1, "\xC0\xE1", 2, [](TDM_Q4n& d) { d.ServiceTableCodePage->SetAsInteger(1); });  // Cyrillic
    AddService(dm, 0, "Same", 3);
    AddService(dm, 1, "T2", 4);
    AddService(dm, 0, "Same", 5);
    // WriteNamePool has nothing of its own to collect: it writes what these two calls gathered, TV
    // names first.
    RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 0); });

    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteNamePool(p, 1); });
    EXPECT_EQ(w.tag, FDU_SEC_SVC_NAMES);
    EXPECT_TRUE(w.returnedBlock);
    EXPECT_TRUE(w.restZero);
    std::vector<uint8_t> expected(16, 0);
    Put16(expected, 0, 5);
    // Equal names are not merged. Each service has its own index, so "Same" appears twice, and
    // merging would shift the entries after it. The first entry shows the code page 1 placed
    // before the encoded letters.
    const std::vector<std::string> strings = {"\x01\xB0\xD1", "T2", "R1", "Same", "Same"};
    size_t o = 36;  // 16 + 4 x 5
    // The strings start at 36, 40, 43, 46 and 51, each right after the zero of the one before, and
    // the payload ends at 56.
    for (size_t i = 0; i < strings.size(); ++i) {
        Put32(expected, 16 + 4 * i, static_cast<uint32_t>(o));
        PutBytes(expected, o, strings[i]);
        Put8(expected, o + strings[i].size(), 0);
        o += strings[i].size() + 1;
    }
    EXPECT_EQ(w.payload, expected);
    EXPECT_EQ(w.length, o);
}

TEST(NamePoolWrite, NetworkNamesComeFromTheirOwnPool)
{
    Document doc;
    doc.fdu.NetNamePool = {"Astra", "", "Hot Bird"};
    doc.fdu.SvcNamePool = {"not this one"};
    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteNamePool(p, 0); });
    EXPECT_EQ(w.tag, FDU_SEC_NET_NAMES);
    std::vector<uint8_t> expected(16, 0);
    Put16(expected, 0, 3);
    Put32(expected, 16, 28);
    Put32(expected, 20, 34);
    Put32(expected, 24, 35);
    // Offsets are 16 + 3 x 4 = 28, then 28 + 6 = 34, then 35. The empty network name takes a
    // single zero byte; no space is put in its place as happens for services.
    PutBytes(expected, 28, std::string("Astra\0\0Hot Bird\0", 16));
    EXPECT_EQ(w.payload, expected);
}

TEST(NamePoolWrite, AnEmptyPoolIsItsHeadAlone)
{
    Document doc;
    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteNamePool(p, 1); });
    EXPECT_EQ(w.payload, std::vector<uint8_t>(16, 0));
}

// ---------------------------------------------------------------- resolving service names

TEST(ResolveServiceNames, SplitsTheCodePageAndFallsBackForEmptyNames)
{
    struct Case {
        std::string entry;
        std::string name;
        int codePage;  // -1: stays empty
    };
    // A first byte of 1, 5 or 9 is taken as a code page when text follows, while 10 stays part of
    // the name. Spaces around a real name are kept, but an entry of nothing but spaces counts as
    // empty. If the fallback is used, the code page is dropped too.
    const Case cases[] = {
        {"\x01" "BBC", "BBC", 1},
        {"\x09" "Y", "Y", 9},
        {"\x0A" "Z", "\x0A" "Z", -1},  // code 10 is no code page
        {" News ", " News ", -1},
        {"   ", "SVC_300", -1},
        {"\x05", "SVC_300", -1},
        {"\x05  ", "SVC_300", -1},
        {"", "SVC_300", -1},
        {"\xC0\xE1", "\xC0\xE1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Document doc;
        TDM_Q4n& dm = doc.dm;
        // The case sits at index 1 behind another entry, so a lookup that ignored NameIndex would
        // return "first".
        doc.fdu.LoadedSvcNames = {"first", c.entry};
        AddService(dm, 1, "New Channel", 300, [](TDM_Q4n& d) { d.ServiceTableNameIndex->SetAsInteger(1); });
        doc.fdu.ResolveServiceNames();
        dm.ServiceTable.First();
        EXPECT_EQ(dm.ServiceTableName->AsString(), c.name);
        if (c.codePage < 0) EXPECT_TRUE(dm.ServiceTableCodePage->IsNull());
        else EXPECT_EQ(dm.ServiceTableCodePage->AsInteger(), c.codePage);
    }
}

// With 400 entries the last usable index is 399. Index 400 tests the exact limit and 500 a value
// far past it; both give "SVC_" with the service id.
TEST(ResolveServiceNames, AnIndexBeyondThePoolGivesTheFallbackName)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    doc.fdu.LoadedSvcNames.assign(400, "Name");
    AddService(dm, 1, "x", 17, [](TDM_Q4n& d) { d.ServiceTableNameIndex->SetAsInteger(500); });
    AddService(dm, 0, "x", 18, [](TDM_Q4n& d) { d.ServiceTableNameIndex->SetAsInteger(399); });
    AddService(dm, 0, "x", 19, [](TDM_Q4n& d) { d.ServiceTableNameIndex->SetAsInteger(400); });
    doc.fdu.ResolveServiceNames();
    std::vector<std::string> names;
    for (const Row& r : ServiceRows(dm)) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"SVC_17", "Name", "SVC_19"}));
}

// The pool may be absent from a file. Resolution still has to name the services, and an id of 0 is
// used like any other.
TEST(ResolveServiceNames, WithoutAPoolEveryServiceGetsTheFallbackName)
{
    Document doc;
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Section({SmallRecord(12), SmallRecord(0)})).Get()));
    doc.fdu.ResolveServiceNames();
    std::vector<std::string> names;
    for (const Row& r : ServiceRows(doc.dm)) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"SVC_12", "SVC_0"}));
}

// ---------------------------------------------------------------- names through a save and a load

// Saves the services and their pool, then loads both into a fresh document and resolves the names.
struct Reloaded {
    std::vector<Row> rows;
    std::vector<Value> codePages;
};

// Returns the state after a full save and load. The writes run in the order that settles the pool
// indexes, and the load goes into a new document so that no name or pool can be carried over from
// the first one.
Reloaded SaveAndReload(Document& doc)
{
    const Written tv = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    const Written radio = RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 0); });
    const Written pool = RunWriter([&](FduPlace p) { return doc.fdu.WriteNamePool(p, 1); });
    Document again;
    EXPECT_TRUE(again.fdu.ReadServices(StoredBlock(FDU_SEC_TV, tv.payload).Get()));
    EXPECT_TRUE(again.fdu.ReadServices(StoredBlock(FDU_SEC_RADIO, radio.payload).Get()));
    EXPECT_TRUE(again.fdu.ReadNamePool(StoredBlock(FDU_SEC_SVC_NAMES, pool.payload).Get()));
    again.fdu.ResolveServiceNames();
    Reloaded out;
    out.rows = ServiceRows(again.dm);
    // Walks the table in the same way as ServiceRows, so codePages[i] belongs to rows[i]. The raw
    // value is kept because an empty code page must stay distinct from 0.
    for (RowHandle h : again.dm.ServiceTable.Snapshot()) {
        MemTable::RowReader r(again.dm.ServiceTable, h);
        out.codePages.push_back(again.dm.ServiceTableCodePage->AsValue());
    }
    return out;
}

TEST(ServiceNamesRoundTrip, AnEmptyNameComesBackAsTheFallbackNotAsItsNeighbours)
{
    Document doc;
    AddService(doc.dm, 1, "Alpha", 1);
    AddService(doc.dm, 1, "", 2);
    AddService(doc.dm, 1, "Gamma", 3);
    const Reloaded back = SaveAndReload(doc);
    // The empty name is stored as one space. A lone zero byte would be stepped over on reading and
    // give the service the name "Gamma"; the space counts as empty and leads to the fallback.
    EXPECT_EQ(doc.fdu.SvcNamePool[1], " ");
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_EQ(back.rows[0].name, "Alpha");
    EXPECT_EQ(back.rows[1].name, "SVC_2");
    EXPECT_EQ(back.rows[2].name, "Gamma");
}

TEST(ServiceNamesRoundTrip, TheCodePageByteTravelsInFrontOfTheName)
{
    Document doc;
    const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_EQ(name32.size(), 32u);
    AddService(doc.dm, 1, "Short", 1, [](TDM_Q4n& d) { d.ServiceTableCodePage->SetAsInteger(1); });
    AddService(doc.dm, 0, name32, 2, [](TDM_Q4n& d) { d.ServiceTableCodePage->SetAsInteger(1); });
    AddService(doc.dm, 0, "", 3, [](TDM_Q4n& d) { d.ServiceTableCodePage->SetAsInteger(5); });
    const Reloaded back = SaveAndReload(doc);
    // Index 1 is the first radio service, after the single TV name. The code page adds one byte to
    // the 32 characters, one more than the reader takes, so 31 characters of the name remain.
    EXPECT_EQ(doc.fdu.SvcNamePool[1].size(), 33u);
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_EQ(back.rows[0].name, "Short");
    EXPECT_EQ(back.codePages[0], Value(int32_t{1}));
    // 33 bytes written, 32 read back: the name loses its last character.
    EXPECT_EQ(back.rows[1].name, name32.substr(0, 31));
    EXPECT_EQ(back.codePages[1], Value(int32_t{1}));
    // A code-page byte alone counts as an empty name.
    EXPECT_EQ(back.rows[2].name, "SVC_3");
    // The saved code page 5 is lost with the empty name, because the fallback leaves the column
    // empty.
    EXPECT_TRUE(IsNullValue(back.codePages[2]));
}

TEST(ServiceNamesRoundTrip, NamesNotEditedGoBackWithTheBytesRead)
{
    // 0xF0 and 0xF8 read unchanged but would encode as other letters; 0xB0 is a plain А.
    const std::vector<uint8_t> svcPool = Pool({"\x01" "A\xF0", "\xF8\xB0", "Plain"});
    const std::vector<uint8_t> netPool = Pool({"Net\xFA", "\xB0"});
    Document doc;
    TDM_Q4n& dm = doc.dm;
    AddTransponder(dm, 0, 0);
    AddTransponder(dm, 1, 1);
    doc.fdu.TpIndexMap.ordinal[0] = 0;
    ASSERT_TRUE(doc.fdu.ReadServices(
        StoredBlock(FDU_SEC_TV, Section({SmallRecord(1, 0), SmallRecord(2, 1), SmallRecord(3, 2)})).Get()));
    ASSERT_TRUE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_SVC_NAMES, svcPool).Get()));
    ASSERT_TRUE(doc.fdu.ReadNamePool(StoredBlock(FDU_SEC_NET_NAMES, netPool).Get()));
    doc.fdu.ResolveServiceNames();

    doc.fdu.Reset();
    RunWriter([&](FduPlace p) { return doc.fdu.WriteTransponders(p); });
    RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 1); });
    RunWriter([&](FduPlace p) { return doc.fdu.WriteServices(p, 0); });
    EXPECT_EQ(RunWriter([&](FduPlace p) { return doc.fdu.WriteNamePool(p, 1); }).payload, svcPool);
    EXPECT_EQ(RunWriter([&](FduPlace p) { return doc.fdu.WriteNamePool(p, 0); }).payload, netPool);
}

}  // namespace
