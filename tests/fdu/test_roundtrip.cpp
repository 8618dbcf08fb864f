// Whole documents through the codec: generated documents in the writer's canonical form load,
// save and load again into equal tables, and the save of a saved file is that file byte for byte.
// Also the fdu-roundtrip tool, names the user did not edit, and what one document must not leave
// in the next.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "fdu/support_generator.h"
#include "platform/data_source.h"
#include "platform/messages.h"

using namespace fdutest;
namespace fs = std::filesystem;

namespace {

// Holds the bytes of two saves together with a text dump of the tables after each load, so a
// mismatch can be placed in the tables or only in the file.
struct RoundTrip {
    std::vector<uint8_t> first;   // the generated document as saved
    std::vector<uint8_t> second;  // its save after a load
    std::vector<std::string> firstTables;
    std::vector<std::string> secondTables;
};

// Runs both cycles through one codec, so anything the first load leaves behind can show up in the
// second. The files are read into memory before returning because the temporary folder is local to
// this function.
RoundTrip SaveLoadSaveLoad(const DocumentSpec& spec)
{
    TempDir dir;
    Codec codec;
    RoundTrip r;
    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void; a
    // failed save is recorded and the function goes on.
    EXPECT_EQ(codec.SaveGenerated(spec, dir.File("a.fdu")), 0u);
    r.first = ReadFileBytes(dir.File("a.fdu"));
    codec.Open(dir.File("a.fdu"));
    EXPECT_TRUE(codec.fdu.LastLoadGood());
    r.firstTables = DumpDocument(codec.dm);
    EXPECT_EQ(codec.Save(dir.File("b.fdu")), 0u);
    r.second = ReadFileBytes(dir.File("b.fdu"));
    codec.Open(dir.File("b.fdu"));
    r.secondTables = DumpDocument(codec.dm);
    return r;
}

// Compares tables before bytes, so a lost field is reported by its row instead of as an
// unexplained byte difference. A fatal failure leaves this helper only; the calling test carries
// on with its next document.
void ExpectRoundTrip(const RoundTrip& r)
{
    // The equal row counts must be established first, since the loop indexes both dumps with one
    // counter.
    ASSERT_EQ(r.firstTables.size(), r.secondTables.size());
    for (size_t i = 0; i < r.firstTables.size(); ++i) ASSERT_EQ(r.firstTables[i], r.secondTables[i]) << "row " << i;
    ASSERT_EQ(r.first.size(), r.second.size());
    EXPECT_TRUE(r.first == r.second) << "the save of a saved file differs from it";
}

// Reads the dump as a flat list in which a "## name" line opens a table and the lines up to the
// next such line are its rows. A table without a header line gives 0.
size_t CountRows(const std::vector<std::string>& dump, const std::string& table)
{
    size_t n = 0;
    bool in = false;
    for (const std::string& line : dump) {
        // The whole header is compared, so asking for "FavTable" does not also count the rows
        // under "GroupFavTable".
        if (line.rfind("## ", 0) == 0) in = line == "## " + table;
        else if (in) ++n;
    }
    return n;
}

}  // namespace

TEST(RoundTrip, SmallDocumentsComeBackEqual)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        DocumentSpec spec;
        spec.seed = seed;
        SCOPED_TRACE(seed);
        ExpectRoundTrip(SaveLoadSaveLoad(spec));
    }
}

TEST(RoundTrip, EmptyAndOneOfEachComeBackEqual)
{
    DocumentSpec empty;
    empty.satellites = empty.lnbs = empty.transponders = empty.tvServices = empty.radioServices = 0;
    empty.groups = empty.timers = empty.cardShares = 0;
    ExpectRoundTrip(SaveLoadSaveLoad(empty));

    DocumentSpec one;
    one.satellites = one.lnbs = one.transponders = one.tvServices = one.radioServices = 1;
    one.groups = one.timers = one.cardShares = 1;
    ExpectRoundTrip(SaveLoadSaveLoad(one));
}

TEST(RoundTrip, TheLargestDocumentComesBackEqualAndWhole)
{
    const RoundTrip r = SaveLoadSaveLoad(DocumentSpec::Largest());
    ExpectRoundTrip(r);
    // The bound is 1,048,576 bytes, set on the file as saved.
    EXPECT_LE(r.first.size(), size_t{1} << 20);
    EXPECT_EQ(CountRows(r.firstTables, "SatelliteTable"), 250u);
    EXPECT_EQ(CountRows(r.firstTables, "LnbTable"), 67u);
    EXPECT_EQ(CountRows(r.firstTables, "TrTable"), 8000u);
    EXPECT_EQ(CountRows(r.firstTables, "ServiceTable"), 13000u);
    EXPECT_EQ(CountRows(r.firstTables, "GroupFavTable"), 16u);
    EXPECT_EQ(CountRows(r.firstTables, "CardShareTable"), 20u);
    EXPECT_EQ(CountRows(r.firstTables, "AlarmTable"), 64u);
    EXPECT_GT(CountRows(r.firstTables, "FavTable"), 1000u);
}

// The round-trip helper compares one load with another and would miss a field already lost in the
// first save. Here the dump taken straight from the generator is compared with the tables after
// the save and again after the load.
TEST(RoundTrip, AGeneratedDocumentIsWhatItsLoadGives)
{
    for (const DocumentSpec& spec : {DocumentSpec{}, DocumentSpec::Largest()}) {
        TempDir dir;
        Codec codec;
        // GenerateDocument is called directly here, so the tables are emptied by hand before it
        // fills them.
        codec.dm.EmptyTables();
        GenerateDocument(codec.dm, codec.fdu, spec);
        const auto generated = DumpDocument(codec.dm);
        ASSERT_EQ(codec.Save(dir.File("a.fdu")), 0u);
        EXPECT_EQ(DumpDocument(codec.dm), generated) << "a canonical document is not renumbered by its save";
        codec.Open(dir.File("a.fdu"));
        const auto loaded = DumpDocument(codec.dm);
        ASSERT_EQ(loaded.size(), generated.size());
        for (size_t i = 0; i < loaded.size(); ++i) ASSERT_EQ(loaded[i], generated[i]) << "row " << i;
    }
}

// ---------------------------------------------------------------- names the user did not edit

namespace {

// Builds a string pool: a 16-byte head starting with the count, one 32-bit offset per string, then
// the strings with a NUL after each. Offsets count from the start of the pool. A single 5-byte
// name gets offset 20, and the pool is 26 bytes long.
std::vector<uint8_t> Pool(const std::vector<std::vector<uint8_t>>& strings)
{
    std::vector<uint8_t> p(16 + 4 * strings.size(), 0);
    PutU16(p.data(), static_cast<uint32_t>(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i) {
        // The current size is where the next string will start, so the offset has to be stored
        // before the insert. The data pointer is taken afresh each time because the insert may
        // move the buffer.
        PutU32(p.data() + 16 + 4 * i, static_cast<uint32_t>(p.size()));
        p.insert(p.end(), strings[i].begin(), strings[i].end());
        p.push_back(0);
    }
    return p;
}

// The inflated payload of directory slot `slot` of a saved file.
std::vector<uint8_t> Section(const std::vector<uint8_t>& f, size_t slot)
{
    // The second word of the slot is an offset counted from kDirPayload. The block found there has
    // a 16-byte head with the packed length at 4 and the inflated length at 8; the zlib stream
    // follows.
    const uint8_t* h = f.data() + RawImage::kDirPayload + GetU32(f.data() + RawImage::SlotOffset(slot) + 4);
    std::vector<uint8_t> out(GetU32(h + 8));
    // zlib reads this as the room in the output and overwrites it with the length produced.
    uLongf n = out.size();
    EXPECT_EQ(uncompress(out.data(), &n, h + 16, GetU32(h + 4)), Z_OK);
    return out;
}

// Follows the offset entry and takes the bytes up to the NUL, undecoded, so receiver codes can be
// compared as stored. The index must be below the pool's count.
std::vector<uint8_t> PoolString(const std::vector<uint8_t>& pool, size_t i)
{
    const uint8_t* s = pool.data() + GetU32(pool.data() + 16 + 4 * i);
    return std::vector<uint8_t>(s, s + std::strlen(reinterpret_cast<const char*>(s)));
}

}  // namespace

TEST(RoundTrip, NamesNotEditedAreWrittenBackWithTheBytesRead)
{
    // Receiver bytes that the table shows as letters which encode to other bytes.
    const std::vector<uint8_t> satName = {'S', 0xAA, 0x86, 0xF0, 0x87, 0xFF};
    const std::vector<uint8_t> svcName = {0x05, 0xAF, 0xF5, 'x', 0xF8};
    const std::vector<uint8_t> netName = {0xF1, 0xF2, 0xF3, 0xF9};
    const std::vector<uint8_t> groupName = {0xFA, 0xFB, 0xFC, 0xFD, 0xFE};

    std::vector<uint8_t> sat(48, 0);
    std::copy(satName.begin(), satName.end(), sat.begin());
    sat[36] = 255;
    std::vector<uint8_t> tp(18, 0);
    // The first word is the frequency. It has to be nonzero, because a load skips a transponder
    // record whose frequency is 0 and the network name would then have no row.
    PutU16(tp.data(), 11778);
    std::vector<uint8_t> tpPayload = TablePayload(1, 18, tp);
    tpPayload.resize(tpPayload.size() + 2, 0);
    std::vector<uint8_t> groups(16 + 2048 + 3, 0);
    PutU16(groups.data(), 2048);
    std::copy(groupName.begin(), groupName.end(), groups.begin() + 16);

    TempDir dir;
    Codec codec;
    WriteFileBytes(dir.File("in.fdu"),
                   MakeImage({{FDU_SEC_SATELLITES, TablePayload(1, 48, sat)},
                              {FDU_SEC_TRANSPONDERS, tpPayload},
                              {FDU_SEC_TV, TablePayload(1, 48, std::vector<uint8_t>(48, 0))},
                              {FDU_SEC_SVC_NAMES, Pool({svcName})},
                              {FDU_SEC_NET_NAMES, Pool({netName})},
                              {FDU_SEC_FAV_GROUPS, groups}})
                       .bytes);
    codec.Open(dir.File("in.fdu"));
    ASSERT_EQ(codec.Save(dir.File("a.fdu")), 0u);
    const std::vector<uint8_t> a = ReadFileBytes(dir.File("a.fdu"));

    // The emphasis codes are dropped.
    const std::vector<uint8_t> satRecord = Section(a, 3);
    // The six bytes read shrink to four with 0x86 and 0x87 gone; the fifth byte compared shows
    // that the rest of the name was closed up and followed by zero.
    EXPECT_EQ(std::vector<uint8_t>(satRecord.begin() + 16, satRecord.begin() + 16 + 5),
              (std::vector<uint8_t>{'S', 0xAA, 0xF0, 0xFF, 0}));
    EXPECT_EQ(PoolString(Section(a, 7), 0), svcName);
    EXPECT_EQ(PoolString(Section(a, 8), 0), netName);
    const std::vector<uint8_t> groupArea = Section(a, 10);
    EXPECT_EQ(std::vector<uint8_t>(groupArea.begin() + 16, groupArea.begin() + 16 + 6),
              (std::vector<uint8_t>{0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0}));

    // Saving again, and saving what that save gives, writes the same bytes.
    ASSERT_EQ(codec.Save(dir.File("b.fdu")), 0u);
    // This second save has no load before it, so it shows that saving leaves the remembered name
    // bytes and the numbering usable for another save.
    EXPECT_EQ(ReadFileBytes(dir.File("b.fdu")), a);
    codec.Open(dir.File("a.fdu"));
    ASSERT_EQ(codec.Save(dir.File("c.fdu")), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("c.fdu")), a);

    // An edited name is encoded by the table.
    codec.dm.SatelliteTable.First();
    codec.dm.SatelliteTable.Edit();
    // Changing the text drops the bytes that were read. The letters are now encoded afresh, so
    // 0xAA, 0xF0 and 0xFF come out as 0xA4, 0xE0 and 0xEF, which the table shows as the same
    // letters.
    codec.dm.SatelliteTableName->SetAsString(codec.dm.SatelliteTableName->AsString() + "!");
    codec.dm.SatelliteTable.Post();
    ASSERT_EQ(codec.Save(dir.File("d.fdu")), 0u);
    const std::vector<uint8_t> edited = Section(ReadFileBytes(dir.File("d.fdu")), 3);
    EXPECT_EQ(std::vector<uint8_t>(edited.begin() + 16, edited.begin() + 16 + 6),
              (std::vector<uint8_t>{'S', 0xA4, 0xE0, 0xEF, '!', 0}));
}

TEST(RoundTrip, EqualNamesReadFromDifferentBytesGoBackToTheirOwnRowsWhateverTheOrder)
{
    // Receiver р (0xE0) and № (0xF0) both read as the table's р: "Xр" twice, from other bytes.
    const std::vector<uint8_t> er = {'X', 0xE0}, numero = {'X', 0xF0};
    auto satellite = [](const std::vector<uint8_t>& name, uint16_t satNum) {
        std::vector<uint8_t> r(48, 0);
        std::copy(name.begin(), name.end(), r.begin());
        r[36] = 255;
        PutU16(r.data() + 38, satNum);
        return r;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    TempDir dir;
    Codec codec;
    TDM_Q4n& dm = codec.dm;
    // The file of `blocks` opened, `edit` done, and saved.
    auto saveOf = [&](const std::vector<RawBlock>& blocks, const std::function<void()>& edit) {
        WriteFileBytes(dir.File("in.fdu"), MakeImage(blocks).bytes);
        codec.Open(dir.File("in.fdu"));
        edit();
        EXPECT_EQ(codec.Save(dir.File("out.fdu")), 0u);
        return ReadFileBytes(dir.File("out.fdu"));
    };
    auto head = [](const uint8_t* p) { return std::vector<uint8_t>(p, p + 3); };
    const std::vector<uint8_t> erEnded = join(er, {0}), numeroEnded = join(numero, {0});

    {
        SCOPED_TRACE("satellites sorted before the save, and one typed by the user");
        const auto f = saveOf({{FDU_SEC_SATELLITES, TablePayload(2, 48, join(satellite(er, 1), satellite(numero, 2)))}},
                              [&] {
                                  dm.SatelliteTable.Append();
                                  dm.SatelliteTableName->SetAsString("X\xF0");
                                  dm.SatelliteTableLnb_Index->SetAsInteger(255);
                                  dm.SatelliteTablesatNum->SetAsInteger(0);
                                  dm.SatelliteTable.Post();
                                  dm.SatelliteTable.SetSortFields("satNum");
                                  dm.SatelliteTable.SetSortDescending(true);
                                  dm.SatelliteTable.SortDefault();
                              });
        const std::vector<uint8_t> sats = Section(f, 3);
        std::map<uint16_t, std::vector<uint8_t>> names;  // by satNum, in written order
        std::vector<uint16_t> order;
        for (size_t k = 0; k < 3; ++k) {
            const uint8_t* r = sats.data() + 16 + 48 * k;
            order.push_back(GetU16(r + 38));
            names[order.back()] = head(r);
        }
        EXPECT_EQ(order, (std::vector<uint16_t>{2, 1, 0}));
        EXPECT_EQ(names[1], erEnded);
        EXPECT_EQ(names[2], numeroEnded);
        EXPECT_EQ(names[0], erEnded) << "a typed name is encoded by the table";
    }
    {
        SCOPED_TRACE("a name pool in another order than the services");
        std::vector<uint8_t> tv(2 * 48, 0);
        PutU16(tv.data(), 100);
        PutU16(tv.data() + 12, 1);  // NameIndex
        PutU16(tv.data() + 48, 101);
        PutU16(tv.data() + 48 + 12, 0);
        const auto f = saveOf({{FDU_SEC_TV, TablePayload(2, 48, tv)}, {FDU_SEC_SVC_NAMES, Pool({numero, er})}}, [] {});
        const std::vector<uint8_t> services = Section(f, 5), pool = Section(f, 7);
        std::map<uint16_t, std::vector<uint8_t>> names;  // by SvcId
        for (size_t k = 0; k < 2; ++k) {
            const uint8_t* r = services.data() + 16 + 48 * k;
            names[GetU16(r)] = head(pool.data() + GetU32(pool.data() + 16 + 4 * GetU16(r + 12)));
        }
        EXPECT_EQ(names[100], erEnded);
        EXPECT_EQ(names[101], numeroEnded);
    }
    {
        SCOPED_TRACE("the groups read before the satellites, written after them");
        std::vector<uint8_t> groups(16 + 2048 + 3, 0);
        PutU16(groups.data(), 2048);
        std::copy(numero.begin(), numero.end(), groups.begin() + 16);
        const auto f = saveOf({{FDU_SEC_FAV_GROUPS, groups}, {FDU_SEC_SATELLITES, TablePayload(1, 48, satellite(er, 1))}},
                              [] {});
        EXPECT_EQ(head(Section(f, 3).data() + 16), erEnded);
        EXPECT_EQ(head(Section(f, 10).data() + 16), numeroEnded);
    }
}

// ---------------------------------------------------------------- the fdu-roundtrip tool

namespace {

// An exit code of -1 stands for a tool that was absent or did not exit normally; a normal exit
// gives 0 to 255.
struct ToolRun {
    int exitCode = -1;
    std::string stderrText;
};

// Finds the tool relative to the running test binary, through Linux's /proc: from build/tests/x it
// gives build/tools/fdu-roundtrip. If the link cannot be read, the result is the relative path
// tools/fdu-roundtrip.
std::string ToolPath()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "tools" / "fdu-roundtrip").string();
}

// Runs the tool through the shell with its error output sent to a file in the given folder, then
// reads that file back. The quotes keep paths with spaces in one piece.
ToolRun RunTool(const std::string& in, const std::string& out, const TempDir& dir)
{
    ToolRun r;
    const std::string tool = ToolPath();
    if (!fs::exists(tool)) {
        ADD_FAILURE() << "fdu-roundtrip is not built: " << tool;
        return r;
    }
    const std::string err = dir.File("stderr.txt");
    const std::string command = "'" + tool + "' '" + in + "' '" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    // The value from system is a wait status, and the exit code may be extracted only when the
    // process ended by exiting.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> text = ReadFileBytes(err);
    r.stderrText.assign(text.begin(), text.end());
    return r;
}

}  // namespace

TEST(RoundTripTool, AGoodFileComesOutAsItWentInAndNothingIsReported)
{
    TempDir dir;
    Codec codec;
    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, dir.File("in.fdu")), 0u);
    const ToolRun r = RunTool(dir.File("in.fdu"), dir.File("out.fdu"), dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), ReadFileBytes(dir.File("in.fdu")));
}

TEST(RoundTripTool, ReportsEveryMessageAndExceptionAndSavesAllTheSame)
{
    TempDir dir;
    std::vector<uint8_t> short1039(1039, 0);
    short1039[1027] = 0xFD;
    WriteFileBytes(dir.File("short.fdu"), short1039);
    WriteFileBytes(dir.File("v14.fdu"), MakeImage({{FDU_SEC_VERSION, VersionPayload("FDU v1.4")}}).bytes);
    RawBlock broken{FDU_SEC_SATELLITES, TablePayload(0, 48, {}), 1};
    RawImage corrupt = MakeImage({{FDU_SEC_LNBS, TablePayload(2, 28, std::vector<uint8_t>(56, 0))}, broken});
    // Flips the first byte after the second block's 16-byte head, so the LNB block in front of it
    // remains readable.
    corrupt.bytes[corrupt.blockOffsets[1] + 16] ^= 0xFF;
    WriteFileBytes(dir.File("corrupt.fdu"), corrupt.bytes);

    // Each case names the exact error text and whether an output file must exist. The last one
    // fails on both sides, so its report has the load message first and the save message second.
    const struct {
        std::string in, out, report;
        bool written;
    } cases[] = {
        {dir.File("missing.fdu"), dir.File("o1.fdu"), "Cannot open file " + dir.File("missing.fdu") + "\n", true},
        {dir.File("short.fdu"), dir.File("o2.fdu"), "Invalid FDU format\n", true},
        {dir.File("v14.fdu"), dir.File("o3.fdu"), "FDU Version not supported\n", true},
        {dir.File("corrupt.fdu"), dir.File("o4.fdu"), "error\n", true},
        {dir.File("v14.fdu"), dir.File("no/such/folder.fdu"),
         "FDU Version not supported\nCannot create file " + dir.File("no/such/folder.fdu") + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const ToolRun r = RunTool(c.in, c.out, dir);
        // The exit code is 1 even where the output was written: it tells that something was
        // reported, not that the save failed.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.stderrText, c.report);
        EXPECT_EQ(fs::exists(c.out), c.written);
    }
    // The save after a raising load holds the rows read before the exception.
    Codec codec;
    codec.Open(dir.File("o4.fdu"));
    // The two rows are the two 28-byte records of the intact LNB block, which was read before the
    // broken satellite block raised.
    EXPECT_EQ(codec.dm.LnbTable.RecordCount(), 2);
}

// ---------------------------------------------------------------- the load with quiet rules

namespace {

// Records what a table's link is told.
class EventLog : public DataLink {
public:
    std::vector<DataEvent> events;
    void OnDataEvent(DataEvent ev, const Field*) override { events.push_back(ev); }
};

// Everything a load leaves: the tables, the caches, what the rules wrote into the window, each
// table's cursor, the favourite counters, what the links were told, and what was raised.
struct LoadTrace {
    std::vector<std::string> tables, caches, cursors;
    std::array<std::string, 6> panels;
    std::array<std::string, 5> spins;
    bool placeShown = false;
    std::array<bool, 8> weekdays{};
    std::array<int, 16> counters{};
    std::vector<std::vector<DataEvent>> events;
    std::string raised;
    bool operator==(const LoadTrace&) const = default;
};

// The load of `path` as the window's Open makes it, `prepare` run on the emptied tables first.
LoadTrace LoadWithRules(bool quietAllowed, const std::string& path, const std::function<void(TDM_Q4n&)>& prepare)
{
    struct Restore {
        ~Restore() { MemTable::QuietRules::Allowed = true; }
    } restore;
    MemTable::QuietRules::Allowed = quietAllowed;
    SatNameCache.fill({});
    TpFreqCache.fill({});
    Codec codec;
    codec.dm.EmptyTables();
    MemTable* tables[] = {&codec.dm.SatelliteTable, &codec.dm.LnbTable, &codec.dm.TrTable, &codec.dm.ServiceTable,
                          &codec.dm.GroupFavTable, &codec.dm.FavTable, &codec.dm.AlarmTable, &codec.dm.CardShareTable};
    std::vector<std::unique_ptr<DataSource>> sources;
    std::vector<std::unique_ptr<EventLog>> logs;
    for (MemTable* t : tables) {
        sources.push_back(std::make_unique<DataSource>("ds", t));
        logs.push_back(std::make_unique<EventLog>());
        logs.back()->SetDataSource(sources.back().get());
        logs.back()->events.clear();
    }
    codec.window.panel3Visible = true;  // the timers' scroll rule shows the weekdays
    LoadTrace trace;
    try {
        codec.dm.ClearFilters();
        const ControlsBracket bracket(codec.dm);
        codec.dm.EmptyTables();
        if (prepare) prepare(codec.dm);
        codec.fdu.Reset();
        codec.fdu.LoadFromFile(path);
    } catch (const std::exception& e) {
        trace.raised = e.what();
    }
    // The window and the cursors first: dumping the tables walks them.
    for (MemTable* t : tables)
        trace.cursors.push_back(t->Name() + " " + std::to_string(t->RecNo()) + " " + t->FieldByName("Code").AsString());
    trace.panels = codec.window.statusPanels;
    trace.spins = codec.window.spinEdits;
    trace.placeShown = codec.window.servicePlaceShows > 0;
    trace.weekdays = codec.window.weekdayBoxes;
    trace.tables = DumpDocument(codec.dm);
    for (int c = 0; c < kSatSlotCount; ++c)
        if (!SatNameCache[c].name.empty()) trace.caches.push_back("sat " + std::to_string(c) + " " + SatNameCache[c].name);
    for (int c = 0; c < kTpSlotCount; ++c)
        if (TpFreqCache[c].freq != 0) trace.caches.push_back("tp " + std::to_string(c) + " " + std::to_string(TpFreqCache[c].freq));
    trace.counters = codec.fdu.FavCounters;
    for (auto& log : logs) trace.events.push_back(log->events);
    return trace;
}

// The sections of a saved file, inflated, in directory order.
std::vector<RawBlock> Sections(const std::vector<uint8_t>& f)
{
    std::vector<RawBlock> blocks;
    for (size_t s = 0; s < GetU16(f.data() + RawImage::kDirPayload); ++s) {
        const uint8_t* h = f.data() + RawImage::kDirPayload + GetU32(f.data() + RawImage::SlotOffset(s) + 4);
        std::vector<uint8_t> payload(GetU32(h + 8));
        uLongf n = payload.size();
        EXPECT_EQ(uncompress(payload.data(), &n, h + 16, GetU32(h + 4)), Z_OK);
        blocks.push_back({GetU32(h), payload, 1});
    }
    return blocks;
}

// The transponder index of service record `i` of a service section.
void SetServiceTp(RawBlock& section, size_t i, uint16_t tp) { PutU16(section.payload.data() + 16 + 48 * i + 14, tp); }

}  // namespace

TEST(QuietLoad, LeavesWhatTheRowByRowRoadLeaves)
{
    TempDir dir;
    DocumentSpec spec;
    spec.transponders = 60;
    spec.tvServices = 90;
    spec.radioServices = 30;
    {
        Codec codec;
        ASSERT_EQ(codec.SaveGenerated(spec, dir.File("gen.fdu")), 0u);
    }
    const std::vector<RawBlock> saved = Sections(ReadFileBytes(dir.File("gen.fdu")));
    auto find = [&](std::vector<RawBlock>& blocks, uint32_t tag) -> RawBlock& {
        for (RawBlock& b : blocks)
            if (b.tag == tag) return b;
        throw std::runtime_error("no section");
    };
    std::vector<RawBlock> copy = saved;
    const size_t tvCount = GetU16(find(copy, FDU_SEC_TV).payload.data());
    auto moveBefore = [&](std::vector<RawBlock>& b, uint32_t tag, uint32_t before) {
        RawBlock moved = find(b, tag);
        std::erase_if(b, [&](const RawBlock& x) { return x.tag == tag; });
        const auto at = std::find_if(b.begin(), b.end(), [&](const RawBlock& x) { return x.tag == before; });
        b.insert(at, moved);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<RawBlock>&)> change;
        std::function<void(TDM_Q4n&)> prepare = {};
    };
    const Case cases[] = {
        {"as saved", [](std::vector<RawBlock>&) {}},
        {"the last TV service's transponder missing",
         [&](std::vector<RawBlock>& b) { SetServiceTp(find(b, FDU_SEC_TV), tvCount - 1, 8999); }},
        {"only the first TV service's transponder there",
         [&](std::vector<RawBlock>& b) {
             for (size_t i = 1; i < tvCount; ++i) SetServiceTp(find(b, FDU_SEC_TV), i, 8999);
         }},
        {"every service on one transponder", [&](std::vector<RawBlock>& b) {
             for (size_t i = 0; i < tvCount; ++i) SetServiceTp(find(b, FDU_SEC_TV), i, 3);
         }},
        {"no name pools, the last radio service's transponder missing", [&](std::vector<RawBlock>& b) {
             std::erase_if(b, [](const RawBlock& x) { return x.tag == FDU_SEC_SVC_NAMES || x.tag == FDU_SEC_NET_NAMES; });
             SetServiceTp(find(b, FDU_SEC_TV), tvCount - 1, 0);
             RawBlock& radio = find(b, FDU_SEC_RADIO);
             const size_t radios = GetU16(radio.payload.data());
             SetServiceTp(radio, radios - 2, 50);  // the one found last, far from the first
             SetServiceTp(radio, radios - 1, 8999);
         }},
        {"no name pools, one TV service", [&](std::vector<RawBlock>& b) {
             std::erase_if(b, [](const RawBlock& x) { return x.tag == FDU_SEC_SVC_NAMES || x.tag == FDU_SEC_NET_NAMES; });
             RawBlock& tv = find(b, FDU_SEC_TV);
             PutU16(tv.payload.data(), 1);
         }},
        {"the radio section does not inflate", [](std::vector<RawBlock>&) {}},
        {"the last transponder record empty, the one before it nameless", [&](std::vector<RawBlock>& b) {
             RawBlock& tp = find(b, FDU_SEC_TRANSPONDERS);
             const size_t tps = GetU16(tp.payload.data());
             PutU16(tp.payload.data() + 16 + 18 * (tps - 1), 0);      // no frequency: no row
             PutU16(tp.payload.data() + 16 + 18 * (tps - 2) + 10, 0xFFFF);  // a name index past the pool
         }},
        {"the satellite, LNB and transponder sections twice", [&](std::vector<RawBlock>& b) {
             // The second copies repeat the Codes of the rows read: the first of them is refused.
             for (uint32_t tag : {FDU_SEC_SATELLITES, FDU_SEC_LNBS, FDU_SEC_TRANSPONDERS}) {
                 RawBlock again = find(b, tag);
                 b.push_back(again);
             }
         }},
        {"services on satellites missing, unknown to the cache and cut short", [&](std::vector<RawBlock>& b) {
             // Transponders name a Code past the satellites read, one past the cache, or one with a
             // 32-byte name: their services' favourites copy what the calculated name shows.
             RawBlock& tp = find(b, FDU_SEC_TRANSPONDERS);
             const size_t tps = GetU16(tp.payload.data());
             for (size_t i = 0; i < tps; ++i)
                 if (i % 3 != 2) PutU16(tp.payload.data() + 16 + 18 * i + 8, i % 3 == 0 ? 1200 : 5000);
             RawBlock& sat = find(b, FDU_SEC_SATELLITES);
             std::memset(sat.payload.data() + 16, 'W', 32);
         }},
        {"a second transponder section", [&](std::vector<RawBlock>& b) {
             RawBlock second = find(b, FDU_SEC_TRANSPONDERS);
             second.tag = FDU_SEC_TRANSPONDERS_2;
             b.insert(b.begin() + 1, second);
         }},
        {"the TV services before the transponders",
         [&](std::vector<RawBlock>& b) { moveBefore(b, FDU_SEC_TV, FDU_SEC_TRANSPONDERS); }},
        {"the pools before the services, the network names first", [&](std::vector<RawBlock>& b) {
             moveBefore(b, FDU_SEC_NET_NAMES, FDU_SEC_TV);
             moveBefore(b, FDU_SEC_SVC_NAMES, FDU_SEC_TV);
         }},
        {"the TV section twice", [&](std::vector<RawBlock>& b) {
             RawBlock again = find(b, FDU_SEC_TV);
             b.push_back(again);
         }},
        {"a filter on the transponders that their Used takes them out of", [](std::vector<RawBlock>&) {},
         [](TDM_Q4n& dm) { dm.TrTable.SetFilter("Used=0"); }},
        {"a filter on the services", [](std::vector<RawBlock>&) {},
         [](TDM_Q4n& dm) { dm.ServiceTable.SetFilter("TypCh=1"); }},
        {"the services and the transponders sorted", [](std::vector<RawBlock>&) {},
         [](TDM_Q4n& dm) {
             dm.ServiceTable.SetSortFields("SvcId");
             dm.ServiceTable.SortDefault();
             dm.TrTable.SetSortFields("Used;Freq");
             dm.TrTable.SortDefault();
         }},
        {"a timer in the middle refused for its start hour", [&](std::vector<RawBlock>& b) {
             RawBlock& timers = find(b, FDU_SEC_ALARMS);
             timers.payload[16 + 20 * (GetU16(timers.payload.data()) / 2) + 1] = 24;
         }},
        {"the last timer empty, the one before it on Sunday", [&](std::vector<RawBlock>& b) {
             RawBlock& timers = find(b, FDU_SEC_ALARMS);
             const size_t count = GetU16(timers.payload.data());
             PutU16(timers.payload.data() + 16 + 20 * (count - 1) + 2, 0);  // no start date: an empty slot
             timers.payload[16 + 20 * (count - 2) + 18] = 0x80;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RawBlock> blocks = saved;
        c.change(blocks);
        RawImage image = MakeImage(blocks);
        if (std::string(c.what) == "the radio section does not inflate") {
            // The radio block's stream loses its zlib header: the load raises after the TV rows.
            for (size_t i = 0; i < blocks.size(); ++i)
                if (blocks[i].tag == FDU_SEC_RADIO) {
                    image.bytes[image.blockOffsets[i] + 16] = 0x5A;
                    image.bytes[image.blockOffsets[i] + 17] = 0x5A;
                }
        }
        WriteFileBytes(dir.File("case.fdu"), image.bytes);
        const LoadTrace quiet = LoadWithRules(true, dir.File("case.fdu"), c.prepare);
        const LoadTrace rowByRow = LoadWithRules(false, dir.File("case.fdu"), c.prepare);
        EXPECT_FALSE(quiet.tables.empty());
        EXPECT_EQ(quiet.tables, rowByRow.tables);
        EXPECT_EQ(quiet.caches, rowByRow.caches);
        EXPECT_EQ(quiet.cursors, rowByRow.cursors);
        EXPECT_EQ(quiet.panels, rowByRow.panels);
        EXPECT_EQ(quiet.spins, rowByRow.spins);
        EXPECT_EQ(quiet.placeShown, rowByRow.placeShown);
        EXPECT_EQ(quiet.weekdays, rowByRow.weekdays);
        EXPECT_EQ(quiet.counters, rowByRow.counters);
        EXPECT_EQ(quiet.events, rowByRow.events);
        EXPECT_EQ(quiet.raised, rowByRow.raised);
    }
}
