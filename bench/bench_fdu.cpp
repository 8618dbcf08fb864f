// Load and save of the largest document through the codec, each beside its bound in the same
// run: reading the file and inflating its sections for the load, packing the same section
// payloads with compress2 at level 9 for the save; and the load of a hostile file whose slots
// all name one block, beside one inflate of that block. The files live in /dev/shm where it exists,
// so the figures are the work of the program rather than of the disk.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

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

void BM_SaveLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::string out = f.folder + "/saved.fdu";
    for (auto _ : state)
        if (f.codec.Save(out) != 0) state.SkipWithError("save failed");
}

void BM_SaveBound_Compress(benchmark::State& state)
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

}  // namespace

BENCHMARK(BM_LoadLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBound_ReadAndInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostile_SlotsNamingOneBlock)->Arg(1)->Arg(64)->ArgName("slots")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostileBound_OneInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBound_Compress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
