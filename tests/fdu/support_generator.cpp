#include "fdu/support_generator.h"

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/cp1251.h"

namespace fdutest {

namespace {

// Nine bytes hold eight digits and the NUL, enough for any 32-bit value: 0x500 gives "00000500".
std::string Hex8(uint32_t v)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Deterministic on every platform: the engine is specified, the reduction is ours.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    // The result runs from 0 to n - 1. For n = 0 it is 0 and nothing is drawn, so the sequence
    // does not advance.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    template <class T>
    const T& Pick(const std::vector<T>& v)
    {
        // The list must not be empty: Below(0) gives 0, and v[0] would then read past the end.
        return v[Below(static_cast<uint32_t>(v.size()))];
    }

private:
    std::mt19937 engine_;
};

bool EncodingKeeps(const std::string& text) { return CFdu::DecodeText(CFdu::EncodeText(text).data(), 128) == text; }

// Names: Latin and Cyrillic words (Ukrainian letters included), all of them letters the
// encoding gives back unchanged.
struct Words {
    std::vector<std::string> latin = {"Sky",   "Sport", "News",  "Music", "Kino",  "Movie", "Action", "Discovery",
                                      "Travel", "Food", "Kids",  "Jazz",  "Rock",  "Classic", "Euro", "Star",
                                      "Max",   "Plus",  "Life",  "Style", "World", "Info",  "Premium", "HD"};
    std::vector<std::string> cyrillic;
    std::vector<std::string> satellites = {"Astra",  "Hot Bird", "Eutelsat", "Amos",   "Hellas Sat", "Turksat",
                                           "Express", "Yamal",   "Intelsat", "Thor",   "Badr",       "Arabsat"};
    Words()
    {
        // Converted at run time because the literals are UTF-8 while the tables hold CP1251. The
        // Latin lists need no conversion, as ASCII is the same in both.
        for (const char* w : {"Первый", "Россия", "Культура", "Новости", "Спорт", "Кино", "Музыка", "Детский",
                              "Україна", "Їжак", "Євро", "Домашний", "Звезда", "Мир", "Пятница", "Радио",
                              "Київ", "Інтер", "Эфир", "Юмор"})
            cyrillic.push_back(Cp(w));
        // A word that changes in the encoding would look like a codec error in every test that
        // uses it, so a bad entry in the lists stops the generator here instead.
        for (const auto* list : {&latin, &cyrillic, &satellites})
            for (const std::string& w : *list)
                if (!EncodingKeeps(w)) throw std::logic_error("generator word does not survive the encoding");
    }
};

const Words& TheWords()
{
    // Built and checked on the first call, then shared. If the constructor throws, the next call
    // tries again.
    static const Words words;
    return words;
}

// Counts bytes, which are whole letters in CP1251. Spaces at the end go too, so the result can be
// shorter than max: "Sport News" cut to 6 is "Sport ", then "Sport".
std::string Cut(std::string s, size_t max)
{
    if (s.size() > max) s.resize(max);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Makes one or two words and a number. Names are not unique, since the number repeats after 1000
// services: 5 and 1005 both end in "5". With the present word lists a name has at most 23 bytes,
// so a limit of 31 or 32 does not shorten it.
std::string ServiceName(Random& rng, size_t i, size_t max)
{
    const Words& w = TheWords();
    std::string name = rng.OneIn(3) ? rng.Pick(w.cyrillic) : rng.Pick(w.latin);
    if (rng.OneIn(2)) {
        name.append(" ");
        name.append(rng.OneIn(2) ? rng.Pick(w.cyrillic) : rng.Pick(w.latin));
    }
    name.append(" ");
    name.append(std::to_string(i % 1000));
    return Cut(name, max);
}

void Set(Field* f, int32_t v) { f->SetAsInteger(v); }
// Keeps the bits rather than the value when the top bit is set: 0xCA000000 is stored as
// -905969664.
void Set(Field* f, uint32_t v) { f->SetAsInteger(static_cast<int32_t>(v)); }
void SetBool(Field* f, bool v) { f->SetAsBoolean(v); }

}  // namespace

std::string Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

DocumentSpec DocumentSpec::Largest()
{
    DocumentSpec s;
    // The seed is left at its default. The 16 groups and 20 card shares are also the most that
    // GenerateDocument makes, whatever a spec asks for.
    s.satellites = 250;
    s.lnbs = 67;
    s.transponders = 8000;
    s.tvServices = 9000;
    s.radioServices = 4000;
    s.groups = 16;
    s.timers = 64;
    s.cardShares = 20;
    return s;
}

void GenerateDocument(TDM_Q4n& dm, CFdu& fdu, const DocumentSpec& spec)
{
    // One sequence feeds the whole document, so adding, removing or moving a single draw changes
    // everything generated after it.
    Random rng(spec.seed);
    const Words& words = TheWords();
    dm.DisableAllControls();

    // LNBs: Code = record index 0..n-1, as the satellites' Lnb_Index needs.
    for (int i = 0; i < spec.lnbs; ++i) {
        MemTable& t = dm.LnbTable;
        t.Append();
        const bool universal = !rng.OneIn(4);
        Set(dm.LnbTableType, rng.Below(4));
        // Zero in most rows and an arbitrary byte in about one of eight, so a value lost between
        // save and load can show up in a dump. The other reserved-looking fields below follow the
        // same pattern.
        Set(dm.LnbTableres0, rng.OneIn(8) ? rng.Below(256) : 0u);
        // Either this single frequency is set or the low and high pair below, with the unused side
        // at zero.
        Set(dm.LnbTableFreq, universal ? 0 : 10750);
        Set(dm.LnbTableLowFreq, universal ? 9750 : 0);
        Set(dm.LnbTableHighFreq, universal ? 10600 : 0);
        Set(dm.LnbTableDiseqc10, rng.Below(5));
        Set(dm.LnbTableDiseqc11, rng.Below(17));
        Set(dm.LnbTableLegacy, rng.Below(2));
        Set(dm.LnbTableres1, rng.OneIn(8) ? rng.Below(256) : 0u);
        Set(dm.LnbTableres2, rng.OneIn(8) ? rng.Below(256) : 0u);
        SetBool(dm.LnbTableLnbPower, !rng.OneIn(5));
        SetBool(dm.LnbTableV12, rng.OneIn(3));
        SetBool(dm.LnbTableKh22, rng.OneIn(3));
        Set(dm.LnbTablePositioner, rng.Below(3));
        SetBool(dm.LnbTableUsed, !rng.OneIn(3));
        Set(dm.LnbTableResBit, rng.Below(4));
        Set(dm.LnbTablePositionerIdx, rng.Below(64));
        Set(dm.LnbTablediseqc10_2, rng.Below(4));
        Set(dm.LnbTablesaTCR_pos, rng.Below(16));
        Set(dm.LnbTablesaTCR_ub, rng.Below(16));
        Set(dm.LnbTableres3, rng.OneIn(8) ? rng.Below(256) : 0u);
        t.Post();
    }

    // Satellites: Code 0..n-1, N = Code + 1 (the insert rule).
    std::vector<std::string> satNames;
    for (int i = 0; i < spec.satellites; ++i) {
        MemTable& t = dm.SatelliteTable;
        t.Append();
        // Gives -1800 to 1799, that is -180.0 to 179.9 degrees, with west negative.
        const int tenths = static_cast<int>(rng.Below(3600)) - 1800;
        // The sign goes into the letter only, hence the absolute values: -55 becomes "5.5W" and 0
        // becomes "0.0E".
        std::string name = rng.Pick(words.satellites) + " " + std::to_string(std::abs(tenths) / 10) + "." +
                           std::to_string(std::abs(tenths) % 10) + (tenths < 0 ? "W" : "E");
        if (rng.OneIn(4)) name = rng.Pick(words.cyrillic) + " " + name;
        if (i % 7 == 3) name = std::string(1, static_cast<char>(1 + rng.Below(9))) + name;  // a code-page byte
        // Replaces whatever was built above. Row 157 meets this rule and the one before it, and
        // the 32 letters win, though the draw for the byte has been made.
        if (i % 50 == 7) name = std::string(32, 'S');                                        // fills its field
        name = Cut(name, 32);
        // Kept after the cut, because the favourites further down repeat the name exactly as the
        // satellite row stores it.
        satNames.push_back(name);
        dm.SatelliteTableName->SetAsString(name);
        dm.SatelliteTableUSALS->SetAsFloat(tenths / 10.0);
        Set(dm.SatelliteTablePosition, rng.Below(65536));
        // With 67 LNBs the real indexes are 0 to 66, so 255 points at no row. It is used for about
        // one satellite in ten, and for all of them when there are no LNBs.
        Set(dm.SatelliteTableLnb_Index, spec.lnbs > 0 && !rng.OneIn(10) ? rng.Below(static_cast<uint32_t>(spec.lnbs)) : 255u);
        Set(dm.SatelliteTableres, rng.OneIn(8) ? rng.Below(256) : 0u);
        Set(dm.SatelliteTablesatNum, static_cast<uint32_t>(i + 1));
        t.Post();
    }

    // Which transponder each service is on, decided first so that Used can be set with the row.
    const int services = spec.tvServices + spec.radioServices;
    std::vector<int> serviceTp(static_cast<size_t>(services), 0);
    std::vector<bool> tpUsed(static_cast<size_t>(spec.transponders), false);
    // Several services may draw the same transponder, and one that none draws stays marked as
    // unused. Without transponders each service keeps index 0.
    for (int s = 0; s < services && spec.transponders > 0; ++s) {
        const int tp = static_cast<int>(rng.Below(static_cast<uint32_t>(spec.transponders)));
        serviceTp[static_cast<size_t>(s)] = tp;
        tpUsed[static_cast<size_t>(tp)] = true;
    }

    // Transponders: Code 0..n-1, grouped by satellite, NameIndex = position.
    std::vector<int> tpSat(static_cast<size_t>(spec.transponders), 0);
    const std::vector<std::string> netNames = {"", "Astra Net", "Canal Digital", Cp("НТВ Плюс"), Cp("Триколор ТВ"),
                                               "Viasat", "Sky Deutschland", Cp("Україна Net"), "Orbit"};
    for (int k = 0; k < spec.transponders; ++k) {
        MemTable& t = dm.TrTable;
        // The index never falls as k grows, which keeps each satellite's transponders together.
        // With 8000 transponders on 250 satellites each gets 32: k = 31 gives 0, k = 32 gives 1
        // and k = 7999 gives 249. The product is taken in 64 bits so that larger specs do not
        // overflow.
        const int sat = spec.satellites > 0 ? static_cast<int>(static_cast<int64_t>(k) * spec.satellites / spec.transponders) : 0;
        tpSat[static_cast<size_t>(k)] = sat;
        t.Append();
        Set(dm.TrTableSatIdx, sat);
        dm.TrTableNetName->SetAsString(rng.Pick(netNames));
        Set(dm.TrTableFreq, 10700 + rng.Below(2050));
        static const std::vector<uint32_t> rates = {22000, 27500, 30000, 29900, 6111, 45000};
        Set(dm.TrTableSr, rng.Pick(rates));
        Set(dm.TrTableOrgNetId, 1 + rng.Below(200));
        Set(dm.TrTableTsId, 1 + rng.Below(65535));
        Set(dm.TrTableNameIndex, k);
        Set(dm.TrTablePolar, rng.Below(2));
        Set(dm.TrTablechNum, rng.Below(128));
        Set(dm.TrTableresBits1, rng.OneIn(10) ? 1u : 0u);
        Set(dm.TrTableresBits2, rng.OneIn(10) ? rng.Below(4) : 0u);
        Set(dm.TrTablexorTs, rng.OneIn(10) ? 1u : 0u);
        Set(dm.TrTableresBits, rng.OneIn(10) ? 1u : 0u);
        Set(dm.TrTabletimeCalibrated, rng.Below(4));
        Set(dm.TrTableotaTp, rng.OneIn(10) ? rng.Below(4) : 0u);
        Set(dm.TrTableresBits12, rng.OneIn(10) ? rng.Below(1u << 14) : 0u);
        SetBool(dm.TrTableUsed, tpUsed[static_cast<size_t>(k)]);
        t.Post();
    }

    // Services: TV first, then radio, as a load appends them; N per kind, NameIndex = position
    // in the written name pool.
    static const std::vector<uint32_t> caSystems = {0x1, 0x8, 0x10, 0x100, 0x400, 0x800, 0x10000, 0x100000, 0xCA000000};
    // Remembers each service's mask, from which the favourites are built once all services exist.
    std::vector<uint32_t> favIdx(static_cast<size_t>(services), 0);
    for (int s = 0; s < services; ++s) {
        MemTable& t = dm.ServiceTable;
        const bool tv = s < spec.tvServices;
        // Numbering starts again for radio: with 9000 TV services, s = 8999 gets 9000 and s = 9000
        // gets 1.
        const int n = tv ? s + 1 : s - spec.tvServices + 1;
        const int tp = serviceTp[static_cast<size_t>(s)];
        t.Append();
        Set(dm.ServiceTableTypCh, tv ? 1 : 0);
        Set(dm.ServiceTableN, n);
        Set(dm.ServiceTableLogicalChNum, static_cast<uint32_t>(n));
        // Holds for rows 5, 16, 27 and so on. Their name limit drops from 32 to 31, which leaves
        // one byte for the code page.
        const bool codePage = s % 11 == 5;
        if (codePage) Set(dm.ServiceTableCodePage, 1 + rng.Below(9));
        dm.ServiceTableName->SetAsString(ServiceName(rng, static_cast<size_t>(s), codePage ? 31 : 32));
        Set(dm.ServiceTableSvcId, 1 + rng.Below(65535));
        Set(dm.ServiceTablePmtPid, 0x20 + rng.Below(0x1FC0));
        const uint32_t video = tv ? 0x100 + rng.Below(0x1E00) : 0u;
        // TV services use the video PID for the PCR too. Radio has no video, so it draws a
        // separate one.
        Set(dm.ServiceTablePcrPid, tv ? video : 0x100 + rng.Below(0x1E00));
        Set(dm.ServiceTableVideoPid, video);
        Set(dm.ServiceTableAudioPid, 0x100 + rng.Below(0x1E00));
        SetBool(dm.ServiceTableIsAc3, rng.OneIn(8));
        Set(dm.ServiceTableAudioAuto, rng.Below(2));
        Set(dm.ServiceTableAudioRes, rng.OneIn(10) ? 1u : 0u);
        Set(dm.ServiceTableNameIndex, s);  // TV names first in the pool, then radio
        Set(dm.ServiceTableTpIdx, tp);
        // Taken from the transponder, so that a service and its transponder agree on the
        // satellite. The test is needed because tpSat is empty when there are no transponders.
        Set(dm.ServiceTableSatIdx, spec.transponders > 0 ? tpSat[static_cast<size_t>(tp)] : 0);
        uint32_t fav = 0;
        // Bits 0 to 15 stand for the groups. Both draws may hit the same bit, which then counts
        // once. With bits 2 and 20 set the mask is 0x00100004, and only group 2 gets a favourite.
        if (rng.OneIn(3)) fav |= 1u << rng.Below(16);
        if (rng.OneIn(6)) fav |= 1u << rng.Below(16);
        if (rng.OneIn(40)) fav |= 1u << (16 + rng.Below(16));  // carried, makes no favourite
        favIdx[static_cast<size_t>(s)] = fav;
        Set(dm.ServiceTableFavIdx, fav);
        const uint32_t ca = rng.OneIn(3) ? rng.Pick(caSystems) : 0u;
        Set(dm.ServiceTableCaSystemId, ca);
        dm.ServiceTableCaSystem->SetAsString(CFdu::CaSystemName(ca));
        Set(dm.ServiceTableresBits, rng.OneIn(10) ? rng.Below(65536) : 0u);
        Set(dm.ServiceTableTunerNum, rng.Below(4));
        SetBool(dm.ServiceTableIsSkip, rng.OneIn(10));
        // Follows from ca, as the system name does, so the three fields cannot contradict each
        // other.
        SetBool(dm.ServiceTableIsCas, ca != 0);
        SetBool(dm.ServiceTableIsLock, rng.OneIn(20));
        Set(dm.ServiceTableIsRenamed, rng.OneIn(10) ? 1u : 0u);
        Set(dm.ServiceTableisUsedLcn, rng.Below(2));
        SetBool(dm.ServiceTableisHd, tv && rng.OneIn(4));
        Set(dm.ServiceTableSoundMode, rng.Below(4));
        Set(dm.ServiceTableSoundLevel, rng.Below(4));
        Set(dm.ServiceTableresBits2, rng.OneIn(10) ? rng.Below(4) : 0u);
        Set(dm.ServiceTablesubtPid, rng.OneIn(5) ? rng.Below(8192) : 0u);
        Set(dm.ServiceTableresBits4, rng.OneIn(10) ? rng.Below(16) : 0u);
        dm.ServiceTablecsProviderId->SetAsString(Hex8(rng.OneIn(4) ? rng.Below(1u << 24) : 0u));
        Set(dm.ServiceTabletheme, rng.OneIn(5) ? rng.Below(256) : 0u);
        Set(dm.ServiceTablevideoStreamType, tv ? (rng.OneIn(4) ? 27u : 2u) : 0u);
        Set(dm.ServiceTableaudioStreamType, rng.OneIn(5) ? 6u : 3u);
        dm.ServiceTablecsCaSysId->SetAsString(Hex8(rng.OneIn(4) ? rng.Below(1u << 16) : 0u));
        Set(dm.ServiceTablecurCaSystem, rng.OneIn(3) ? -1 : static_cast<int32_t>(rng.Below(4)));
        Set(dm.ServiceTablecwKeyIndex, rng.OneIn(10) ? static_cast<int32_t>(rng.Below(1000)) : 0);
        t.Post();
    }

    // Groups: Code g, N g + 1 (the insert rule).
    for (int g = 0; g < spec.groups && g < 16; ++g) {
        MemTable& t = dm.GroupFavTable;
        t.Append();
        std::string name = (g % 2 ? rng.Pick(words.cyrillic) : rng.Pick(words.latin)) + " " + std::to_string(g + 1);
        if (g == 5) name = std::string(1, '\x07') + name;                    // a code-page byte
        if (g == 9) name = Cut(std::string(127, 'G') + "tail", 127);         // fills its slot but the zero
        dm.GroupFavTableName->SetAsString(name);
        t.Post();
    }

    // Favourites as a load derives them: per group, in service order, numbered from 1.
    fdu.FavCounters.fill(0);
    // Services form the outer loop, so rows of different groups are mixed while each group counts
    // on its own. If service 0 is in groups 1 and 3 and service 4 in group 3, the rows are group 1
    // number 1, group 3 number 1, group 3 number 2.
    for (int s = 0; s < services; ++s) {
        for (int g = 0; g < 16; ++g) {
            if (!(favIdx[static_cast<size_t>(s)] >> g & 1u)) continue;
            MemTable& t = dm.FavTable;
            t.Append();
            Set(dm.FavTableGroupFav_Code, g);
            Set(dm.FavTableService_Code, s);
            Set(dm.FavTableTypCh, s < spec.tvServices ? 1 : 0);
            Set(dm.FavTableN, ++fdu.FavCounters[static_cast<size_t>(g)]);
            const int tp = serviceTp[static_cast<size_t>(s)];
            dm.FavTableSatName->SetAsString(spec.transponders > 0 && spec.satellites > 0
                                                ? satNames[static_cast<size_t>(tpSat[static_cast<size_t>(tp)])]
                                                : std::string());
            t.Post();
        }
    }

    // Timers: minute times, durations up to 24 hours, dates within the 16-bit day count.
    for (int i = 0; i < spec.timers && services > 0; ++i) {
        MemTable& t = dm.AlarmTable;
        const int s = static_cast<int>(rng.Below(static_cast<uint32_t>(services)));
        const int start = static_cast<int>(rng.Below(24 * 60));
        const int duration = 1 + static_cast<int>(rng.Below(24 * 60));  // 24 h shows as 0:00
        t.Append();
        // Times are fractions of a day, so minute 720 is stored as 0.5.
        dm.AlarmTableSTime->SetAsDateTime(start / 1440.0);
        dm.AlarmTableLongTime->SetAsDateTime((duration % 1440) / 1440.0);
        // The end wraps past midnight: a start at 1380 (23:00) with 120 minutes gives 1500 % 1440
        // = 60, or 1:00.
        dm.AlarmTableETime->SetAsDateTime(((start + duration) % 1440) / 1440.0);
        // The day stops at 28 so that the date exists in every month.
        dm.AlarmTableSDate->SetAsDateTime(
            EncodeDate(2000 + static_cast<int>(rng.Below(38)), 1 + static_cast<int>(rng.Below(12)), 1 + static_cast<int>(rng.Below(28))));
        Set(dm.AlarmTablealarmType, rng.Below(2));
        Set(dm.AlarmTablealarmMode, rng.Below(4));
        Set(dm.AlarmTablealarmSvcType, s < spec.tvServices ? 1 : 0);
        Set(dm.AlarmTableSvcIdx, s);
        // Sets any of bits 1 to 7 and leaves bit 0 clear, giving even values from 0 to 254.
        Set(dm.AlarmTablealarmDays, rng.Below(128) << 1);
        t.Post();
    }

    // Card sharing: the kept records the save writes, and the rows a load shows of them.
    static const std::vector<uint32_t> caIds = {0x0500, 0x0100, 0x0604, 0x1802, 0x0D00, 0x0B00, 0x0963};
    fdu.CardShareRaw = {};
    // Clamped while still signed, as a negative count would turn into a huge unsigned one.
    fdu.CardShareCount = static_cast<uint32_t>(std::clamp(spec.cardShares, 0, 20));
    for (uint32_t i = 0; i < fdu.CardShareCount; ++i) {
        auto& raw = fdu.CardShareRaw[i];
        // The low 16 bits come from the list, and about a third of the records also get a byte
        // above them: 0x0500 with 0x12 becomes 0x00120500.
        const uint32_t caId = rng.Pick(caIds) | (rng.OneIn(3) ? rng.Below(256) << 16 : 0u);
        PutU32(raw.data(), caId);
        std::string providers;
        // This is a chance out of 30 for each entry, not a count: 0 fills none, 30 fills all, and
        // 15 fills about half in scattered places.
        const uint32_t used = rng.Below(31);
        for (uint32_t k = 0; k < 30; ++k) {
            if (rng.Below(30) >= used) continue;  // unused entries between used ones
            // Starts at 1, so a zero entry can only be an unused one.
            const uint32_t id = 1 + rng.Below(0xFFFFFF);
            // The CA id takes the first four bytes and entry k sits at 4 + 4k, so the last one
            // ends at byte 124.
            PutU32(raw.data() + 4 + 4 * k, id);
            // The text lists the ids in entry order without the gaps, one per CR LF line.
            providers += Hex8(id) + "\r\n";
        }
        dm.CardShareTable.Append();
        dm.CardShareTableCaId->SetAsString(Hex8(caId));
        dm.CardShareTableProviderId->SetAsString(providers);
        dm.CardShareTable.Post();
    }

    // HeaderExt is neither in dm nor in fdu, so generating a document also overwrites this shared
    // state.
    for (size_t i = 0; i < HeaderExt.size(); ++i) HeaderExt[i] = static_cast<uint8_t>(rng.Below(256));
    dm.EnableAllControls();
}

// ---------------------------------------------------------------- Codec

Codec::Codec() { DM_Q4n = &dm; }

Codec::~Codec() = default;

void Codec::Open(const std::string& path)
{
    dm.ClearFilters();
    const ControlsBracket bracket(dm);
    dm.EmptyTables();
    fdu.Reset();
    fdu.LoadFromFile(path);
}

uint32_t Codec::Save(const std::string& path)
{
    dm.ClearFilters();
    const ControlsBracket bracket(dm);
    fdu.Reset();
    return fdu.SaveToFile(path);
}

uint32_t Codec::SaveGenerated(const DocumentSpec& spec, const std::string& path)
{
    // Row positions serve as codes from 0 up, so leftover rows would shift every reference the
    // generator writes.
    dm.EmptyTables();
    GenerateDocument(dm, fdu, spec);
    return Save(path);
}

// ---------------------------------------------------------------- raw images

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& payload)
{
    // compressBound gives the worst case, so the buffer is large enough. compress2 takes n as the
    // capacity and sets it to the size really used, to which the buffer is then cut.
    uLongf n = compressBound(payload.size());
    std::vector<uint8_t> out(n);
    if (compress2(out.data(), &n, payload.data(), payload.size(), 9) != Z_OK) throw std::runtime_error("compress2");
    out.resize(n);
    return out;
}

// Writes a 16-byte header and the data: the tag at 0, the stored size at 4, a word that depends on
// the packing at 8, the packing byte at 12 and three zeros. Only packing 1 compresses; any other
// value is written as it is over a plain payload, so odd headers can be built.
std::vector<uint8_t> RawBlock::Bytes() const
{
    const std::vector<uint8_t> data = packed == 1 ? Zlib(payload) : payload;
    std::vector<uint8_t> out(16 + data.size(), 0);
    PutU32(out.data(), tag);
    PutU32(out.data() + 4, static_cast<uint32_t>(data.size()));
    uint32_t third = 0;
    // For packed data this is the unpacked size, unless declared replaces it with a false one. As
    // 0 means "use the real size", a false size of 0 cannot be asked for. Plain data carries a CRC
    // here if wanted, otherwise 0.
    if (packed == 1) third = declared ? declared : static_cast<uint32_t>(payload.size());
    else if (checksum) third = CalcCrc32(payload.data(), payload.size());
    PutU32(out.data() + 8, third);
    out[12] = packed;
    std::copy(data.begin(), data.end(), out.begin() + 16);
    return out;
}

RawImage MakeImage(const std::vector<RawBlock>& blocks)
{
    RawImage image;
    // Room for an 8-byte head and 64 slots of 92 bytes: 8 + 64 * 92 = 5896. More than 64 blocks
    // would write slots over the block data that follows. Whatever is not written later stays
    // 0xFF, including the last 80 bytes of a used slot.
    std::vector<uint8_t> dir(5896, 0xFF);
    PutU16(dir.data(), static_cast<uint32_t>(blocks.size()));
    std::fill(dir.begin() + 2, dir.begin() + 8, 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::vector<uint8_t> b = blocks[i].Bytes();
        const size_t offset = dir.size();
        // Valid only until the insert below, which may move the buffer, so the pointer is worked
        // out anew for each block.
        uint8_t* slot = dir.data() + 8 + 92 * i;
        PutU32(slot, blocks[i].tag);
        // Offsets in the slots count from the start of the directory payload, so the first block
        // is at 5896. blockOffsets holds positions in the whole image instead.
        PutU32(slot + 4, static_cast<uint32_t>(offset));
        PutU32(slot + 8, static_cast<uint32_t>(b.size()));
        image.blockOffsets.push_back(RawImage::kDirPayload + offset);
        dir.insert(dir.end(), b.begin(), b.end());
        // Pads to a multiple of four, for example from 6011 to 6012. The size in the slot leaves
        // the padding out.
        dir.resize((dir.size() + 3) & ~size_t{3}, 0);
    }
    image.bytes.assign(RawImage::kDirPayload, 0);
    PutU32(image.bytes.data() + 1024, FDU_SEC_DIRECTORY);
    // Covers the directory and all blocks with their padding, so it can be written only after the
    // loop.
    PutU32(image.bytes.data() + 1028, static_cast<uint32_t>(dir.size()));
    image.bytes.insert(image.bytes.end(), dir.begin(), dir.end());
    return image;
}

std::vector<uint8_t> VersionPayload(const std::string& text)
{
    // The text and its NUL, zeros up to byte 12, the byte 13, six zeros: 19 bytes for "FDU v1.3".
    std::vector<uint8_t> p(text.begin(), text.end());
    p.push_back(0);
    // Eleven characters and the NUL just fill the 12 bytes. A longer text is not cut but moves the
    // byte 13 back: 12 characters give 20 bytes in all.
    if (p.size() < 12) p.resize(12, 0);
    p.push_back(13);
    p.resize(p.size() + 6, 0);
    return p;
}

// Puts a 16-byte head, of which only the first four bytes are used, before the records. Count and
// record size are not compared with the records, so a test can make them disagree on purpose.
std::vector<uint8_t> TablePayload(uint16_t count, uint16_t recordSize, const std::vector<uint8_t>& records)
{
    std::vector<uint8_t> p(16 + records.size(), 0);
    PutU16(p.data(), count);
    PutU16(p.data() + 2, recordSize);
    std::copy(records.begin(), records.end(), p.begin() + 16);
    return p;
}

// ---------------------------------------------------------------- files and tables

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, as the stream then stays in its failed state through the write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> DumpTable(MemTable& table)
{
    std::vector<std::string> rows;
    const std::string filter = table.Filter();
    // Lifted so that hidden rows are dumped too, and put back before returning, so the caller's
    // view of the table stays as it was.
    table.SetFilter("");
    for (RowHandle row : table.Snapshot()) {
        // Not named again but needed: AsValue takes no row, so it is the reader that makes the
        // fields refer to this one while it lives.
        MemTable::RowReader reader(table, row);
        std::string line;
        for (const auto& f : table.Fields()) {
            if (f->Kind() != FieldKind::Data) continue;
            line += f->FieldName() + "=";
            const Value v = f->AsValue();
            if (IsNullValue(v)) {
                // Keeps null apart from an empty string, which prints nothing after the equals
                // sign.
                line += "~";
            } else if (const auto* d = std::get_if<double>(&v)) {
                char buf[32];
                // Seventeen significant digits tell any two different doubles apart, so even a
                // last-bit change shows in the dump. The longest result is 24 characters, which
                // fits.
                std::snprintf(buf, sizeof buf, "%.17g", *d);
                line += buf;
            } else {
                line += f->ValueToString(v);
            }
            line += "|";
        }
        rows.push_back(std::move(line));
    }
    table.SetFilter(filter);
    return rows;
}

std::vector<std::string> DumpDocument(TDM_Q4n& dm)
{
    std::vector<std::string> out;
    for (MemTable* t : dm.DocumentTables()) {
        // The heading shows which table a differing line belongs to, and keeps empty tables
        // visible in the dump.
        out.push_back("## " + t->Name());
        for (std::string& row : DumpTable(*t)) out.push_back(std::move(row));
    }
    return out;
}

size_t StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stoul(line.substr(prefix.size()));
    return 0;
}

}  // namespace fdutest
