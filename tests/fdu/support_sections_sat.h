#pragma once
// Fixtures for the section readers and writers: a data module with emptied tables and a codec,
// hand-built section payloads, and a writer's block laid out in a zeroed image.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "data/headless_main_window.h"
#include "fdu/fdu.h"

namespace satfix {

// Little-endian bytes of one record (or any payload), filled field by field.
class Bytes {
public:
    explicit Bytes(size_t size = 0) : b_(size, 0) {}
    Bytes& U8(size_t off, uint8_t v);
    Bytes& U16(size_t off, uint16_t v);
    Bytes& Text(size_t off, const std::string& s);  // the bytes of s, no terminator
    const std::vector<uint8_t>& Get() const { return b_; }
    std::vector<uint8_t>& Get() { return b_; }

private:
    std::vector<uint8_t> b_;
};

// A table section's payload: Count, RecordSize, 12 zero bytes, the records, `trailer` zero bytes.
std::vector<uint8_t> TablePayload(uint16_t count, uint16_t recordSize, const std::vector<Bytes>& records,
                                  size_t trailer = 0);

// A stored block (header and payload) as the container hands it to a reader.
class StoredBlock {
public:
    StoredBlock(uint32_t tag, const std::vector<uint8_t>& payload);
    FduBlock Block() const;

private:
    std::vector<uint8_t> bytes_;
    uint32_t tag_;
};

// The block a writer laid out at the start of a zeroed 1 MiB image.
struct WrittenBlock {
    uint32_t tag = 0;
    uint32_t length = 0;
    uint8_t packed = 0xEE;
    bool returnedItsPlace = false;    // the writer returned the block it was given
    bool restOfImageZero = false;     // nothing written past the block's payload, header word 8 and bytes 13-15 zero
    std::vector<uint8_t> payload;     // `length` bytes
    uint16_t Count() const { return static_cast<uint16_t>(payload[0] | payload[1] << 8); }
    uint16_t RecordSize() const { return static_cast<uint16_t>(payload[2] | payload[3] << 8); }
    // Record k of `size` bytes after the table header.
    std::vector<uint8_t> Record(size_t k, size_t size) const;
};
WrittenBlock RunWriter(const std::function<uint8_t*(FduPlace)>& writer);

// A data module created with the headless seam, its document tables emptied, and a codec whose
// load state is cleared as a load begins.
class SectionTest : public ::testing::Test {
protected:
    SectionTest();
    ~SectionTest() override;

    // Appends a row, lets `fill` set its fields and posts it.
    static void AddRow(MemTable& table, const std::function<void()>& fill);
    // The value of `field` in every shown row of its table, in current order.
    static std::vector<int32_t> Column(Field* field);

    HeadlessMainWindow window{"/nonexistent/"};
    TDM_Q4n dm{window};
    CFdu fdu;
};

}  // namespace satfix
