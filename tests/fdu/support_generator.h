#pragma once
// Documents for the codec's tests and benchmarks: whole documents written into the data module's
// tables (then saved through CFdu), raw .fdu images built block by block for the container's
// cases, and the helpers to compare what two loads left in the tables.

#include <cstdint>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "data/headless_main_window.h"
#include "fdu/fdu.h"
#include "support/temp_dir.h"

namespace fdutest {

// ---- generated documents

// What a generated document holds. Every count may be 0.
struct DocumentSpec {
    int satellites = 6;
    int lnbs = 4;
    int transponders = 40;
    int tvServices = 60;
    int radioServices = 20;
    int groups = 16;
    int timers = 8;
    int cardShares = 3;
    uint32_t seed = 1;

    // The largest document the format holds: 250 satellites, 67 LNBs, 8000 transponders,
    // 13,000 services, 16 groups, 20 card-sharing entries.
    static DocumentSpec Largest();
};

// Fills the emptied tables of `dm`, and the kept state of `fdu` that the save writes (card-share
// records, header extension), with a document in the writer's canonical form: rows numbered 1..n
// in table order, every link valid, every value within its field's width, names that the text
// encoding gives back unchanged, Cyrillic names and code-page bytes among them.
void GenerateDocument(TDM_Q4n& dm, CFdu& fdu, const DocumentSpec& spec);

// Windows-1251 text of UTF-8 source text.
std::string Cp(const char* utf8);

// ---- a program's worth of codec: the headless window, the data module and the document object

struct Codec {
    HeadlessMainWindow window{"/nonexistent-tivano-test/"};
    TDM_Q4n dm{window};
    CFdu fdu;

    Codec();
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // What the window's Open does to the codec: tables emptied, reset, load.
    void Open(const std::string& path);
    // What the window's Save does: filters cleared, reset, save; returns the codec's result.
    uint32_t Save(const std::string& path);
    // A generated document, saved to `path`.
    uint32_t SaveGenerated(const DocumentSpec& spec, const std::string& path);
};

// ---- raw images

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& payload);

// A block: header and payload as given. `packed` 0 stores the payload (with its CRC when
// `checksum`), 1 packs it with zlib and declares its length (or `declared` when not 0).
struct RawBlock {
    uint32_t tag = 0;
    std::vector<uint8_t> payload;
    uint8_t packed = 0;
    bool checksum = false;
    uint32_t declared = 0;

    std::vector<uint8_t> Bytes() const;
};

// A whole image: the leading area, the directory at 1024 listing the blocks in slots 0.. and the
// blocks from directory payload offset 5896 on, each at a multiple of 4.
struct RawImage {
    std::vector<uint8_t> bytes;
    std::vector<size_t> blockOffsets;  // file offset of each block

    static constexpr size_t kDirectory = 1024;
    static constexpr size_t kDirPayload = 1040;
    static size_t SlotOffset(size_t slot) { return kDirPayload + 8 + 92 * slot; }  // file offset
};
RawImage MakeImage(const std::vector<RawBlock>& blocks);

// A version payload as the writer lays it out, with `text` in place of "FDU v1.3".
std::vector<uint8_t> VersionPayload(const std::string& text = "FDU v1.3");
// A table section payload: count, record size, records.
std::vector<uint8_t> TablePayload(uint16_t count, uint16_t recordSize, const std::vector<uint8_t>& records);

// ---- files and tables

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

using testsupport::TempDir;

// The data fields of every row, in row order, one line per row ("Name=value|..."; null as "~").
std::vector<std::string> DumpTable(MemTable& table);
// Every document table, each under its name.
std::vector<std::string> DumpDocument(TDM_Q4n& dm);

// A figure of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it has none.
size_t StatusKb(const char* key);

}  // namespace fdutest
