// The favourite-group section (16 name slots of 128 bytes), the favourites derived from the
// services' membership bits, and the card-sharing section, which is written back as it was read.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "data/data_module.h"
#include "fdu/fdu.h"

namespace {

constexpr size_t kGroupHeadSize = 16;
constexpr size_t kGroupSlotSize = 128;
constexpr size_t kGroupSlots = 16;
constexpr size_t kGroupAreaSize = kGroupSlots * kGroupSlotSize;  // 2048
constexpr size_t kGroupNameMax = 127;
constexpr size_t kGroupPayloadSize = kGroupHeadSize + kGroupAreaSize + 3;  // 2067: three zero bytes close it
constexpr size_t kCardShareHeadSize = 16;
constexpr size_t kCardShareProviders = 30;

}  // namespace

void CFdu::ClearFavouriteLoadState()
{
    FavGroupNames.fill(0);
    FavCounters.fill(0);
    for (auto& record : CardShareRaw) record.fill(0);
    CardShareCount = 0;
}

// ---------------------------------------------------------------- favourite groups

bool CFdu::ReadFavGroups(const FduBlock& block)
{
    // The declared area, as far as the name area and the payload hold it.
    size_t s = block.length >= 2 ? GetU16(block.payload) : 0;
    s = std::min({s, kGroupAreaSize, block.length > kGroupHeadSize ? block.length - kGroupHeadSize : size_t{0}});
    std::memcpy(FavGroupNames.data(), block.payload + kGroupHeadSize, s);

    TDM_Q4n& dm = *DM_Q4n;
    MemTable& groups = dm.GroupFavTable;
    std::string read;
    for (size_t g = 0; g < s / kGroupSlotSize; ++g) {
        groups.Append();  // its insert rule gives N = Code + 1
        const std::string name = DecodeText(FavGroupNames.data() + g * kGroupSlotSize, kGroupSlotSize, &read);
        dm.GroupFavTableName->SetAsString(name);
        groups.Post();
        KeepReadName(GroupNamesRead, dm.GroupFavTableCode->AsInteger(), name, read, kGroupNameMax);
    }
    groups.First();
    return true;
}

bool CFdu::IsInFavGroup(int bit, uint32_t mask) const { return (mask >> (static_cast<unsigned>(bit) % 32)) & 1u; }

void CFdu::AddFavourites(uint32_t mask)
{
    // Bits 16 to 31 make no favourites; they stay in the service's FavIdx.
    if ((mask & ((1u << kGroupSlots) - 1u)) == 0) return;
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& favs = dm.FavTable;
    // The insert rule copies the service's Code, kind and calculated satellite name, the same for
    // each of the service's favourites; the table has no scroll rule. With the rule quiet they are
    // read once and written here. The name is taken where the calculated field takes it, from the
    // satellite cache by the service's SatIdx, cut to the calculated field's size as its write
    // cuts it: reading the field would compute every calculated field of the service.
    const MemTable::QuietRules quiet(favs);
    const bool copyService = MemTable::QuietRules::Allowed;  // otherwise the rule copies them
    std::string_view satName;
    int32_t service = 0;
    Value kind;
    if (copyService) {
        satName = dm.ServiceTableSatName->Fitted(CachedSatName(dm.ServiceTableSatIdx->AsInteger()));
        service = dm.ServiceTableCode->AsInteger();
        // The kind is an integer (the reader writes one); read as a value only when it is not.
        if (const Field& f = *dm.ServiceTableTypCh; f.IsNull() || f.DataType() != FieldType::Integer) kind = f.AsValue();
        else kind = f.AsInteger();
    }
    const int32_t* kindNumber = std::get_if<int32_t>(&kind);
    // The groups in turn, by the bits that are set.
    for (uint32_t bits = mask & ((1u << kGroupSlots) - 1u); bits != 0; bits &= bits - 1) {
        const int g = std::countr_zero(bits);
        const int n = ++FavCounters[static_cast<size_t>(g)];
        favs.Append();
        MemTable::NewRowWriter w(favs);
        if (copyService) {
            w.Text(*dm.FavTableSatName, satName);
            w.Int(*dm.FavTableService_Code, service);
            if (kindNumber) w.Int(*dm.FavTableTypCh, *kindNumber);
            else dm.FavTableTypCh->SetValue(kind);
        }
        w.Int(*dm.FavTableGroupFav_Code, g);
        w.Int(*dm.FavTableN, n);
        favs.Post();
    }
}

uint8_t* CFdu::WriteFavGroups(FduPlace place)
{
    place.Reserve(kGroupPayloadSize);
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& groups = dm.GroupFavTable;
    for (RowHandle row : groups.Snapshot()) {
        MemTable::RowReader reader(groups, row);
        const int32_t n = dm.GroupFavTableN->AsInteger();
        if (n < 1 || n > static_cast<int32_t>(kGroupSlots)) continue;  // no slot for it
        const std::string name = dm.GroupFavTableName->AsString();
        const size_t len = std::min(name.size(), kGroupNameMax);
        const std::string_view text = std::string_view(name).substr(0, len);
        const std::array<uint8_t, 128> encoded =
            EncodeText(text, BytesRead(GroupNamesRead, dm.GroupFavTableCode->AsInteger(), text));
        // Only the name and its zero byte change: the rest of the slot keeps the bytes read.
        uint8_t* slot = FavGroupNames.data() + static_cast<size_t>(n - 1) * kGroupSlotSize;
        std::memcpy(slot, encoded.data(), len);
        slot[len] = 0;
    }

    uint8_t* p = place.Payload();
    std::memset(p, 0, kGroupPayloadSize);
    PutU16(p, kGroupAreaSize);
    std::memcpy(p + kGroupHeadSize, FavGroupNames.data(), kGroupAreaSize);
    return place.Finish(FDU_SEC_FAV_GROUPS, kGroupPayloadSize);
}

// ---------------------------------------------------------------- card sharing

bool CFdu::ReadCardShare(const FduBlock& block)
{
    // The section is never refused: the records its payload holds whole, up to its count and 20.
    const size_t count = block.length >= 2 ? GetU16(block.payload) : 0;
    const size_t held = block.length > kCardShareHeadSize ? (block.length - kCardShareHeadSize) / kCardShareRecordSize : 0;
    const size_t n = std::min({count, held, kCardShareMax});

    CardShareCount = static_cast<uint32_t>(n);
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& cards = dm.CardShareTable;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = block.payload + kCardShareHeadSize + kCardShareRecordSize * i;
        std::memcpy(CardShareRaw[i].data(), r, kCardShareRecordSize);
        std::string providers;
        for (size_t k = 0; k < kCardShareProviders; ++k)
            if (const uint32_t id = GetU32(r + 4 + 4 * k)) {
                providers += std::string_view(Hex8(id));
                providers += "\r\n";
            }
        cards.Append();
        dm.CardShareTableCaId->SetAsString(std::string_view(Hex8(GetU32(r))));
        dm.CardShareTableProviderId->SetAsString(providers);
        cards.Post();
    }
    return true;
}

uint8_t* CFdu::WriteCardShare(FduPlace place)
{
    const size_t n = std::min<size_t>(CardShareCount, kCardShareMax);
    const size_t length = kCardShareHeadSize + kCardShareRecordSize * n;
    place.Reserve(length);
    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i)
        std::memcpy(p + kCardShareHeadSize + kCardShareRecordSize * i, CardShareRaw[i].data(), kCardShareRecordSize);
    return place.Finish(FDU_SEC_CARD_SHARE, static_cast<uint32_t>(length));
}
