// Favourite groups, the favourites derived from the services' membership bits, and card sharing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "fdu/support_sections_svc.h"

namespace {

using namespace svc_support;

// The area of 2048 bytes divides into 16 slots of 128, one per group. A card record is a 4-byte CA
// id followed by 30 provider entries of 4 bytes, 4 + 30 * 4 = 124, so the highest provider entry
// is 29.
constexpr size_t kSlot = 128;
constexpr size_t kArea = 2048;
constexpr size_t kCardRec = 124;

// A group section: declared size, then the given area bytes after the 16-byte head.
std::vector<uint8_t> GroupSection(uint32_t declared, const std::vector<uint8_t>& area)
{
    std::vector<uint8_t> b(16, 0);
    // The declared size is independent of the area's real length, so a test can claim more or
    // fewer bytes than the payload carries.
    Put16(b, 0, declared);
    b.insert(b.end(), area.begin(), area.end());
    return b;
}

std::vector<uint8_t> AreaWithNames(const std::vector<std::pair<size_t, std::string>>& names, size_t size = kArea)
{
    std::vector<uint8_t> area(size, 0);
    // Names are placed without a terminator; the zero fill supplies it. A name of the full 128
    // bytes therefore has no zero byte inside its slot.
    for (const auto& [slot, name] : names) PutBytes(area, slot * kSlot, name);
    return area;
}

struct Group {
    int32_t code, n;
    std::string name;
};

std::vector<Group> Groups(TDM_Q4n& dm)
{
    std::vector<Group> out;
    for (RowHandle h : dm.GroupFavTable.Snapshot()) {
        // The field accessors below read whichever row the RowReader selects, so the reader has to
        // stay alive until the push_back has fetched all the values.
        MemTable::RowReader r(dm.GroupFavTable, h);
        out.push_back({dm.GroupFavTableCode->AsInteger(), dm.GroupFavTableN->AsInteger(), dm.GroupFavTableName->AsString()});
    }
    return out;
}

struct Fav {
    int32_t group, service, typCh, n;
    std::string satName;
    // Compares all five members, so comparing two vectors of Fav also checks the order of the
    // rows.
    bool operator==(const Fav&) const = default;
};

// Lets gtest print a mismatching favourite in readable form. It must stay in the same namespace as
// Fav, because gtest finds it through argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Fav& f)
{
    return os << "{group " << f.group << ", service " << f.service << ", TypCh " << f.typCh << ", N " << f.n << ", "
              << f.satName << "}";
}

std::vector<Fav> Favourites(TDM_Q4n& dm)
{
    std::vector<Fav> out;
    for (RowHandle h : dm.FavTable.Snapshot()) {
        MemTable::RowReader r(dm.FavTable, h);
        out.push_back({dm.FavTableGroupFav_Code->AsInteger(), dm.FavTableService_Code->AsInteger(),
                       dm.FavTableTypCh->AsInteger(), dm.FavTableN->AsInteger(), dm.FavTableSatName->AsString()});
    }
    return out;
}

// A service section whose records carry only their membership bits and transponder.
std::vector<uint8_t> Services(const std::vector<uint32_t>& favIdx, uint32_t tpIdx = 0)
{
    std::vector<uint8_t> b = TableHead(static_cast<uint32_t>(favIdx.size()), 48);
    // Fixes the total length at a 16-byte head plus 48 bytes per record, with every byte not set
    // below left at zero.
    b.resize(16 + 48 * favIdx.size(), 0);
    for (size_t i = 0; i < favIdx.size(); ++i) {
        const size_t at = 16 + 48 * i;
        // The number stored in a record starts at 1, while the service codes that the tests expect
        // after a read start at 0.
        Put16(b, at, static_cast<uint32_t>(i + 1));
        Put16(b, at + 14, tpIdx);
        Put32(b, at + 16, favIdx[i]);
    }
    return b;
}

// Fills in the name alone. A test that depends on the slot a group is written to must set N itself
// afterwards.
void AddGroup(TDM_Q4n& dm, const std::string& name)
{
    dm.GroupFavTable.Append();
    dm.GroupFavTableName->SetAsString(name);
    dm.GroupFavTable.Post();
}

// ---------------------------------------------------------------- reading the group section

TEST(FavGroupsRead, EveryWholeSlotOfTheAreaIsAGroup)
{
    Document doc;
    // Slot 3 holds the bytes B0 D1, which are expected in the table as C0 E1: reading converts
    // names to another character encoding, and writing has to convert them back.
    std::vector<uint8_t> area = AreaWithNames({{0, "Sport"}, {3, "\xB0\xD1"}});
    PutBytes(area, 0 * kSlot + 6, "junk");  // past the name's zero byte: kept, not read
    ASSERT_TRUE(doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(2048, area)).Get()));

    const std::vector<Group> groups = Groups(doc.dm);
    ASSERT_EQ(groups.size(), 16u);
    for (int g = 0; g < 16; ++g) {
        SCOPED_TRACE(g);
        // Code counts from 0 and equals the bit number that marks membership in a service; N
        // counts from 1. Slot 3 thus gives code 3 and N 4.
        EXPECT_EQ(groups[g].code, g);
        EXPECT_EQ(groups[g].n, g + 1);
        EXPECT_EQ(groups[g].name, g == 0 ? "Sport" : g == 3 ? "\xC0\xE1" : "");
    }
    // The raw area is kept whole, junk included, because the writer later patches names into this
    // copy instead of building a new area.
    EXPECT_EQ(std::vector<uint8_t>(doc.fdu.FavGroupNames.begin(), doc.fdu.FavGroupNames.end()), area);
    EXPECT_EQ(doc.dm.GroupFavTable.RecNo(), 1);
}

TEST(FavGroupsRead, TheDeclaredSizeCountsAsFarAsAreaAndPayloadHoldIt)
{
    struct Case {
        uint32_t declared;
        size_t areaBytes;  // bytes after the head
        size_t groups;
        size_t copied;
    };
    // The bytes copied are the smallest of the declared size, the bytes present and 2048; the
    // groups are that number divided by 128, rounded down. With 300 declared, 300 bytes are copied
    // but only 2 groups appear, since the last 44 bytes do not fill a slot. With 2048 declared and
    // 500 present, 500 are copied and 3 groups appear.
    const Case cases[] = {
        {0, 2048, 0, 0},       {127, 2048, 0, 127},     {128, 2048, 1, 128},  {300, 2048, 2, 300},
        {2048, 2051, 16, 2048}, {4096, 4096, 16, 2048}, {65535, 2051, 16, 2048}, {2048, 500, 3, 500},
        {2048, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.declared << " declared, " << c.areaBytes << " present");
        Document doc;
        // The marker 0xEE lies outside the letters A to Z used for the area, so a byte that was
        // not copied can't be mistaken for one that was.
        doc.fdu.FavGroupNames.fill(0xEE);
        std::vector<uint8_t> area(c.areaBytes);
        for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>('A' + i % 26);
        EXPECT_TRUE(doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(c.declared, area)).Get()));
        EXPECT_EQ(Groups(doc.dm).size(), c.groups);
        for (size_t i = 0; i < kArea; ++i) {
            const uint8_t expected = i < c.copied ? area[i] : 0xEE;  // the rest keeps what it held
            if (doc.fdu.FavGroupNames[i] != expected) {
                ADD_FAILURE() << "area byte " << i;
                // Stops at the first wrong byte, so that one shifted copy doesn't produce up to
                // 2048 failure messages.
                break;
            }
        }
    }
}

TEST(FavGroupsRead, APayloadTooShortForTheSizeWordGivesNoGroups)
{
    Document doc;
    // One byte can't hold the 16-bit size, yet the read still reports success with no groups. The
    // card-share reader differs here: it returns false when its head is missing.
    EXPECT_TRUE(doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, {0x00}).Get()));
    EXPECT_TRUE(Groups(doc.dm).empty());
}

TEST(FavGroupsRead, ANameThatFillsItsSlotKeeps127Characters)
{
    Document doc;
    // All 128 bytes of the slot are letters, with no zero byte to end the name. The reader must
    // stop at 127 characters and must not run on into slot 1, whose name is expected to be empty.
    const std::string full(kSlot, 'n');
    ASSERT_TRUE(
        doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(256, AreaWithNames({{0, full}}, 256))).Get()));
    const std::vector<Group> groups = Groups(doc.dm);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, std::string(127, 'n'));
    EXPECT_EQ(groups[1].name, "");
}

TEST(FavouriteLoadState, ClearingZeroesNamesCountersAndCardShareRecords)
{
    Document doc;
    doc.fdu.FavGroupNames.fill(7);
    doc.fdu.FavCounters.fill(3);
    // Record 19 is the last of the twenty, so clearing that stops early or goes by a smaller count
    // would leave it dirty.
    doc.fdu.CardShareRaw[19].fill(9);
    doc.fdu.CardShareCount = 20;
    doc.fdu.ClearFavouriteLoadState();
    for (uint8_t b : doc.fdu.FavGroupNames) ASSERT_EQ(b, 0);
    for (int c : doc.fdu.FavCounters) ASSERT_EQ(c, 0);
    for (const auto& rec : doc.fdu.CardShareRaw)
        for (uint8_t b : rec) ASSERT_EQ(b, 0);
    EXPECT_EQ(doc.fdu.CardShareCount, 0u);

    // A save after a load without these sections writes an empty area and no card-share records.
    const Written groups = RunWriter([&](FduPlace p) { return doc.fdu.WriteFavGroups(p); });
    // The payload is always 2067 bytes here: a 16-byte head, the 2048-byte area and 3 trailing
    // zero bytes. The head declares 2048 even though no group exists.
    std::vector<uint8_t> expected(2067, 0);
    Put16(expected, 0, 2048);
    EXPECT_EQ(groups.payload, expected);
    const Written cards = RunWriter([&](FduPlace p) { return doc.fdu.WriteCardShare(p); });
    // With no records the section is still written, as a bare 16-byte head whose count is 0.
    EXPECT_EQ(cards.payload, std::vector<uint8_t>(16, 0));
}

// ---------------------------------------------------------------- membership and derived favourites

TEST(IsInFavGroup, TestsTheBitNumberModulo32)
{
    struct Case {
        int bit;
        uint32_t mask;
        bool set;
    };
    // Bit 35 wraps to 3 and 63 to 31, so they match masks 8 and 0x80000000. The mask 0xFFFF7FFF
    // has every bit set except 15, which shows that neighbouring bits don't leak into the answer.
    const Case cases[] = {
        {35, 8, true}, {3, 8, true}, {2, 8, false}, {0, 0, false}, {0, 1, true},
        {31, 0x80000000u, true}, {63, 0x80000000u, true}, {15, 0xFFFF7FFFu, false}, {16, 0x10000u, true},
    };
    CFdu fdu;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit << " of " << c.mask);
        EXPECT_EQ(fdu.IsInFavGroup(c.bit, c.mask), c.set);
    }
}

TEST(Favourites, EachSetBitOfTheFirstSixteenMakesAFavouriteOfThatGroup)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    // The satellite of transponder record 4 gives the favourites their satellite name.
    dm.SatelliteTable.Append();
    dm.SatelliteTableCode->SetAsInteger(3);
    dm.SatelliteTableName->SetAsString("Astra 19.2E");
    dm.SatelliteTable.Post();
    // Links the chain that the name is looked up through: the services carry transponder index 4,
    // the map turns 4 into satellite code 3, and the satellite row with code 3 supplies the name.
    doc.fdu.TpIndexMap.satIndex[4] = 3;

    // Mask 5 has bits 0 and 2, so service 0 joins two groups. Service 1 has no bits, service 2 has
    // only bit 16, which is past the sixteen groups, and service 3 has bits 15 and 31, of which
    // only 15 counts.
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Services({5, 0, 0x10000u, 0x80008000u}, 4)).Get()));
    const std::vector<Fav> expected = {
        {0, 0, 1, 1, "Astra 19.2E"},
        {2, 0, 1, 1, "Astra 19.2E"},
        {15, 3, 1, 1, "Astra 19.2E"},  // bit 31 makes none
    };
    EXPECT_EQ(Favourites(dm), expected);
    const std::array<int, 16> counters = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(doc.fdu.FavCounters, counters);

    // The high bits stay in FavIdx.
    ASSERT_TRUE(dm.ServiceTable.Locate("Code", 2));
    EXPECT_EQ(dm.ServiceTableFavIdx->AsInteger(), 0x10000);
    ASSERT_TRUE(dm.ServiceTable.Locate("Code", 3));
    // The field is a signed 32-bit integer, so a mask with bit 31 reads back negative; the cast
    // restores the unsigned value for the comparison.
    EXPECT_EQ(static_cast<uint32_t>(dm.ServiceTableFavIdx->AsInteger()), 0x80008000u);
}

TEST(Favourites, AreNumberedPerGroupInTheOrderTheServicesAreRead)
{
    Document doc;
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Services({1, 3, 2})).Get()));
    // This read must use the same document: both the service codes and the group counters carry on
    // from the TV read. Group 0 already has 2 favourites, so radio service 3 becomes its number 3.
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_RADIO, Services({1, 2})).Get()));
    // Services: TV 0, 1, 2, radio 3, 4. Radio favourites continue the numbers of the TV ones.
    const std::vector<Fav> expected = {
        {0, 0, 1, 1, ""}, {0, 1, 1, 2, ""}, {1, 1, 1, 1, ""}, {1, 2, 1, 2, ""}, {0, 3, 0, 3, ""}, {1, 4, 0, 3, ""},
    };
    EXPECT_EQ(Favourites(doc.dm), expected);
    EXPECT_EQ(doc.fdu.FavCounters[0], 3);
    EXPECT_EQ(doc.fdu.FavCounters[1], 3);
}

TEST(Favourites, GroupsReadAfterTheServicesStillOwnTheirFavourites)
{
    Document doc;
    // Mask 4 is bit 2, so the favourite is made for group 2 before any group row exists. It stores
    // only the group code, which is why the order of the two sections doesn't matter.
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Services({4})).Get()));
    ASSERT_TRUE(doc.fdu.ReadFavGroups(
        StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(2048, AreaWithNames({{2, "Music"}}))).Get()));
    const std::vector<Fav> favs = Favourites(doc.dm);
    ASSERT_EQ(favs.size(), 1u);
    ASSERT_TRUE(doc.dm.GroupFavTable.Locate("Code", favs[0].group));
    EXPECT_EQ(doc.dm.GroupFavTableName->AsString(), "Music");
    EXPECT_EQ(doc.dm.GroupFavTableN->AsInteger(), 3);
}

TEST(Favourites, BitsWithoutAGroupStillMakeFavourites)
{
    Document doc;
    // An area of 256 bytes gives only groups 0 and 1. Bit 9 below still yields a favourite with
    // group code 9, so code that follows that link must cope with a missing group row.
    ASSERT_TRUE(doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(256, AreaWithNames({}, 256))).Get()));
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Services({1u << 9})).Get()));
    const std::vector<Fav> favs = Favourites(doc.dm);
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0].group, 9);
    EXPECT_FALSE(doc.dm.GroupFavTable.Locate("Code", 9));
}

TEST(Favourites, NumberingGoesOnFromTheGroupsCounter)
{
    Document doc;
    // The counter holds the last number given out, not the next one: starting from 4, the new
    // favourite gets 5 and the counter ends at 5. This is why the counters need clearing before a
    // fresh load.
    doc.fdu.FavCounters[1] = 4;
    // The first service has no bits and makes no favourite, but it still takes code 0, so the
    // favourite belongs to service 1.
    ASSERT_TRUE(doc.fdu.ReadServices(StoredBlock(FDU_SEC_TV, Services({0, 2})).Get()));
    const std::vector<Fav> favs = Favourites(doc.dm);
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0].n, 5);
    EXPECT_EQ(favs[0].service, 1);
    EXPECT_EQ(doc.fdu.FavCounters[1], 5);
}

// ---------------------------------------------------------------- writing the group section

TEST(FavGroupsWrite, PatchesEachNameIntoItsSlotAndKeepsTheRestOfTheArea)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    std::vector<uint8_t> area(kArea);
    // The fill runs from 0x40 to 0x7C and contains no zero, so any byte that the writer wrongly
    // clears will show. It also leaves slots 1 to 15 without a terminator, so their names are read
    // as 127 characters.
    for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(0x40 + i % 61);
    // The explicit length of 11 keeps the zero byte, which a plain literal conversion would drop.
    PutBytes(area, 0, std::string("ABCDEFGHIJ\0", 11));
    ASSERT_TRUE(doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(2048, area)).Get()));

    // At 127 characters plus the zero byte, this name fills its 128-byte slot exactly and must not
    // touch slot 6.
    const std::string name127(127, 'q');
    ASSERT_TRUE(dm.GroupFavTable.Locate("Code", 0));
    dm.GroupFavTable.Edit();
    dm.GroupFavTableName->SetAsString("WXYZ");
    dm.GroupFavTable.Post();
    ASSERT_TRUE(dm.GroupFavTable.Locate("Code", 5));
    dm.GroupFavTable.Edit();
    dm.GroupFavTableName->SetAsString(name127);
    dm.GroupFavTable.Post();
    ASSERT_TRUE(dm.GroupFavTable.Locate("Code", 7));
    dm.GroupFavTable.Edit();
    dm.GroupFavTableName->SetAsString("\xC0\xE1");
    dm.GroupFavTable.Post();

    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteFavGroups(p); });
    EXPECT_TRUE(w.returnedBlock);
    EXPECT_TRUE(w.restZero);
    EXPECT_EQ(w.tag, FDU_SEC_FAV_GROUPS);
    EXPECT_EQ(w.length, 2067u);

    // Every slot gets its group's current name and one zero byte; the bytes after stay.
    std::vector<uint8_t> slots = area;
    for (size_t g = 0; g < 16; ++g) {
        std::string name;
        // Row g stands for slot g, because the groups were read in slot order and their numbers
        // were not changed.
        MemTable::RowReader r(dm.GroupFavTable, dm.GroupFavTable.Snapshot()[g]);
        name = dm.GroupFavTableName->AsString();
        // Group 5 is patched explicitly below. Group 7 can't be patched from the table, since its
        // text there is C0 E1 while the section needs B0 D1.
        if (g == 5 || g == 7) continue;
        PutBytes(slots, g * kSlot, name + std::string(1, '\0'));
    }
    // The new name and its zero byte replace only the first five bytes, ABCDE. The old FGHIJ and
    // its own zero byte stay behind them.
    PutBytes(slots, 0, std::string("WXYZ\0FGHIJ\0", 11));
    PutBytes(slots, 5 * kSlot, name127 + std::string(1, '\0'));
    PutBytes(slots, 7 * kSlot, std::string("\xB0\xD1\0", 3));
    std::vector<uint8_t> expected = GroupSection(2048, slots);
    expected.resize(2067, 0);
    EXPECT_EQ(w.payload, expected);
    // Writing also updates the copy in memory, so a second save starts from the names just
    // written.
    EXPECT_EQ(std::vector<uint8_t>(doc.fdu.FavGroupNames.begin(), doc.fdu.FavGroupNames.end()), slots);
}

TEST(FavGroupsWrite, AMovedGroupGoesToTheSlotOfItsNewNumber)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    AddGroup(dm, "First");
    AddGroup(dm, "Second");
    AddGroup(dm, "Beyond");
    // Swap the numbers of the first two; the third has no slot.
    const int32_t numbers[] = {2, 1, 17};
    // The handles are taken before the first edit, so changing N can't disturb which rows the loop
    // visits.
    const std::vector<RowHandle> rows = dm.GroupFavTable.Snapshot();
    for (size_t i = 0; i < rows.size(); ++i) {
        dm.GroupFavTable.GotoRow(rows[i]);
        dm.GroupFavTable.Edit();
        dm.GroupFavTableN->SetAsInteger(numbers[i]);
        dm.GroupFavTable.Post();
    }
    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteFavGroups(p); });
    std::vector<uint8_t> expected = GroupSection(2048, AreaWithNames({{0, "Second"}, {1, "First"}}));
    expected.resize(2067, 0);
    EXPECT_EQ(w.payload, expected);
}

TEST(FavGroupsWrite, RefusesAPlaceTooSmall)
{
    Document doc;
    // The 16 extra bytes are for the block's own head in front of the payload. One byte less than
    // 16 + 2067 must throw, and the exact size on the next line must succeed, which pins the limit
    // from both sides.
    EXPECT_THROW(RunWriter([&](FduPlace p) { return doc.fdu.WriteFavGroups(p); }, 16 + 2066), FduImageFull);
    EXPECT_EQ(RunWriter([&](FduPlace p) { return doc.fdu.WriteFavGroups(p); }, 16 + 2067).length, 2067u);
}

TEST(FavGroupsWrite, AnUneditedNameGoesBackWithTheBytesRead)
{
    Document doc;
    // These high bytes pass through the conversion to table text and back, so each must return to
    // the same value. The zero bytes after the names already match the terminators that the writer
    // adds.
    const std::vector<uint8_t> area = AreaWithNames({{0, "\xFF\xB0 TV"}, {1, "Plain"}, {2, "\xF3"}});
    ASSERT_TRUE(doc.fdu.ReadFavGroups(StoredBlock(FDU_SEC_FAV_GROUPS, GroupSection(2048, area)).Get()));
    std::vector<uint8_t> expected = GroupSection(2048, area);
    expected.resize(2067, 0);
    EXPECT_EQ(RunWriter([&](FduPlace p) { return doc.fdu.WriteFavGroups(p); }).payload, expected);
}

// ---------------------------------------------------------------- card sharing

std::vector<uint8_t> CardRecord(uint32_t caId, const std::vector<std::pair<size_t, uint32_t>>& providers)
{
    std::vector<uint8_t> r(kCardRec, 0);
    Put32(r, 0, caId);
    // Entries not listed stay zero, which the reader treats as unused. Entry 29 starts at 4 + 4 *
    // 29 = 120 and ends exactly at the record's end.
    for (const auto& [entry, id] : providers) Put32(r, 4 + 4 * entry, id);
    return r;
}

std::vector<uint8_t> CardSection(uint32_t count, const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> b(16, 0);
    Put16(b, 0, count);
    for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}

// Records whose every byte differs, to show they travel byte for byte.
std::vector<std::vector<uint8_t>> NoisyRecords(size_t n)
{
    std::vector<std::vector<uint8_t>> out(n, std::vector<uint8_t>(kCardRec));
    // The fixed seed makes the records the same on every run, so a failure can be repeated.
    uint32_t x = 12345;
    for (auto& r : out)
        for (uint8_t& b : r) {
            x = x * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of this kind of generator repeat after
            // very short periods.
            b = static_cast<uint8_t>(x >> 16);
        }
    return out;
}

TEST(CardShareRead, ShowsTheCaIdAndOneLinePerProviderInUse)
{
    Document doc;
    TDM_Q4n& dm = doc.dm;
    const std::vector<std::vector<uint8_t>> records = {
        CardRecord(0x0B00ABCDu, {{0, 0xABCDu}, {3, 0x00FF0001u}}),
        CardRecord(0x500, {}),
        CardRecord(0, {{29, 0xFFFFFFFFu}}),
    };
    ASSERT_TRUE(doc.fdu.ReadCardShare(StoredBlock(FDU_SEC_CARD_SHARE, CardSection(3, records)).Get()));
    EXPECT_EQ(doc.fdu.CardShareCount, 3u);

    struct Expected {
        const char* caId;
        const char* providers;
    };
    const Expected expected[] = {
        {"0B00ABCD", "0000ABCD\r\n00FF0001\r\n"},
        {"00000500", ""},
        {"00000000", "FFFFFFFF\r\n"},
    };
    const std::vector<RowHandle> rows = dm.CardShareTable.Snapshot();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        MemTable::RowReader r(dm.CardShareTable, rows[i]);
        EXPECT_EQ(dm.CardShareTableCode->AsInteger(), static_cast<int32_t>(i));
        EXPECT_EQ(dm.CardShareTableCaId->AsString(), expected[i].caId);
        EXPECT_EQ(dm.CardShareTableProviderId->AsString(), expected[i].providers);
        EXPECT_EQ(std::vector<uint8_t>(doc.fdu.CardShareRaw[i].begin(), doc.fdu.CardShareRaw[i].end()), records[i]);
    }
}

TEST(CardShareRoundTrip, UpToTwentyRecordsComeOutByteForByte)
{
    // The counts cover an empty section, a single record, the exact limit and a section over it.
    // With 25 records all present, the read succeeds and keeps the first 20, so the written
    // section is 16 + 124 * 20 = 2496 bytes long.
    for (size_t n : {size_t{0}, size_t{1}, size_t{20}, size_t{25}}) {
        SCOPED_TRACE(n);
        Document doc;
        const std::vector<std::vector<uint8_t>> records = NoisyRecords(n);
        std::vector<uint8_t> section = CardSection(static_cast<uint32_t>(n), records);
        Put16(section, 2, 0x7777);  // head bytes are not kept
        ASSERT_TRUE(doc.fdu.ReadCardShare(StoredBlock(FDU_SEC_CARD_SHARE, section).Get()));
        const size_t kept = std::min<size_t>(n, 20);
        EXPECT_EQ(doc.fdu.CardShareCount, kept);
        EXPECT_EQ(static_cast<size_t>(doc.dm.CardShareTable.RecordCount()), kept);

        const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteCardShare(p); });
        EXPECT_TRUE(w.returnedBlock);
        EXPECT_TRUE(w.restZero);
        EXPECT_EQ(w.tag, FDU_SEC_CARD_SHARE);
        std::vector<uint8_t> expected =
            CardSection(static_cast<uint32_t>(kept), std::vector<std::vector<uint8_t>>(records.begin(), records.begin() + kept));
        EXPECT_EQ(w.payload, expected);
        EXPECT_EQ(w.length, 16 + kCardRec * kept);
    }
}

TEST(CardShareRead, ACountThePayloadCannotHoldKeepsTheWholeRecordsItHolds)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        size_t kept;
    };
    const std::vector<std::vector<uint8_t>> noisy = NoisyRecords(20);
    const auto first = [&](size_t n) { return std::vector<std::vector<uint8_t>>(noisy.begin(), noisy.begin() + n); };
    std::vector<uint8_t> cut = CardSection(2, first(2));
    cut.pop_back();
    const Case cases[] = {
        {"last record cut short", cut, 1},
        {"25 claimed, 19 present", CardSection(25, first(19)), 19},
        {"3 claimed, none present", CardSection(3, {}), 0},
        {"no head", std::vector<uint8_t>(10, 0), 0},
        {"one byte", std::vector<uint8_t>(1, 5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.fdu.CardShareCount = 7;  // what a document before left
        EXPECT_TRUE(doc.fdu.ReadCardShare(StoredBlock(FDU_SEC_CARD_SHARE, c.payload).Get()));
        EXPECT_EQ(doc.fdu.CardShareCount, c.kept);
        EXPECT_EQ(static_cast<size_t>(doc.dm.CardShareTable.RecordCount()), c.kept);
        // The kept records go back byte for byte, under their own count.
        const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteCardShare(p); });
        EXPECT_EQ(w.payload, CardSection(static_cast<uint32_t>(c.kept), first(c.kept)));
    }
}

TEST(CardShareWrite, NeverWritesMoreThanTheTwentyRecordsItHolds)
{
    Document doc;
    // Sets the count directly, past what the reader would allow. The writer has to apply the limit
    // itself, both to the count in the head and to the records copied, or it would read beyond the
    // twenty it holds.
    doc.fdu.CardShareCount = 1000;
    const Written w = RunWriter([&](FduPlace p) { return doc.fdu.WriteCardShare(p); });
    EXPECT_EQ(Get16(w.payload, 0), 20u);
    EXPECT_EQ(w.length, 16 + 20 * kCardRec);
}

}  // namespace
