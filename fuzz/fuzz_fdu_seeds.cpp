// Writes seed documents for the fuzz corpus into the folder given: generated documents as the
// writer packs them, and the same documents with every section stored unpacked, so that the
// fuzzer reaches the section readers without having to find zlib streams.

#include <iostream>
#include <string>
#include <zlib.h>

#include "fdu/support_generator.h"

using namespace fdutest;

namespace {

// The saved file with each of its sections inflated and stored.
std::vector<uint8_t> Unpacked(const std::vector<uint8_t>& f)
{
    std::vector<RawBlock> blocks;
    const size_t used = GetU16(f.data() + RawImage::kDirPayload);
    for (size_t s = 0; s < used; ++s) {
        const uint8_t* h = f.data() + RawImage::kDirPayload + GetU32(f.data() + RawImage::SlotOffset(s) + 4);
        std::vector<uint8_t> payload(GetU32(h + 8));
        uLongf n = payload.size();
        if (uncompress(payload.data(), &n, h + 16, GetU32(h + 4)) != Z_OK) throw std::runtime_error("inflate");
        blocks.push_back({GetU32(h), payload});
    }
    return MakeImage(blocks).bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_fdu_seeds FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    TempDir scratch;
    Codec codec;

    DocumentSpec tiny;
    tiny.satellites = 2;
    tiny.lnbs = 2;
    tiny.transponders = 3;
    tiny.tvServices = 3;
    tiny.radioServices = 2;
    tiny.timers = 2;
    tiny.cardShares = 2;
    DocumentSpec empty;
    empty.satellites = empty.lnbs = empty.transponders = empty.tvServices = empty.radioServices = 0;
    empty.groups = empty.timers = empty.cardShares = 0;

    const std::pair<const char*, DocumentSpec> seeds[] = {{"tiny", tiny}, {"empty", empty}};
    for (const auto& [name, spec] : seeds) {
        if (codec.SaveGenerated(spec, scratch.File("seed.fdu")) != 0) return 1;
        const std::vector<uint8_t> packed = ReadFileBytes(scratch.File("seed.fdu"));
        WriteFileBytes(folder + "/" + name + "-packed.fdu", packed);
        WriteFileBytes(folder + "/" + name + "-stored.fdu", Unpacked(packed));
    }
    return 0;
}
