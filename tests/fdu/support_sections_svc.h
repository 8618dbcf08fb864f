#pragma once
// Shared pieces of the service and favourite section tests: a document with the headless main
// window, stored blocks built by hand, and a zeroed place for a writer.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "data/headless_main_window.h"
#include "fdu/fdu.h"

namespace svc_support {

// The data module with emptied tables and a codec, as a load or a save finds them.
struct Document {
    TDM_Q4n* previous = DM_Q4n;  // restored when the document goes
    HeadlessMainWindow window{"/nonexistent-tivano-test/"};
    TDM_Q4n dm{window};
    CFdu fdu;

    Document()
    {
        DM_Q4n = &dm;
        dm.EmptyTables();
        fdu.Reset();
    }
    ~Document() { DM_Q4n = previous; }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
};

// Little-endian writes into a byte vector at an offset, growing it as needed.
inline void Put8(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = static_cast<uint8_t>(v);
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put8(b, at, v);
    Put8(b, at + 1, v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
inline void PutBytes(std::vector<uint8_t>& b, size_t at, const std::string& bytes)
{
    if (b.size() < at + bytes.size()) b.resize(at + bytes.size());
    std::memcpy(b.data() + at, bytes.data(), bytes.size());
}

inline uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8u); }
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16u); }

// A stored block (16-byte header, then exactly the given payload) as a reader receives it.
class StoredBlock {
public:
    StoredBlock(uint32_t tag, const std::vector<uint8_t>& payload) : bytes_(16 + payload.size(), 0), tag_(tag)
    {
        PutU32(bytes_.data(), tag);
        PutU32(bytes_.data() + 4, static_cast<uint32_t>(payload.size()));
        if (!payload.empty()) std::memcpy(bytes_.data() + 16, payload.data(), payload.size());
    }
    FduBlock Get() const
    {
        return FduBlock{bytes_.data(), bytes_.data() + 16, tag_, static_cast<uint32_t>(bytes_.size() - 16)};
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t tag_;
};

// What a writer left at its place: the header's tag, length and packed byte, and the payload.
struct Written {
    uint32_t tag = 0;
    uint32_t length = 0;
    uint8_t packed = 0xFF;
    std::vector<uint8_t> payload;
    bool returnedBlock = false;   // the writer returned the start of its place
    bool restZero = false;        // nothing written after the declared payload
};

// Runs a writer on a zeroed place of `capacity` bytes.
inline Written RunWriter(const std::function<uint8_t*(FduPlace)>& writer, size_t capacity = kFduImageCapacity)
{
    std::vector<uint8_t> image(capacity, 0);
    uint8_t* ret = writer(FduPlace(image.data(), image.size()));
    Written w;
    w.tag = GetU32(image.data());
    w.length = GetU32(image.data() + 4);
    w.packed = image[12];
    w.returnedBlock = ret == image.data();
    const size_t end = 16 + static_cast<size_t>(w.length);
    if (end <= image.size()) {
        w.payload.assign(image.begin() + 16, image.begin() + static_cast<long>(end));
        w.restZero = true;
        for (size_t i = end; i < image.size(); ++i)
            if (image[i] != 0) {
                w.restZero = false;
                break;
            }
    }
    return w;
}

// A 16-byte table head: count, record size, 12 zero bytes.
inline std::vector<uint8_t> TableHead(uint32_t count, uint32_t recordSize)
{
    std::vector<uint8_t> b(16, 0);
    Put16(b, 0, count);
    Put16(b, 2, recordSize);
    return b;
}

// A string pool with the given entries (raw receiver bytes), laid out as the receiver does.
inline std::vector<uint8_t> Pool(const std::vector<std::string>& entries)
{
    std::vector<uint8_t> b(16 + 4 * entries.size(), 0);
    Put16(b, 0, static_cast<uint32_t>(entries.size()));
    size_t o = b.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        Put32(b, 16 + 4 * i, static_cast<uint32_t>(o));
        PutBytes(b, o, entries[i]);
        Put8(b, o + entries[i].size(), 0);
        o += entries[i].size() + 1;
    }
    return b;
}

// Appends a transponder row with an explicit Code, as the transponder reader leaves it.
inline void AddTransponder(TDM_Q4n& dm, int32_t code, int32_t nameIndex = 0, const std::string& netName = "")
{
    dm.TrTable.Append();
    dm.TrTableCode->SetAsInteger(code);
    dm.TrTableFreq->SetAsInteger(10000 + code);
    dm.TrTableNameIndex->SetAsInteger(nameIndex);
    dm.TrTableNetName->SetAsString(netName);
    dm.TrTable.Post();
}

}  // namespace svc_support
