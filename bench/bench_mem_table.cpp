// The table engine against a plain vector of rows doing the same work: appending services with an
// after-insert rule, switching a filter, walking the view, RecNo, Locate by Code and moving a row.
// Counters: per_row is the time per row (or per call), rows/s the rate.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mem_table.h"

namespace {

// The 42 fields of the services table: 33 integers, 6 Booleans and texts of 32, 8, 8 and 10
// characters (two of them calculated).
struct FieldSpec {
    const char* name;
    FieldType type;
    // Characters a text field holds; the list below gives 0 for its integer and Boolean fields.
    int size;
    FieldKind kind;
};
// The order of the entries is the order of the fields: the engine's table adds them one by one,
// and a plain row keeps each value at its entry's position. Both sides find fields by name, so
// entries may change places, but a renamed one must be renamed in the lookups too.
const FieldSpec kServiceFields[] = {
    {"Code", FieldType::AutoInc, 0, FieldKind::Data},        {"N", FieldType::Integer, 0, FieldKind::Data},
    {"LogicalChNum", FieldType::Integer, 0, FieldKind::Data}, {"CodePage", FieldType::Integer, 0, FieldKind::Data},
    {"Name", FieldType::String, 32, FieldKind::Data},         {"SvcId", FieldType::Integer, 0, FieldKind::Data},
    {"PmtPid", FieldType::Integer, 0, FieldKind::Data},       {"PcrPid", FieldType::Integer, 0, FieldKind::Data},
    {"VideoPid", FieldType::Integer, 0, FieldKind::Data},     {"AudioPid", FieldType::Integer, 0, FieldKind::Data},
    {"SatName", FieldType::String, 32, FieldKind::Calculated}, {"TpName", FieldType::Integer, 0, FieldKind::Calculated},
    {"IsAc3", FieldType::Boolean, 0, FieldKind::Data},        {"AudioAuto", FieldType::Integer, 0, FieldKind::Data},
    {"AudioRes", FieldType::Integer, 0, FieldKind::Data},     {"NameIndex", FieldType::Integer, 0, FieldKind::Data},
    {"TpIdx", FieldType::Integer, 0, FieldKind::Data},        {"FavIdx", FieldType::Integer, 0, FieldKind::Data},
    {"CaSystemId", FieldType::Integer, 0, FieldKind::Data},   {"resBits", FieldType::Integer, 0, FieldKind::Data},
    {"TunerNum", FieldType::Integer, 0, FieldKind::Data},     {"IsSkip", FieldType::Boolean, 0, FieldKind::Data},
    {"IsCas", FieldType::Boolean, 0, FieldKind::Data},        {"IsLock", FieldType::Boolean, 0, FieldKind::Data},
    {"IsRenamed", FieldType::Integer, 0, FieldKind::Data},    {"isHd", FieldType::Boolean, 0, FieldKind::Data},
    {"isUsedLcn", FieldType::Integer, 0, FieldKind::Data},    {"SoundMode", FieldType::Integer, 0, FieldKind::Data},
    {"SoundLevel", FieldType::Integer, 0, FieldKind::Data},   {"resBits2", FieldType::Integer, 0, FieldKind::Data},
    {"subtPid", FieldType::Integer, 0, FieldKind::Data},      {"resBits4", FieldType::Integer, 0, FieldKind::Data},
    {"theme", FieldType::Integer, 0, FieldKind::Data},        {"videoStreamType", FieldType::Integer, 0, FieldKind::Data},
    {"audioStreamType", FieldType::Integer, 0, FieldKind::Data}, {"csCaSysId", FieldType::String, 8, FieldKind::Data},
    {"csProviderId", FieldType::String, 8, FieldKind::Data},  {"curCaSystem", FieldType::Integer, 0, FieldKind::Data},
    {"cwKeyIndex", FieldType::Integer, 0, FieldKind::Data},   {"TypCh", FieldType::Integer, 0, FieldKind::Data},
    {"SatIdx", FieldType::Integer, 0, FieldKind::Data},       {"CaSystem", FieldType::String, 10, FieldKind::Data},
};
// Also the width of a plain row, which holds a value for each of the 42 fields even though Append
// fills fewer, so both sides carry rows of the same shape.
constexpr int kFieldCount = static_cast<int>(std::size(kServiceFields));
static_assert(kFieldCount == 42);

constexpr int kRows = 10000;

// Position of a field by a linear search, slow but run only while a PlainRows is built. The name
// must be in the list: PlainRows::At casts the result to size_t, and -1 would become an index far
// past the end of a row.
int Index(const char* name)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (std::string(kServiceFields[i].name) == name) return i;
    return -1;
}

// ---------------------------------------------------------------- the engine

struct Services {
    // The field pointers below point into this table and both handlers capture this, so a Services
    // has to stay where it was built. The benchmarks construct it in place and never copy or move
    // it.
    MemTable t{"ServiceTable"};
    Field *code, *n, *lcn, *name, *svcId, *pmt, *pcr, *video, *audio, *tpIdx, *favIdx, *soundMode, *soundLevel,
        *satIdx, *typCh, *caSys, *provider, *satName, *tpName;

    Services()
    {
        for (const FieldSpec& f : kServiceFields)
            t.AddField({.name = f.name, .type = f.type, .size = f.size, .kind = f.kind});
        // Resolves each name once, so that the handlers and the measured loops go through a
        // pointer instead of a lookup by name. The fields must have been added before this runs.
        auto F = [&](const char* n) { return &t.FieldByName(n); };
        code = F("Code"), n = F("N"), lcn = F("LogicalChNum"), name = F("Name"), svcId = F("SvcId");
        pmt = F("PmtPid"), pcr = F("PcrPid"), video = F("VideoPid"), audio = F("AudioPid"), tpIdx = F("TpIdx");
        favIdx = F("FavIdx"), soundMode = F("SoundMode"), soundLevel = F("SoundLevel"), satIdx = F("SatIdx");
        typCh = F("TypCh"), caSys = F("csCaSysId"), provider = F("csProviderId"), satName = F("SatName");
        tpName = F("TpName");
        t.AddUniqueIndex("ServiceTableIndex2");
        // Filtering is on from the start, so a benchmark changes the view with SetFilter alone.
        t.SetFiltered(true);
        // The insert rule: defaults of a new service, 16 fields.
        t.AfterInsert = [this](MemTable&) {
            // PlainRows::Append mirrors this rule field by field. A default added here has to be
            // added there as well, or the two append figures no longer stand for the same work.
            lcn->SetAsInteger(t.RecordCount());
            // Reads Code, so it relies on the new row having its automatic number by the time the
            // rule runs.
            n->SetAsInteger(code->AsInteger() + 1);
            name->SetAsString("New Channel");
            for (Field* f : {svcId, pmt, pcr, video, audio}) f->SetAsInteger(0);
            tpIdx->SetAsInteger(7);
            favIdx->SetAsInteger(0);
            soundMode->SetAsInteger(0);
            soundLevel->SetAsInteger(0);
            satIdx->SetAsInteger(3);
            typCh->SetAsInteger(1);
            caSys->SetAsString("00000000");
            provider->SetAsString("00000000");
        };
        // The two calculated fields get constants, so what they cost is the call and two writes,
        // with no lookup of a satellite or transponder.
        t.OnCalcFields = [this](MemTable&) {
            satName->SetAsString("Astra");
            tpName->SetAsInteger(11766);
        };
        t.Open();
    }

    // What the reader does per service: append, overwrite a few fields, and let the next append
    // commit the row.
    void Fill(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            t.Append();
            name->SetAsString("Service " + std::to_string(i));
            // Every third row gets 0, starting with row 0: of 10,000 rows 3,334 have TypCh 0 and
            // 6,666 have TypCh 1. The filter and walk benchmarks depend on this split. FavIdx is 1
            // in every seventh row, 1,429 of them.
            typCh->SetAsInteger(i % 3 == 0 ? 0 : 1);
            favIdx->SetAsInteger(i % 7 == 0 ? 1 : 0);
        }
        // The last row has no Append after it to commit it.
        t.Post();
    }
};

// ---------------------------------------------------------------- the plain vector

struct PlainRows {
    // Each row is a vector of its own, so a row can change places by handing over its buffer,
    // without its 42 values being copied.
    std::vector<std::vector<Value>> rows;
    // Filled by Filter, or by the caller for an unfiltered walk. Append does not update it, so it
    // has to be built after the rows are in.
    std::vector<uint32_t> shown;  // indexes of the rows the filter shows
    // Append increments before use, so the first Code is 0 and row i of a fresh table has Code i.
    int32_t maxCode = -1;
    // Field positions, found once as the engine's rules hold their field members.
    size_t cCode = At("Code"), cN = At("N"), cLcn = At("LogicalChNum"), cName = At("Name"), cTpIdx = At("TpIdx"),
           cFav = At("FavIdx"), cSatIdx = At("SatIdx"), cTypCh = At("TypCh"), cCaSys = At("csCaSysId"),
           cProvider = At("csProviderId");
    // The fields the insert rule sets to 0. FavIdx is here as well as in cFav: Append clears it
    // through this list and Fill then overwrites it through cFav.
    size_t cZeros[8] = {At("SvcId"),  At("PmtPid"), At("PcrPid"),    At("VideoPid"),
                        At("AudioPid"), At("FavIdx"), At("SoundMode"), At("SoundLevel")};
    static size_t At(const char* name) { return static_cast<size_t>(Index(name)); }

    void Append()
    {
        // Starts with 42 default values. The reference holds only until the next Append, which may
        // move the rows.
        std::vector<Value>& r = rows.emplace_back(kFieldCount);
        const int32_t code = ++maxCode;
        r[cCode] = code;
        // The new row is already in the vector, so one is taken off: the first row gets 0, the
        // second 1.
        r[cLcn] = static_cast<int32_t>(rows.size() - 1);
        r[cN] = code + 1;
        r[cName] = std::string("New Channel");
        // The cast to int32_t selects the integer alternative of Value, the one that Filter and
        // the walk ask for by type.
        for (size_t c : cZeros) r[c] = int32_t(0);
        r[cTpIdx] = int32_t(7);
        r[cSatIdx] = int32_t(3);
        r[cTypCh] = int32_t(1);
        r[cCaSys] = std::string("00000000");
        r[cProvider] = std::string("00000000");
    }
    void Fill(int count)
    {
        // Room for all rows at once, so the bound contains no regrowth. The engine's Fill gives
        // its table no such hint.
        rows.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            Append();
            std::vector<Value>& r = rows.back();
            r[cName] = "Service " + std::to_string(i);
            r[cTypCh] = int32_t(i % 3 == 0 ? 0 : 1);
            r[cFav] = int32_t(i % 7 == 0 ? 1 : 0);
        }
    }
    void Filter(int32_t typCh)
    {
        shown.clear();
        for (uint32_t i = 0; i < rows.size(); ++i) {
            // get_if returns null when the value is not an integer, so such a row is left out
            // instead of raising an exception.
            const auto* v = std::get_if<int32_t>(&rows[i][cTypCh]);
            if (v && *v == typCh) shown.push_back(i);
        }
    }
};

void SetRowCounters(benchmark::State& state, int64_t rowsPerIteration)
{
    // Gives the rate in items per second. The argument is the rows one iteration handles, or 1
    // where an iteration is a single call.
    state.SetItemsProcessed(state.iterations() * rowsPerIteration);
    // The flags multiply the value by the iterations, divide by the time and then invert, which
    // leaves time per row: 10,000 rows in an iteration of 2 ms show as 200 ns.
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(rowsPerIteration),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------- append

void BM_Append_Engine(benchmark::State& state)
{
    for (auto _ : state) {
        // Built and destroyed inside the loop, so the figure includes setting up the 42 fields and
        // freeing the rows, not the appends alone. The vector's benchmark does the same.
        Services s;
        s.Fill(kRows);
        benchmark::DoNotOptimize(s.t.RecordCount());
    }
    SetRowCounters(state, kRows);
}
BENCHMARK(BM_Append_Engine)->Unit(benchmark::kMillisecond);

void BM_Append_Vector(benchmark::State& state)
{
    for (auto _ : state) {
        PlainRows p;
        p.Fill(kRows);
        benchmark::DoNotOptimize(p.rows.data());
    }
    SetRowCounters(state, kRows);
}
BENCHMARK(BM_Append_Vector)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- filter switch

void BM_FilterSwitch_Engine(benchmark::State& state)
{
    Services s;
    s.Fill(kRows);
    // Flipped on each pass so that no iteration sets the filter already in force. The first pass
    // shows the 3,334 rows with TypCh 0, the next the 6,666 with TypCh 1.
    bool tv = false;
    for (auto _ : state) {
        s.t.SetFilter(tv ? "TypCh=1" : "TypCh=0");
        tv = !tv;
        benchmark::DoNotOptimize(s.t.RecordCount());
    }
    SetRowCounters(state, kRows);
}
BENCHMARK(BM_FilterSwitch_Engine)->Unit(benchmark::kMicrosecond);

void BM_FilterSwitch_Vector(benchmark::State& state)
{
    PlainRows p;
    p.Fill(kRows);
    bool tv = false;
    for (auto _ : state) {
        p.Filter(tv ? 1 : 0);
        tv = !tv;
        benchmark::DoNotOptimize(p.shown.size());
    }
    // Counted over the whole table, since Filter tests every row however few it shows.
    SetRowCounters(state, kRows);
}
BENCHMARK(BM_FilterSwitch_Vector)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- walk

// First; while !Eof { read N, Name, FavIdx; Next } over the whole table or the TV view.
void BM_Walk_Engine(benchmark::State& state)
{
    Services s;
    s.Fill(kRows);
    // A handler with nothing in it, so that no after-scroll rule's work enters the walk.
    s.t.AfterScroll = [](MemTable&) {};
    s.t.SetFilter(state.range(0) ? "TypCh=1" : "");
    // Read after the filter is set, so per_row divides by the rows walked: 6,666 in the filtered
    // case, not 10,000.
    const int shown = s.t.RecordCount();
    for (auto _ : state) {
        int64_t sum = 0;
        size_t chars = 0;
        for (s.t.First(); !s.t.Eof(); s.t.Next()) {
            sum += s.n->AsInteger() + s.favIdx->AsInteger();
            chars += s.name->AsString().size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    SetRowCounters(state, shown);
}
BENCHMARK(BM_Walk_Engine)->Arg(0)->Arg(1)->ArgName("filtered")->Unit(benchmark::kMicrosecond);

void BM_Walk_Vector(benchmark::State& state)
{
    PlainRows p;
    p.Fill(kRows);
    if (state.range(0)) {
        p.Filter(1);
    } else {
        // The unfiltered walk lists every row here, so both cases reach the rows through the same
        // indirection and differ only in which rows they visit.
        p.shown.resize(p.rows.size());
        std::iota(p.shown.begin(), p.shown.end(), 0u);
    }
    for (auto _ : state) {
        int64_t sum = 0;
        size_t chars = 0;
        for (uint32_t i : p.shown) {
            const std::vector<Value>& r = p.rows[i];
            // Values are read by copy, as a field read returns them.
            sum += std::get<int32_t>(r[p.cN]) + std::get<int32_t>(r[p.cFav]);
            chars += std::string(std::get<std::string>(r[p.cName])).size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    SetRowCounters(state, static_cast<int64_t>(p.shown.size()));
}
BENCHMARK(BM_Walk_Vector)->Arg(0)->Arg(1)->ArgName("filtered")->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- RecNo

// RecNo of the current row after moves to rows spread over the table (the after-scroll rules
// read it on every move).
void BM_RecNo_Engine(benchmark::State& state)
{
    Services s;
    s.Fill(kRows);
    const std::vector<RowHandle> rows = s.t.Snapshot();
    size_t k = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 10,000, so the steps reach every row before one repeats, in
        // jumps that follow no neighbour: positions 7919, 5838, 3757 and so on.
        s.t.GotoRow(rows[(k += 7919) % rows.size()]);
        benchmark::DoNotOptimize(s.t.RecNo());
    }
    SetRowCounters(state, 1);
}
BENCHMARK(BM_RecNo_Engine);

void BM_RecNo_Vector(benchmark::State& state)
{
    PlainRows p;
    p.Fill(kRows);
    // Addresses stand in for row handles. They stay valid because no row is added after this, and
    // the search compares pointers, never the contents of rows.
    std::vector<const std::vector<Value>*> order;
    for (const auto& r : p.rows) order.push_back(&r);
    size_t k = 0;
    for (auto _ : state) {
        const std::vector<Value>* cur = order[(k += 7919) % order.size()];
        // A plain vector knows a row's place only by searching for it.
        benchmark::DoNotOptimize(std::find(order.begin(), order.end(), cur) - order.begin() + 1);
    }
    SetRowCounters(state, 1);
}
BENCHMARK(BM_RecNo_Vector);

// ---------------------------------------------------------------- Locate by Code

void BM_LocateCode_Engine(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Services s;
    s.Fill(rows);
    // The fixed seed gives each Locate benchmark the same sequence of Codes at a given size, so
    // their figures compare like with like. The range stops at rows - 1 because Codes count from
    // 0.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> pick(0, rows - 1);
    for (auto _ : state) benchmark::DoNotOptimize(s.t.Locate("Code", pick(rng)));
    // Hands the table size to Complexity(), which fits a growth curve over the runs at 100, 1,000,
    // 10,000 and 100,000 rows.
    state.SetComplexityN(rows);
    SetRowCounters(state, 1);
}
BENCHMARK(BM_LocateCode_Engine)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

void BM_LocateCode_Vector(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    PlainRows p;
    p.Fill(rows);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> pick(0, rows - 1);
    const size_t cCode = p.cCode;
    for (auto _ : state) {
        const Value want(pick(rng));
        // Compares the type as well as the value, and stops at the first match: for Codes picked
        // evenly, about half the rows are read per search.
        benchmark::DoNotOptimize(
            std::find_if(p.rows.begin(), p.rows.end(), [&](const std::vector<Value>& r) { return r[cCode] == want; }));
    }
    state.SetComplexityN(rows);
    SetRowCounters(state, 1);
}
BENCHMARK(BM_LocateCode_Vector)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// The vector given a hash index from Code to row, reading the found row: the memory cost of
// touching one random row of a large table, which the engine's Locate pays as well.
void BM_LocateCode_VectorWithIndex(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    PlainRows p;
    p.Fill(rows);
    std::unordered_map<int32_t, size_t> index;
    // Maps a Code to the row's position, which is right only while the rows keep their places.
    // Nothing moves them here.
    for (size_t i = 0; i < p.rows.size(); ++i) index[std::get<int32_t>(p.rows[i][p.cCode])] = i;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> pick(0, rows - 1);
    for (auto _ : state) {
        auto it = index.find(pick(rng));
        // Checking the type held in TypCh forces a read of the row itself; finding the index entry
        // alone would leave out that memory access.
        benchmark::DoNotOptimize(it != index.end() && std::holds_alternative<int32_t>(p.rows[it->second][p.cTypCh]));
    }
    state.SetComplexityN(rows);
    SetRowCounters(state, 1);
}
BENCHMARK(BM_LocateCode_VectorWithIndex)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// ---------------------------------------------------------------- MoveRecord

// A position-editor move: MoveCurRecord, Refresh, Locate the moved row again.
void BM_MoveRecord_Engine(benchmark::State& state)
{
    Services s;
    s.Fill(kRows);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> pick(1, kRows);
    for (auto _ : state) {
        // Positions count from 1 and Codes from 0, hence from - 1 in the Locate below. The two may
        // be equal, which asks for a move to the same place.
        const int from = pick(rng), to = pick(rng);
        s.t.MoveRecord(from, to);
        s.t.Refresh();
        benchmark::DoNotOptimize(s.t.Locate("Code", from - 1));
    }
    SetRowCounters(state, 1);
}
BENCHMARK(BM_MoveRecord_Engine)->Unit(benchmark::kMicrosecond);

void BM_MoveRecord_Vector(benchmark::State& state)
{
    PlainRows p;
    p.Fill(kRows);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> pick(1, kRows);
    const size_t cCode = p.cCode;
    for (auto _ : state) {
        // The same seed and the same order of draws as the engine's benchmark, turned at once into
        // positions from 0.
        const size_t from = static_cast<size_t>(pick(rng)) - 1, to = static_cast<size_t>(pick(rng)) - 1;
        if (from < to) std::rotate(p.rows.begin() + from, p.rows.begin() + from + 1, p.rows.begin() + to);
        else std::rotate(p.rows.begin() + to, p.rows.begin() + from, p.rows.begin() + from + 1);
        const Value want(static_cast<int32_t>(from));
        benchmark::DoNotOptimize(
            std::find_if(p.rows.begin(), p.rows.end(), [&](const std::vector<Value>& r) { return r[cCode] == want; }));
    }
    SetRowCounters(state, 1);
}
BENCHMARK(BM_MoveRecord_Vector)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- posting under a sort

// The writers' renumbering pass: walk the shown rows of a snapshot and post N = 1..n into each.
// Sort 0: none (the bound); 1: by Name, where no row moves; 2: by N descending, where every post
// moves its row to the far end. per_row shows what one post costs at each size.
void BM_RenumberPass(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const int sort = static_cast<int>(state.range(1));
    Services s;
    s.Fill(rows);
    // The pass writes N only, so no post changes whether its row passes this filter, and the
    // number of shown rows stays the same throughout.
    s.t.SetFilter("TypCh=1");
    if (sort != 0) {
        s.t.SetSortFields(sort == 1 ? "Name" : "N");
        // Only sort 2 descends. Name is not touched by the pass, so under sort 1 a post leaves its
        // row's key as it was.
        s.t.SetSortDescending(sort == 2);
        s.t.SortDefault();
    }
    s.t.DisableControls();
    // Alternates between rows and 0. With 1,000 rows, 666 are shown: the first pass writes 1001 to
    // 1666, the second 1 to 666, then again from 1001. The two ranges never overlap, so every post
    // changes its row's N.
    int32_t base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts from numbers that the pass has to change.
        base = base == 0 ? rows : 0;
        state.ResumeTiming();
        int32_t next = base;
        // Walks a snapshot taken before the first post, because under sort 2 the posts reorder the
        // view and stepping through it live could skip or repeat rows. Taking the snapshot is part
        // of the measured time.
        for (RowHandle row : s.t.Snapshot()) {
            s.t.GotoRow(row);
            s.t.Edit();
            s.n->SetAsInteger(++next);
            s.t.Post();
        }
    }
    s.t.EnableControls();
    // The count is of the rows shown under the filter, which is the number of posts in one pass.
    SetRowCounters(state, s.t.RecordCount());
}
BENCHMARK(BM_RenumberPass)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->ArgNames({"rows", "sort"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
