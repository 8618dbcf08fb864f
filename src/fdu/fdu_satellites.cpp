// The satellite, LNB and transponder sections, and the position maps that translate between row
// Codes in memory and record positions in the file.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "data/data_module.h"
#include "fdu/fdu.h"

namespace {

constexpr uint16_t kSatRecordSize = 48;
constexpr size_t kSatNameSize = 32;
constexpr uint16_t kLnbRecordSize = 28;
constexpr uint16_t kTpRecordSize = 18;
// Upper bounds on the rows taken from a section. A larger count is not refused: a satellite
// section that claims and holds 300 records gives 250 rows with Codes 0 to 249, and the rest is
// passed over.
constexpr uint16_t kSatReadLimit = 250;
constexpr uint16_t kLnbReadLimit = 67;
constexpr uint16_t kTpReadLimit = 8000;
constexpr size_t kTpTrailerSize = 2;  // two zero bytes after the last transponder record

// The records of a table section, when its head names the expected record size and its payload
// holds every record the reader takes: the count, cut to the reader's limit; nullptr otherwise
// (the section is refused). `count` is the number of records to read.
const uint8_t* TableRecords(const FduBlock& block, uint16_t recordSize, uint16_t limit, uint16_t& count)
{
    if (block.length < kFduTableHeaderSize) return nullptr;
    count = std::min(GetU16(block.payload), limit);
    if (GetU16(block.payload + 2) != recordSize) return nullptr;
    if (static_cast<uint64_t>(count) * recordSize > block.length - kFduTableHeaderSize) return nullptr;
    return block.payload + kFduTableHeaderSize;
}

// Keeps the insert and scroll rules of a reader's table quiet up to its last row (which the
// reader lets them run for), when the table has no rows yet: rows of a second section meet those
// already there, repeat their Codes and are refused, and such a load goes row by row.
std::optional<MemTable::QuietRules> QuietForLoad(MemTable& table)
{
    if (table.OrderCount() != 0) return std::nullopt;
    return std::optional<MemTable::QuietRules>(std::in_place, table);
}

// The width has to stay below 32, since shifting a 32-bit one by 32 is undefined.
uint32_t Bits(uint32_t value, int shift, int width) { return (value >> shift) & ((1u << width) - 1u); }
// Cuts a field to its place in the record, so that an oversized or negative value cannot spill
// into neighbouring bits: -1 in 8 bits becomes 255, and 5 in 2 bits becomes 1.
uint32_t Low(const Field* f, int width) { return static_cast<uint32_t>(f->AsInteger()) & ((1u << width) - 1u); }
uint32_t Flag(const Field* f) { return f->AsBoolean() ? 1u : 0u; }

// Posts the pending row read from a record; a refused row (duplicate Code) is dropped so that it
// cannot come back at the next move of the cursor, and the error goes on.
void PostRead(MemTable& table)
{
    try {
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
}

// Tenths of a degree, nearest whole number (halves away from zero), kept to the 16-bit range.
int32_t UsalsTenths(double degrees)
{
    // NaN fails both range comparisons below and would reach the integer cast, where the result is
    // undefined.
    if (std::isnan(degrees)) return 0;
    // 19.2 gives 192 and -30.0 gives -300. The limits are applied while the value is still a
    // double, because casting one that is out of range is undefined.
    const double tenths = std::round(degrees * 10.0);
    if (tenths < -32768.0) return -32768;
    if (tenths > 32767.0) return 32767;
    return static_cast<int32_t>(tenths);
}

// The rows a writer lays out, in the table's current order. The count field holds 16 bits; a table
// beyond that cannot be written whole, so the document does not fit the image.
std::vector<RowHandle> RowsToWrite(MemTable& table)
{
    std::vector<RowHandle> rows = table.Snapshot();
    // 65535 rows still fit the count; 65536 would be stored as 0.
    if (rows.size() > 0xFFFF) throw FduImageFull();
    return rows;
}

// Sets an Integer field of the current row, editing and posting it when the value changes.
void Renumber(MemTable& table, RowHandle row, const std::initializer_list<std::pair<Field*, int32_t>>& values)
{
    // A null field counts as different, so it gets its number even when that is 0. All values go
    // in under one Edit and Post, and a row that already holds them is not edited at all. The
    // reader lives in its own scope so that it is gone before GotoRow moves the cursor.
    bool same = true;
    {
        MemTable::RowReader reader(table, row);
        for (const auto& [field, value] : values)
            if (field->IsNull() || field->AsInteger() != value) same = false;
    }
    if (same) return;
    table.GotoRow(row);
    table.Edit();
    for (const auto& [field, value] : values) field->SetAsInteger(value);
    table.Post();
}

}  // namespace

// ---------------------------------------------------------------- position maps

void CFdu::ClearSatelliteLoadState()
{
    // The two ordinal maps are emptied, but satIndex keeps its length and only goes back to zeros:
    // TpSatIndex uses that length as its limit, and ReadTransponders stores by index without
    // growing it.
    SatOrdinalMap.clear();
    TpIndexMap.ordinal.clear();
    TpIndexMap.satIndex.assign(TpIndexMap.satIndex.size(), 0);
}

// Gives the file position that WriteSatellites assigned to a Code, so it is useful only after that
// writer has run. The range test precedes the narrowing, otherwise 4294967297 would be taken for
// Code 1. An unknown Code gives 0, which is also the position of the first satellite; the caller
// cannot tell the two apart.
int32_t CFdu::SatOrdinal(int64_t code) const
{
    if (code < INT32_MIN || code > INT32_MAX) return 0;
    const auto it = SatOrdinalMap.find(static_cast<int32_t>(code));
    return it == SatOrdinalMap.end() ? 0 : it->second;
}

// The counterpart for transponders, filled by WriteTransponders and used by WriteServices. It has
// the same fallback to 0.
int32_t CFdu::TpOrdinal(int64_t code) const
{
    if (code < INT32_MIN || code > INT32_MAX) return 0;
    const auto it = TpIndexMap.ordinal.find(static_cast<int32_t>(code));
    return it == TpIndexMap.ordinal.end() ? 0 : it->second;
}

// Works on the record index in the loaded file, for ReadServices, and therefore needs the
// transponders read beforehand. An index outside the array and a record skipped for its zero
// frequency both give 0.
uint16_t CFdu::TpSatIndex(int64_t recordIndex) const
{
    if (recordIndex < 0 || recordIndex >= static_cast<int64_t>(TpIndexMap.satIndex.size())) return 0;
    return TpIndexMap.satIndex[static_cast<size_t>(recordIndex)];
}

// ---------------------------------------------------------------- readers

bool CFdu::ReadSatellites(const FduBlock& block)
{
    uint16_t count = 0;
    const uint8_t* records = TableRecords(block, kSatRecordSize, kSatReadLimit, count);
    if (!records) return false;
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.SatelliteTable;
    const int n = count;
    std::string read;
    // The rows are written whole: the insert rule's N (from the Code the row is given) below, its
    // other defaults by the record.
    std::optional<MemTable::QuietRules> quiet = QuietForLoad(t);
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = records + static_cast<size_t>(i) * kSatRecordSize;
        if (i == n - 1) quiet.reset();
        t.Append();
        MemTable::NewRowWriter w(t);
        w.Int(*dm.SatelliteTableN, dm.SatelliteTableCode->AsInteger() + 1);
        w.Int(*dm.SatelliteTableCode, i);
        const std::string name = DecodeText(r, kSatNameSize, &read);
        w.Text(*dm.SatelliteTableName, name);
        KeepReadName(SatNamesRead, i, name, read, kSatNameSize);
        w.Float(*dm.SatelliteTableUSALS, static_cast<int16_t>(GetU16(r + 32)) / 10.0);
        w.Int(*dm.SatelliteTablePosition, GetU16(r + 34));
        w.Int(*dm.SatelliteTableLnb_Index, r[36]);
        w.Int(*dm.SatelliteTableres, r[37]);
        w.Int(*dm.SatelliteTablesatNum, GetU16(r + 38));
        PostRead(t);
    }
    t.First();
    return true;
}

bool CFdu::ReadLnbs(const FduBlock& block)
{
    uint16_t count = 0;
    const uint8_t* records = TableRecords(block, kLnbRecordSize, kLnbReadLimit, count);
    if (!records) return false;
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.LnbTable;
    const int n = count;
    // The insert rule writes N only (from the Code the row is given), as below.
    std::optional<MemTable::QuietRules> quiet = QuietForLoad(t);
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = records + static_cast<size_t>(i) * kLnbRecordSize;
        if (i == n - 1) quiet.reset();
        t.Append();
        MemTable::NewRowWriter w(t);
        w.Int(*dm.LnbTableN, dm.LnbTableCode->AsInteger() + 1);
        w.Int(*dm.LnbTableCode, i);
        w.Int(*dm.LnbTableType, r[0]);
        w.Int(*dm.LnbTableres0, r[1]);
        w.Int(*dm.LnbTableFreq, GetU16(r + 2));
        w.Int(*dm.LnbTableLowFreq, GetU16(r + 4));
        w.Int(*dm.LnbTableHighFreq, GetU16(r + 6));
        w.Int(*dm.LnbTableDiseqc10, r[8]);
        w.Int(*dm.LnbTableDiseqc11, r[9]);
        w.Int(*dm.LnbTableLegacy, r[10]);
        w.Int(*dm.LnbTableres1, r[11]);
        w.Int(*dm.LnbTableres2, r[12]);
        const uint32_t b13 = r[13];
        w.Bool(*dm.LnbTableLnbPower, Bits(b13, 0, 1) != 0);
        w.Bool(*dm.LnbTableV12, Bits(b13, 1, 1) != 0);
        w.Bool(*dm.LnbTableKh22, Bits(b13, 2, 1) != 0);
        w.Int(*dm.LnbTablePositioner, static_cast<int32_t>(Bits(b13, 3, 2)));
        w.Bool(*dm.LnbTableUsed, Bits(b13, 5, 1) != 0);
        w.Int(*dm.LnbTableResBit, static_cast<int32_t>(Bits(b13, 6, 2)));
        w.Int(*dm.LnbTablePositionerIdx, r[14]);
        w.Int(*dm.LnbTablediseqc10_2, r[15]);
        w.Int(*dm.LnbTablesaTCR_pos, static_cast<int32_t>(Bits(r[16], 0, 4)));
        w.Int(*dm.LnbTablesaTCR_ub, static_cast<int32_t>(Bits(r[16], 4, 4)));
        w.Int(*dm.LnbTableres3, r[17]);
        PostRead(t);
    }
    t.First();
    return true;
}

bool CFdu::ReadTransponders(const FduBlock& block)
{
    uint16_t count = 0;
    const uint8_t* records = TableRecords(block, kTpRecordSize, kTpReadLimit, count);
    if (!records) return false;
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.TrTable;
    const int n = count;
    // The rows are written whole: the insert rule's N (from the Code the row is given) and Used
    // below, its other defaults by the record.
    int last = n - 1;
    while (last >= 0 && GetU16(records + static_cast<size_t>(last) * kTpRecordSize) == 0) --last;
    std::optional<MemTable::QuietRules> quiet = QuietForLoad(t);
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = records + static_cast<size_t>(i) * kTpRecordSize;
        const uint16_t freq = GetU16(r);
        if (freq == 0) continue;  // an empty record: no row, no map entry
        const uint16_t satIdx = GetU16(r + 8);
        if (i == last) quiet.reset();
        t.Append();
        MemTable::NewRowWriter w(t);
        w.Int(*dm.TrTableN, dm.TrTableCode->AsInteger() + 1);
        w.Bool(*dm.TrTableUsed, false);
        w.Int(*dm.TrTableCode, i);
        w.Int(*dm.TrTableFreq, freq);
        w.Int(*dm.TrTableSr, GetU16(r + 2));
        w.Int(*dm.TrTableOrgNetId, GetU16(r + 4));
        w.Int(*dm.TrTableTsId, GetU16(r + 6));
        w.Int(*dm.TrTableSatIdx, satIdx);
        w.Int(*dm.TrTableNameIndex, GetU16(r + 10));
        const uint32_t w12 = GetU16(r + 12);
        w.Int(*dm.TrTablePolar, static_cast<int32_t>(Bits(w12, 0, 4)));
        w.Int(*dm.TrTablechNum, static_cast<int32_t>(Bits(w12, 4, 7)));
        w.Int(*dm.TrTableresBits1, static_cast<int32_t>(Bits(w12, 11, 1)));
        w.Int(*dm.TrTableresBits2, static_cast<int32_t>(Bits(w12, 12, 2)));
        w.Int(*dm.TrTablexorTs, static_cast<int32_t>(Bits(w12, 14, 1)));
        w.Int(*dm.TrTableresBits, static_cast<int32_t>(Bits(w12, 15, 1)));
        w.Int(*dm.TrTabletimeCalibrated, static_cast<int32_t>(Bits(r[14], 0, 2)));
        w.Int(*dm.TrTableotaTp, static_cast<int32_t>(Bits(r[14], 2, 2)));
        w.Int(*dm.TrTableresBits12, static_cast<int32_t>(Bits(GetU16(r + 16), 0, 14)));
        PostRead(t);
        TpIndexMap.satIndex[static_cast<size_t>(i)] = satIdx;
    }
    return true;
}

// ---------------------------------------------------------------- writers

uint8_t* CFdu::WriteLnbs(FduPlace place)
{
    // The payload is reserved before it is cleared, and the clearing matters: bytes 18 to 27 of
    // each record are never set below and go out as zeros. No other section writer here needs a
    // position from this table, so no map is filled.
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.LnbTable;
    const std::vector<RowHandle> rows = RowsToWrite(t);
    const uint32_t length = static_cast<uint32_t>(kFduTableHeaderSize + kLnbRecordSize * rows.size());
    place.Reserve(length);
    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(rows.size()));
    PutU16(p + 2, kLnbRecordSize);
    for (size_t k = 0; k < rows.size(); ++k) {
        MemTable::RowReader reader(t, rows[k]);
        uint8_t* r = p + kFduTableHeaderSize + k * kLnbRecordSize;
        r[0] = static_cast<uint8_t>(Low(dm.LnbTableType, 8));
        r[1] = static_cast<uint8_t>(Low(dm.LnbTableres0, 8));
        PutU16(r + 2, Low(dm.LnbTableFreq, 16));
        PutU16(r + 4, Low(dm.LnbTableLowFreq, 16));
        PutU16(r + 6, Low(dm.LnbTableHighFreq, 16));
        r[8] = static_cast<uint8_t>(Low(dm.LnbTableDiseqc10, 8));
        r[9] = static_cast<uint8_t>(Low(dm.LnbTableDiseqc11, 8));
        r[10] = static_cast<uint8_t>(Low(dm.LnbTableLegacy, 8));
        r[11] = static_cast<uint8_t>(Low(dm.LnbTableres1, 8));
        r[12] = static_cast<uint8_t>(Low(dm.LnbTableres2, 8));
        r[13] = static_cast<uint8_t>(Flag(dm.LnbTableLnbPower) | Flag(dm.LnbTableV12) << 1 | Flag(dm.LnbTableKh22) << 2 |
                                     Low(dm.LnbTablePositioner, 2) << 3 | Flag(dm.LnbTableUsed) << 5 |
                                     Low(dm.LnbTableResBit, 2) << 6);
        r[14] = static_cast<uint8_t>(Low(dm.LnbTablePositionerIdx, 8));
        r[15] = static_cast<uint8_t>(Low(dm.LnbTablediseqc10_2, 8));
        r[16] = static_cast<uint8_t>(Low(dm.LnbTablesaTCR_pos, 4) | Low(dm.LnbTablesaTCR_ub, 4) << 4);
        r[17] = static_cast<uint8_t>(Low(dm.LnbTableres3, 8));
    }
    return place.Finish(FDU_SEC_LNBS, length);
}

uint8_t* CFdu::WriteSatellites(FduPlace place)
{
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.SatelliteTable;
    const std::vector<RowHandle> rows = RowsToWrite(t);
    const uint32_t length = static_cast<uint32_t>(kFduTableHeaderSize + kSatRecordSize * rows.size());
    place.Reserve(length);
    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(rows.size()));
    PutU16(p + 2, kSatRecordSize);
    for (size_t k = 0; k < rows.size(); ++k) {
        const int32_t ordinal = static_cast<int32_t>(k);
        {
            MemTable::RowReader reader(t, rows[k]);
            SatOrdinalMap[dm.SatelliteTableCode->AsInteger()] = ordinal;
        }
        Renumber(t, rows[k], {{dm.SatelliteTableN, ordinal + 1}});
        MemTable::RowReader reader(t, rows[k]);
        uint8_t* r = p + kFduTableHeaderSize + k * kSatRecordSize;
        const std::string text = dm.SatelliteTableName->AsString();
        const std::array<uint8_t, 128> name =
            EncodeText(text, BytesRead(SatNamesRead, dm.SatelliteTableCode->AsInteger(), text));
        std::memcpy(r, name.data(), kSatNameSize);
        PutU16(r + 32, static_cast<uint32_t>(UsalsTenths(dm.SatelliteTableUSALS->AsFloat())));
        PutU16(r + 34, Low(dm.SatelliteTablePosition, 16));
        r[36] = static_cast<uint8_t>(Low(dm.SatelliteTableLnb_Index, 8));
        r[37] = static_cast<uint8_t>(Low(dm.SatelliteTableres, 8));
        PutU16(r + 38, Low(dm.SatelliteTablesatNum, 16));
    }
    return place.Finish(FDU_SEC_SATELLITES, length);
}

uint8_t* CFdu::WriteTransponders(FduPlace place)
{
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.TrTable;
    const std::vector<RowHandle> rows = RowsToWrite(t);
    const uint32_t length =
        static_cast<uint32_t>(kFduTableHeaderSize + kTpRecordSize * rows.size() + kTpTrailerSize);
    place.Reserve(length);
    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(rows.size()));
    PutU16(p + 2, kTpRecordSize);
    for (size_t k = 0; k < rows.size(); ++k) {
        const int32_t ordinal = static_cast<int32_t>(k);
        int32_t nameIndex = 0;
        {
            MemTable::RowReader reader(t, rows[k]);
            const int32_t code = dm.TrTableCode->AsInteger();
            TpIndexMap.ordinal[code] = ordinal;
            NetNamePool.push_back(dm.TrTableNetName->AsString());
            NetNamePoolRead.resize(NetNamePool.size() - 1);
            NetNamePoolRead.emplace_back(BytesRead(NetNamesRead, code, NetNamePool.back()));
            nameIndex = static_cast<int32_t>(NetNamePool.size() - 1);
        }
        Renumber(t, rows[k], {{dm.TrTableN, ordinal + 1}, {dm.TrTableNameIndex, nameIndex}});
        MemTable::RowReader reader(t, rows[k]);
        uint8_t* r = p + kFduTableHeaderSize + k * kTpRecordSize;
        PutU16(r, Low(dm.TrTableFreq, 16));
        PutU16(r + 2, Low(dm.TrTableSr, 16));
        PutU16(r + 4, Low(dm.TrTableOrgNetId, 16));
        PutU16(r + 6, Low(dm.TrTableTsId, 16));
        PutU16(r + 8, static_cast<uint32_t>(SatOrdinal(dm.TrTableSatIdx->AsInteger())) & 0xFFFFu);
        PutU16(r + 10, static_cast<uint32_t>(nameIndex) & 0xFFFFu);
        PutU16(r + 12, Low(dm.TrTablePolar, 4) | Low(dm.TrTablechNum, 7) << 4 | Low(dm.TrTableresBits1, 1) << 11 |
                           Low(dm.TrTableresBits2, 2) << 12 | Low(dm.TrTablexorTs, 1) << 14 |
                           Low(dm.TrTableresBits, 1) << 15);
        r[14] = static_cast<uint8_t>(Low(dm.TrTabletimeCalibrated, 2) | Low(dm.TrTableotaTp, 2) << 2);
        PutU16(r + 16, Low(dm.TrTableresBits12, 14));
    }
    return place.Finish(FDU_SEC_TRANSPONDERS, length);
}
