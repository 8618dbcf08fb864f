// Load and save of the largest document through the codec, each beside its bound in the same
// run: reading the file and inflating its sections for the load; for the save, packing the same
// section payloads with compress2 at level 9 one after the other and the largest of them alone,
// the save on one thread and on all cores, and the fsyncs of a save to disk apart; and the load
// of a hostile file whose slots all name one block, beside one inflate of that block. The files
// live in /dev/shm where it exists, so the figures are the work of the program rather than of
// the disk.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "fdu/support_generator.h"
#include "platform/messages.h"

using namespace fdutest;

namespace {

struct Payload {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> unpacked;
};

struct Fixture {
    SilentMessages quiet;
    ScopedMessageHandler guard{quiet};
    std::string folder;
    std::string file;
    Codec codec;
    std::vector<Payload> sections;

    Fixture()
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = (base / ("tivano-bench-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder);
        file = folder + "/largest.fdu";
        if (codec.SaveGenerated(DocumentSpec::Largest(), file) != 0) throw std::runtime_error("save failed");
        const std::vector<uint8_t> f = ReadFileBytes(file);
        for (size_t s = 0; s < GetU16(f.data() + RawImage::kDirPayload); ++s) {
            const uint8_t* h = f.data() + RawImage::kDirPayload + GetU32(f.data() + RawImage::SlotOffset(s) + 4);
            Payload p;
            p.packed.assign(h + 16, h + 16 + GetU32(h + 4));
            p.unpacked.resize(GetU32(h + 8));
            uLongf n = p.unpacked.size();
            if (uncompress(p.unpacked.data(), &n, p.packed.data(), p.packed.size()) != Z_OK)
                throw std::runtime_error("inflate failed");
            sections.push_back(std::move(p));
        }
        codec.Open(file);
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// The Open road without emptying the tables of the document before, which is the data module's
// work (it frees every row), not the codec's.
void BM_LoadLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    TDM_Q4n& dm = f.codec.dm;
    for (auto _ : state) {
        state.PauseTiming();
        dm.ClearFilters();
        dm.EmptyTables();
        state.ResumeTiming();
        dm.DisableAllControls();
        f.codec.fdu.Reset();
        f.codec.fdu.LoadFromFile(f.file);
        dm.EnableAllControls();
    }
    state.counters["services"] = dm.ServiceTable.RecordCount();
}

void BM_LoadBound_ReadAndInflate(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = ReadFileBytes(f.file);
        benchmark::DoNotOptimize(bytes.data());
        for (const Payload& p : f.sections) {
            std::vector<uint8_t> out(p.unpacked.size());
            uLongf n = out.size();
            uncompress(out.data(), &n, p.packed.data(), p.packed.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
}

// The Save road of the window, into /dev/shm (whose fsync costs nothing: the disk's is measured
// apart below). threads 1 packs the sections in turn, 0 on one thread per core.
void BM_SaveLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.codec.Open(f.file);  // the largest document again, whatever the benchmarks before left
    const std::string out = f.folder + "/saved.fdu";
    f.codec.fdu.PackThreads = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
        if (f.codec.Save(out) != 0) state.SkipWithError("save failed");
    f.codec.fdu.PackThreads = 0;
    state.counters["cores"] = std::thread::hardware_concurrency();
}

// Packing every section one after the other, as one thread must.
void BM_SaveBound_CompressInTurn(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::vector<uint8_t> out(compressBound(1u << 20));
    for (auto _ : state) {
        for (const Payload& p : f.sections) {
            uLongf n = out.size();
            compress2(out.data(), &n, p.unpacked.data(), p.unpacked.size(), 9);
            benchmark::DoNotOptimize(out.data());
        }
    }
}

// A hostile file: the first `slots` directory slots all name one packed opaque section that
// inflates to 4 MiB, the most a section may unpack to. However many slots name it, the block is
// inflated once; the bound is one inflate of those 4 MiB.
std::vector<uint8_t> SlotsNamingOneBlock(size_t slots, std::vector<uint8_t>& packed)
{
    std::vector<uint8_t> payload(4u << 20, 0);
    PutU16(payload.data(), 1836);
    RawImage image = MakeImage({{FDU_SEC_OPAQUE, payload, 1}});
    for (size_t s = 1; s < slots; ++s)
        std::copy(image.bytes.data() + RawImage::SlotOffset(0), image.bytes.data() + RawImage::SlotOffset(1),
                  image.bytes.data() + RawImage::SlotOffset(s));
    PutU16(image.bytes.data() + RawImage::kDirPayload, static_cast<uint32_t>(slots));
    const uint8_t* h = image.bytes.data() + image.blockOffsets[0];
    packed.assign(h + 16, h + 16 + GetU32(h + 4));
    return image.bytes;
}

void BM_LoadHostile_SlotsNamingOneBlock(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::vector<uint8_t> packed;
    const std::vector<uint8_t> image = SlotsNamingOneBlock(static_cast<size_t>(state.range(0)), packed);
    for (auto _ : state) {
        f.codec.fdu.Reset();
        f.codec.fdu.LoadFromImage(image, "hostile.fdu");
    }
    f.codec.dm.EmptyTables();
}

void BM_LoadHostileBound_OneInflate(benchmark::State& state)
{
    std::vector<uint8_t> packed;
    SlotsNamingOneBlock(1, packed);
    std::vector<uint8_t> out(4u << 20);
    for (auto _ : state) {
        uLongf n = out.size();
        uncompress(out.data(), &n, packed.data(), packed.size());
        benchmark::DoNotOptimize(out.data());
    }
}

// Packing the largest section alone: no save can end before it.
void BM_SaveBound_CompressLargestSection(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const Payload& largest = *std::max_element(f.sections.begin(), f.sections.end(), [](const Payload& a, const Payload& b) {
        return a.unpacked.size() < b.unpacked.size();
    });
    std::vector<uint8_t> out(compressBound(1u << 20));
    for (auto _ : state) {
        uLongf n = out.size();
        compress2(out.data(), &n, largest.unpacked.data(), largest.unpacked.size(), 9);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(largest.unpacked.size());
}

// What the fsyncs of a save cost beside it: the saved file's bytes written and synced to a file
// on the disk beside the working folder (not /dev/shm), its folder synced too.
void BM_SaveFsyncOnDisk(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::vector<uint8_t> bytes = ReadFileBytes(f.file);
    const std::filesystem::path folder = std::filesystem::current_path() / ("tivano-fsync-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "synced.fdu").string();
    for (auto _ : state) {
        state.PauseTiming();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("write failed");
            break;
        }
        state.ResumeTiming();
        ::fsync(fd);
        state.PauseTiming();
        ::close(fd);
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        state.ResumeTiming();
        ::fsync(dirFd);
        state.PauseTiming();
        ::close(dirFd);
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// What the loaded largest document costs in memory, beside its inflated size (the sections'
// unpacked bytes): the heap the tables hold once it is loaded, and the peak of the process's
// resident memory during the load above what it held before.
size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_MemoryLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    TDM_Q4n& dm = f.codec.dm;
    double inflated = 0;
    for (const Payload& p : f.sections) inflated += static_cast<double>(p.unpacked.size());
    double held = 0, peak = 0;
    for (auto _ : state) {
        dm.ClearFilters();
        dm.EmptyTables();
        malloc_trim(0);
        const size_t heapBefore = HeapInUse();
        const size_t rssBefore = StatusKb("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        f.codec.Open(f.file);
        held = static_cast<double>(HeapInUse() - heapBefore);
        peak = 1024.0 * static_cast<double>(StatusKb("VmHWM") - rssBefore);
    }
    state.counters["inflated_MB"] = inflated / 1e6;
    state.counters["held_MB"] = held / 1e6;
    state.counters["held_x"] = held / inflated;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_x"] = peak / inflated;
}

// The load with its sections inflated on the calling thread alone (threads 1) beside the load
// inflating them on one thread per core (0) while the sections before are read.
void BM_LoadLargestThreads(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.codec.fdu.UnpackThreads = static_cast<unsigned>(state.range(0));
    BM_LoadLargest(state);
    f.codec.fdu.UnpackThreads = 0;
    state.counters["cores"] = std::thread::hardware_concurrency();
}

}  // namespace

// The window's Open road whole, beside the load above: the document before emptied, every row
// of it freed, under the data module's bracket. What it costs more than the load is the emptying.
void BM_OpenLargest_EmptyingFirst(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.codec.Open(f.file);
    for (auto _ : state) f.codec.Open(f.file);
    state.counters["services"] = f.codec.dm.ServiceTable.RecordCount();
}

BENCHMARK(BM_LoadLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLargest_EmptyingFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargestThreads)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBound_ReadAndInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryLargest)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostile_SlotsNamingOneBlock)->Arg(1)->Arg(64)->ArgName("slots")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostileBound_OneInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLargest)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveBound_CompressInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBound_CompressLargestSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFsyncOnDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
