// The TV and radio service sections (48-byte records) and the two string pools: service names
// and the transponders' network names.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "fdu/fdu.h"
#include "platform/value.h"

namespace {

// The record step, which is also the size the section head must name for ReadServices to accept
// it.
constexpr size_t kSvcRecordSize = 48;
constexpr size_t kPoolHeadSize = 16;
constexpr size_t kNameBytes = 32;  // a pool string decodes to at most 32 characters

// A card-sharing id held as hexadecimal text; raises the conversion error for anything else.
uint32_t HexField(const Field& f) { return static_cast<uint32_t>(StrToInt("0x" + f.AsString())); }

// Widths must stay below 32, as a shift by 32 is undefined.
uint32_t Bits(uint32_t word, unsigned shift, unsigned width) { return (word >> shift) & ((1u << width) - 1u); }
uint32_t Put(int32_t value, unsigned shift, unsigned width)
{
    // The inverse of Bits. The value is masked before the shift, so it cannot reach its
    // neighbours: Put(-1, 3, 13) gives 0xFFF8.
    return (static_cast<uint32_t>(value) & ((1u << width) - 1u)) << shift;
}
uint32_t Flag(const Field& f, unsigned shift) { return f.AsBoolean() ? 1u << shift : 0u; }
// For one-bit values held in Integer fields. Just the lowest bit counts, so 2 is written as 0.
uint32_t FlagInt(const Field& f, unsigned shift) { return Put(f.AsInteger(), shift, 1); }

// Resets a table's filter however the walk inside ends.
class FilterReset {
public:
    // Keeps a reference, so the table must outlive this object. Copying is disabled so that one
    // guard means one reset.
    explicit FilterReset(MemTable& table) : table_(table) {}
    ~FilterReset()
    {
        try {
            table_.SetFilter("");
        } catch (...) {  // never raise from a destructor; the empty text always parses
        }
    }
    FilterReset(const FilterReset&) = delete;
    FilterReset& operator=(const FilterReset&) = delete;

private:
    MemTable& table_;
};

// The offsets of a string pool, checked: the offset table lies in the payload, and every string
// starts inside it and ends with a zero byte before its end. Empty when the pool is refused.
bool PoolOffsets(const FduBlock& block, std::vector<uint32_t>& offsets)
{
    if (block.length < kPoolHeadSize) return false;
    const uint8_t* p = block.payload;
    const size_t n = GetU16(p);
    if (kPoolHeadSize + 4 * n > block.length) return false;
    offsets.resize(n);
    // A string ends before the payload does exactly when it starts at or before the payload's
    // last zero byte: one look at the payload, however many strings start where.
    size_t lastZero = block.length;
    for (size_t k = block.length; k-- > 0;)
        if (p[k] == 0) {
            lastZero = k;
            break;
        }
    for (size_t i = 0; i < n; ++i) {
        const uint32_t o = GetU32(p + kPoolHeadSize + 4 * i);
        if (o >= block.length || lastZero == block.length || o > lastZero) return false;
        offsets[i] = o;
    }
    return true;
}

// Whether a bulk pass over a table's committed rows may write them in place: a load not told to go
// row by row, on a table that shows every row in row order with its controls suspended.
bool UpdateInPlace(const MemTable& table)
{
    return MemTable::QuietRules::Allowed && table.State() == TableState::Browse && table.PlainOrder() &&
           table.ControlsDisabled();
}

}  // namespace

void CFdu::ClearServiceLoadState()
{
    LoadedSvcNames.clear();
    LoadedSvcNamesRead.clear();
    TvCounter = 0;
    RadioCounter = 0;
}

// ---------------------------------------------------------------- reading

bool CFdu::ReadServices(const FduBlock& block)
{
    if (block.length < kFduTableHeaderSize) return false;
    const uint8_t* p = block.payload;
    const size_t n = GetU16(p);
    if (GetU16(p + 2) != kSvcRecordSize) return false;
    if (kFduTableHeaderSize + kSvcRecordSize * n > block.length) return false;

    TDM_Q4n& dm = *DM_Q4n;
    MemTable& svc = dm.ServiceTable;
    const int t = block.tag == FDU_SEC_TV ? 1 : 0;

    MemTable& tr = dm.TrTable;
    // Every row but the last is appended with the insert and scroll rules of both tables quiet:
    // the row's fields are written once, the name the insert rule gives included. The last row
    // runs every rule, so what the rules leave in the window is what the last row's rules leave,
    // as row by row.
    // Each service marks its transponder used. Where TrTable shows every row in row order with
    // its controls suspended, the transponders are noted and marked in one pass after the rows
    // (one that is used already is not posted again); the cursor then goes to the transponder
    // found last, its scroll rule running, as a locate per service leaves it. Otherwise each
    // service locates and posts its transponder.
    const bool markAfter = UpdateInPlace(tr);
    std::vector<uint16_t> tps;  // the transponder of each service appended, in order
    if (markAfter) tps.reserve(n);
    bool trScrollOwed = false;  // the scroll rule of a quiet, found transponder has not run since
    auto readRecord = [&](size_t i, bool quiet) {
        const uint8_t* r = p + kFduTableHeaderSize + kSvcRecordSize * i;
        svc.Append();
        MemTable::NewRowWriter w(svc);
        if (quiet) w.Text(*dm.ServiceTableName, TDM_Q4n::kNewServiceName);
        int& counter = t == 1 ? TvCounter : RadioCounter;
        ++counter;
        w.Int(*dm.ServiceTableN, counter);

        w.Int(*dm.ServiceTableSvcId, GetU16(r + 0));
        w.Int(*dm.ServiceTableLogicalChNum, GetU16(r + 2));
        w.Int(*dm.ServiceTablePmtPid, GetU16(r + 4));
        w.Int(*dm.ServiceTablePcrPid, GetU16(r + 6));
        w.Int(*dm.ServiceTableVideoPid, GetU16(r + 8));
        const uint32_t audio = GetU16(r + 10);
        w.Bool(*dm.ServiceTableIsAc3, Bits(audio, 0, 1) != 0);
        w.Int(*dm.ServiceTableAudioAuto, static_cast<int32_t>(Bits(audio, 1, 1)));
        w.Int(*dm.ServiceTableAudioRes, static_cast<int32_t>(Bits(audio, 2, 1)));
        w.Int(*dm.ServiceTableAudioPid, static_cast<int32_t>(Bits(audio, 3, 13)));
        w.Int(*dm.ServiceTableNameIndex, GetU16(r + 12));
        const uint16_t tpIdx = GetU16(r + 14);
        w.Int(*dm.ServiceTableTpIdx, tpIdx);
        const uint32_t favIdx = GetU32(r + 16);
        w.Int(*dm.ServiceTableFavIdx, static_cast<int32_t>(favIdx));
        const uint32_t caSystemId = GetU32(r + 20);
        w.Int(*dm.ServiceTableCaSystemId, static_cast<int32_t>(caSystemId));
        w.Int(*dm.ServiceTableresBits, GetU16(r + 24));
        const uint32_t flags = r[26];  // bits 6-7 and byte 27 carry nothing
        w.Int(*dm.ServiceTableTunerNum, static_cast<int32_t>(Bits(flags, 0, 2)));
        w.Bool(*dm.ServiceTableIsSkip, Bits(flags, 2, 1) != 0);
        w.Bool(*dm.ServiceTableIsCas, Bits(flags, 3, 1) != 0);
        w.Bool(*dm.ServiceTableIsLock, Bits(flags, 4, 1) != 0);
        w.Int(*dm.ServiceTableIsRenamed, static_cast<int32_t>(Bits(flags, 5, 1)));
        const uint32_t word = GetU32(r + 28);  // bits 26-31 carry nothing
        w.Int(*dm.ServiceTableisUsedLcn, static_cast<int32_t>(Bits(word, 0, 1)));
        w.Bool(*dm.ServiceTableisHd, Bits(word, 1, 1) != 0);
        w.Int(*dm.ServiceTableSoundMode, static_cast<int32_t>(Bits(word, 2, 3)));
        w.Int(*dm.ServiceTableSoundLevel, static_cast<int32_t>(Bits(word, 5, 2)));
        w.Int(*dm.ServiceTableresBits2, static_cast<int32_t>(Bits(word, 7, 2)));
        w.Int(*dm.ServiceTablesubtPid, static_cast<int32_t>(Bits(word, 9, 13)));
        w.Int(*dm.ServiceTableresBits4, static_cast<int32_t>(Bits(word, 22, 4)));
        const uint32_t provider = GetU32(r + 32);
        w.Text(*dm.ServiceTablecsProviderId, Hex8(provider & 0xFFFFFFu));
        w.Int(*dm.ServiceTabletheme, static_cast<int32_t>(provider >> 24));
        w.Int(*dm.ServiceTablevideoStreamType, r[36]);
        w.Int(*dm.ServiceTableaudioStreamType, r[37]);
        w.Text(*dm.ServiceTablecsCaSysId, Hex8(GetU16(r + 38)));
        w.Int(*dm.ServiceTablecurCaSystem, static_cast<int32_t>(GetU32(r + 40)));
        w.Int(*dm.ServiceTablecwKeyIndex, static_cast<int32_t>(GetU32(r + 44)));

        w.Text(*dm.ServiceTableCaSystem, CaSystemName(caSystemId));
        w.Int(*dm.ServiceTableTypCh, t);
        // Satellites and transponders take their record index as Code on load.
        w.Int(*dm.ServiceTableSatIdx, TpSatIndex(tpIdx));
        svc.Post();

        if (markAfter) {
            tps.push_back(tpIdx);
        } else if (tr.Locate(*dm.TrTableCode, static_cast<int32_t>(tpIdx))) {
            trScrollOwed = quiet;
            if (!quiet || !dm.TrTableUsed->AsBoolean()) {
                tr.Edit();
                dm.TrTableUsed->SetAsBoolean(true);
                tr.Post();
            }
        }
        AddFavourites(favIdx);
    };
    // The Used pass: every transponder a service names, in row order, then the cursor.
    auto markUsed = [&] {
        if (tps.empty()) return;
        const size_t span = static_cast<size_t>(*std::max_element(tps.begin(), tps.end())) + 1;
        std::vector<uint8_t> named(span, 0);
        std::vector<RowHandle> rowOf(span, nullptr);  // the transponder of each Code named
        for (uint16_t tp : tps) named[tp] = 1;
        for (RowHandle row : tr.Snapshot()) {
            if (const Cell* c = tr.StoredCell(row, *dm.TrTableCode); !c || c->IsNull()) continue;
            const int32_t code = tr.StoredInteger(row, *dm.TrTableCode);
            if (code < 0 || static_cast<size_t>(code) >= span || !named[static_cast<size_t>(code)]) continue;
            rowOf[static_cast<size_t>(code)] = row;
            int64_t used = 0;  // a Boolean field holds true, false or nothing
            if (const Cell* u = tr.StoredCell(row, *dm.TrTableUsed); u && u->Numeric(used) && used != 0) continue;
            MemTable::RowUpdate update(tr, row);
            update.Bool(*dm.TrTableUsed, true);
            update.Commit();
        }
        for (size_t k = tps.size(); k-- > 0;)
            if (rowOf[tps[k]]) {
                tr.Locate(*dm.TrTableCode, static_cast<int32_t>(tps[k]));
                break;
            }
    };
    if (n == 0) return true;
    try {
        {
            const MemTable::QuietRules quietServices(svc), quietTransponders(tr);
            for (size_t i = 0; i + 1 < n; ++i) readRecord(i, true);
        }
        readRecord(n - 1, false);
    } catch (...) {
        markUsed();  // the services read so far have marked theirs, as row by row
        throw;
    }
    markUsed();
    // The transponder found last is the current one: its scroll rule runs as it did row by row.
    if (trScrollOwed && tr.AfterScroll) tr.AfterScroll(tr);
    return true;
}

bool CFdu::ReadNamePool(const FduBlock& block)
{
    if (block.tag != FDU_SEC_SVC_NAMES && block.tag != FDU_SEC_NET_NAMES) return false;
    std::vector<uint32_t> offsets;
    if (!PoolOffsets(block, offsets)) return false;

    const uint8_t* p = block.payload;
    std::string read;  // the bytes of the string just decoded, where its text does not give them back
    // The string at `o`, at most 32 bytes and never past the payload.
    auto decode = [&](size_t o) { return DecodeText(p + o, std::min(kNameBytes, block.length - o), &read); };

    TDM_Q4n& dm = *DM_Q4n;
    if (block.tag == FDU_SEC_SVC_NAMES) {
        LoadedSvcNames.reserve(LoadedSvcNames.size() + offsets.size());
        for (uint32_t o : offsets) {
            size_t at = o;
            if (p[at] == 0) ++at;  // an entry that begins with 0 is read from the byte after it
            LoadedSvcNames.push_back(at < block.length ? decode(at) : std::string());
            if (at < block.length && !read.empty()) LoadedSvcNamesRead[LoadedSvcNames.size() - 1] = read;
        }
    } else {
        MemTable& tr = dm.TrTable;
        struct Named {
            RowHandle row;
            int32_t index, code;
        };
        std::vector<Named> named;
        for (RowHandle row : tr.Snapshot()) {
            const int32_t index = tr.StoredInteger(row, *dm.TrTableNameIndex);
            if (index >= 0 && static_cast<size_t>(index) < offsets.size())
                named.push_back({row, index, tr.StoredInteger(row, *dm.TrTableCode)});
        }
        // The scroll rule runs for the last row named only, whose effects are the ones that stay.
        // Where the table allows it the rows before it are named in place, and the cursor goes
        // quietly to the one before the last, where naming them one by one leaves it.
        const bool inPlace = UpdateInPlace(tr);
        std::optional<MemTable::QuietRules> quiet(std::in_place, tr);
        for (const auto& [row, index, code] : named) {
            const std::string name = decode(offsets[static_cast<size_t>(index)]);
            if (inPlace && row != named.back().row) {
                MemTable::RowUpdate update(tr, row);
                update.Text(*dm.TrTableNetName, name);
                update.Commit();
            } else {
                if (row == named.back().row) {
                    if (inPlace && named.size() > 1) tr.GotoRow(named[named.size() - 2].row);
                    quiet.reset();
                }
                tr.GotoRow(row);
                tr.Edit();
                dm.TrTableNetName->SetAsString(name);
                tr.Post();
            }
            KeepReadName(NetNamesRead, code, name, read, kNameBytes);
        }
    }

    dm.ServiceTable.SetFilter("");
    dm.ServiceTable.First();
    dm.TrTable.First();
    return true;
}

void CFdu::ResolveServiceNames()
{
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& svc = dm.ServiceTable;
    // Blank as Trim sees it: nothing but characters up to the space.
    auto blank = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    };
    const std::vector<RowHandle> rows = svc.Snapshot();
    // The scroll rule runs for the last row only, whose effects are the ones that stay. Where the
    // table allows it the rows before it are named in place, and the cursor goes quietly to the
    // one before the last, where naming them one by one leaves it.
    const bool inPlace = UpdateInPlace(svc);
    std::optional<MemTable::QuietRules> quiet(std::in_place, svc);
    for (RowHandle row : rows) {
        const bool last = row == rows.back();
        int32_t index = 0;
        int32_t code = 0;
        const std::string* s = nullptr;
        std::string fallback;
        index = svc.StoredInteger(row, *dm.ServiceTableNameIndex);
        code = svc.StoredInteger(row, *dm.ServiceTableCode);
        if (index >= 0 && static_cast<size_t>(index) < LoadedSvcNames.size()) s = &LoadedSvcNames[static_cast<size_t>(index)];
        if (s && blank(*s)) s = nullptr;
        if (!s) {
            const MemTable::RowReader reader(svc, row);
            fallback = "SVC_" + dm.ServiceTableSvcId->AsString();
        }
        const bool withCodePage = s && static_cast<unsigned char>((*s)[0]) < 10;
        const std::string_view name =
            !s ? std::string_view(fallback) : withCodePage ? std::string_view(*s).substr(1) : std::string_view(*s);
        if (inPlace && !last) {
            MemTable::RowUpdate update(svc, row);
            if (withCodePage) update.Int(*dm.ServiceTableCodePage, static_cast<unsigned char>((*s)[0]));
            update.Text(*dm.ServiceTableName, name);
            update.Commit();
        } else {
            if (last) {
                if (inPlace && rows.size() > 1) svc.GotoRow(rows[rows.size() - 2]);
                quiet.reset();
            }
            svc.GotoRow(row);
            svc.Edit();
            if (withCodePage) dm.ServiceTableCodePage->SetAsInteger(static_cast<unsigned char>((*s)[0]));
            dm.ServiceTableName->SetAsString(name);
            svc.Post();
        }
        // The entry the writer makes of the row, code-page byte and name, is the string read.
        if (!LoadedSvcNamesRead.empty() || !SvcNamesRead.empty()) {
            const auto read = s ? LoadedSvcNamesRead.find(static_cast<size_t>(index)) : LoadedSvcNamesRead.end();
            KeepReadName(SvcNamesRead, code, s ? std::string_view(*s) : std::string_view(),
                         read != LoadedSvcNamesRead.end() ? std::string_view(read->second) : std::string_view(),
                         kNameBytes);
        }
    }
}

// ---------------------------------------------------------------- writing

uint8_t* CFdu::WriteServices(FduPlace place, int kind)
{
    const uint32_t tag = kind == 1 ? FDU_SEC_TV : FDU_SEC_RADIO;
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& svc = dm.ServiceTable;
    FilterReset reset(svc);
    svc.SetFilter(kind == 1 ? "TypCh=1" : "TypCh=0");

    // The order at the start of the pass: renumbering may move rows of a sort on N or NameIndex.
    const std::vector<RowHandle> rows = svc.Snapshot();
    const size_t n = rows.size();
    // Counts and name indexes are 16-bit in the file.
    if (n > 0xFFFF || SvcNamePool.size() + n > 0x10000) throw FduImageFull();
    const size_t length = kFduTableHeaderSize + kSvcRecordSize * n;
    place.Reserve(length);

    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(n));
    PutU16(p + 2, kSvcRecordSize);

    for (size_t c = 0; c < n; ++c) {
        svc.GotoRow(rows[c]);
        uint8_t* r = p + kFduTableHeaderSize + kSvcRecordSize * c;

        // Both conversions first, so that a bad id leaves the row as it was.
        const uint32_t provider = HexField(*dm.ServiceTablecsProviderId) & 0xFFFFFFu;
        const uint32_t caSysId = HexField(*dm.ServiceTablecsCaSysId) & 0xFFFFu;

        const int32_t codePage = dm.ServiceTableCodePage->AsInteger();
        std::string entry = codePage > 0 ? std::string(1, static_cast<char>(codePage)) : std::string();
        entry += dm.ServiceTableName->AsString();
        // An entry of one zero byte would make the reader take the next entry as this name;
        // a blank reads back as empty and gets the fallback name.
        if (entry.empty()) entry = " ";
        const size_t nameIndex = SvcNamePool.size();
        SvcNamePoolRead.resize(nameIndex);
        SvcNamePoolRead.emplace_back(BytesRead(SvcNamesRead, dm.ServiceTableCode->AsInteger(), entry));
        SvcNamePool.push_back(std::move(entry));

        PutU16(r + 0, static_cast<uint32_t>(dm.ServiceTableSvcId->AsInteger()));
        PutU16(r + 2, static_cast<uint32_t>(dm.ServiceTableLogicalChNum->AsInteger()));
        PutU16(r + 4, static_cast<uint32_t>(dm.ServiceTablePmtPid->AsInteger()));
        PutU16(r + 6, static_cast<uint32_t>(dm.ServiceTablePcrPid->AsInteger()));
        PutU16(r + 8, static_cast<uint32_t>(dm.ServiceTableVideoPid->AsInteger()));
        PutU16(r + 10, Flag(*dm.ServiceTableIsAc3, 0) | FlagInt(*dm.ServiceTableAudioAuto, 1) |
                           FlagInt(*dm.ServiceTableAudioRes, 2) | Put(dm.ServiceTableAudioPid->AsInteger(), 3, 13));
        PutU16(r + 12, static_cast<uint32_t>(nameIndex));
        PutU16(r + 14, static_cast<uint32_t>(TpOrdinal(dm.ServiceTableTpIdx->AsInteger())));
        PutU32(r + 16, static_cast<uint32_t>(dm.ServiceTableFavIdx->AsInteger()));
        PutU32(r + 20, static_cast<uint32_t>(dm.ServiceTableCaSystemId->AsInteger()));
        PutU16(r + 24, static_cast<uint32_t>(dm.ServiceTableresBits->AsInteger()));
        r[26] = static_cast<uint8_t>(Put(dm.ServiceTableTunerNum->AsInteger(), 0, 2) | Flag(*dm.ServiceTableIsSkip, 2) |
                                     Flag(*dm.ServiceTableIsCas, 3) | Flag(*dm.ServiceTableIsLock, 4) |
                                     FlagInt(*dm.ServiceTableIsRenamed, 5));
        PutU32(r + 28, FlagInt(*dm.ServiceTableisUsedLcn, 0) | Flag(*dm.ServiceTableisHd, 1) |
                           Put(dm.ServiceTableSoundMode->AsInteger(), 2, 3) |
                           Put(dm.ServiceTableSoundLevel->AsInteger(), 5, 2) |
                           Put(dm.ServiceTableresBits2->AsInteger(), 7, 2) |
                           Put(dm.ServiceTablesubtPid->AsInteger(), 9, 13) |
                           Put(dm.ServiceTableresBits4->AsInteger(), 22, 4));
        PutU32(r + 32, provider | Put(dm.ServiceTabletheme->AsInteger(), 24, 8));
        r[36] = static_cast<uint8_t>(dm.ServiceTablevideoStreamType->AsInteger());
        r[37] = static_cast<uint8_t>(dm.ServiceTableaudioStreamType->AsInteger());
        PutU16(r + 38, caSysId);
        PutU32(r + 40, static_cast<uint32_t>(dm.ServiceTablecurCaSystem->AsInteger()));
        PutU32(r + 44, static_cast<uint32_t>(dm.ServiceTablecwKeyIndex->AsInteger()));

        svc.Edit();
        dm.ServiceTableNameIndex->SetAsInteger(static_cast<int32_t>(nameIndex));
        dm.ServiceTableN->SetAsInteger(static_cast<int32_t>(c + 1));
        svc.Post();
    }
    return place.Finish(tag, static_cast<uint32_t>(length));
}

uint8_t* CFdu::WriteNamePool(FduPlace place, int kind)
{
    const uint32_t tag = kind == 1 ? FDU_SEC_SVC_NAMES : FDU_SEC_NET_NAMES;
    const std::vector<std::string>& list = kind == 1 ? SvcNamePool : NetNamePool;
    const std::vector<std::string>& read = kind == 1 ? SvcNamePoolRead : NetNamePoolRead;
    const size_t n = list.size();
    if (n > 0xFFFF) throw FduImageFull();

    // Each string is written with as many bytes as it has characters (the encoding holds 128):
    // the bytes read for an unchanged name, else the text encoded.
    std::vector<std::array<uint8_t, 128>> encoded;
    encoded.reserve(n);
    size_t length = kPoolHeadSize + 4 * n;  // always a multiple of 4
    for (size_t i = 0; i < n; ++i) {
        const std::string& s = list[i];
        encoded.push_back(EncodeText(s, i < read.size() ? std::string_view(read[i]) : std::string_view()));
        length += std::min(s.size(), encoded.back().size()) + 1;
    }
    place.Reserve(length);

    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(n));
    size_t o = kPoolHeadSize + 4 * n;
    for (size_t i = 0; i < n; ++i) {
        const size_t len = std::min(list[i].size(), encoded[i].size());
        PutU32(p + kPoolHeadSize + 4 * i, static_cast<uint32_t>(o));
        std::memcpy(p + o, encoded[i].data(), len);
        p[o + len] = 0;
        o += len + 1;
    }
    return place.Finish(tag, static_cast<uint32_t>(length));
}
