#pragma once
// The .fdu container's building blocks: section tags, little-endian access, the block header,
// the stored block handed to a section reader and the place a section writer fills.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

constexpr uint32_t FDU_SEC_DIRECTORY = 0xFD010000u;
constexpr uint32_t FDU_SEC_VERSION = 0xFD020100u;
constexpr uint32_t FDU_SEC_HEADER_EXT = 0xFD020102u;
constexpr uint32_t FDU_SEC_LNBS = 0xFD030400u;
constexpr uint32_t FDU_SEC_SATELLITES = 0xFD030200u;
constexpr uint32_t FDU_SEC_TRANSPONDERS = 0xFD030300u;
constexpr uint32_t FDU_SEC_TRANSPONDERS_1 = 0xFD030301u;
constexpr uint32_t FDU_SEC_TRANSPONDERS_2 = 0xFD030302u;
constexpr uint32_t FDU_SEC_TV = 0xFD030100u;
constexpr uint32_t FDU_SEC_RADIO = 0xFD030101u;
constexpr uint32_t FDU_SEC_SVC_NAMES = 0xFD040000u;
constexpr uint32_t FDU_SEC_NET_NAMES = 0xFD040001u;
constexpr uint32_t FDU_SEC_ALARMS = 0xFD050200u;
constexpr uint32_t FDU_SEC_FAV_GROUPS = 0xFD030500u;
constexpr uint32_t FDU_SEC_CARD_SHARE = 0xFD050300u;
constexpr uint32_t FDU_SEC_OPAQUE = 0xFD050100u;

constexpr size_t kFduLeadSize = 1024;          // leading area, zeros on save
constexpr size_t kFduBlockHeaderSize = 16;     // FduBlockHeader
constexpr size_t kFduTableHeaderSize = 16;     // FduTableHeader
constexpr size_t kFduDirSlots = 64;
constexpr size_t kFduDirSlotSize = 92;         // FduDirSlot
constexpr size_t kFduFirstSectionOffset = 5896;  // in the directory payload
constexpr size_t kFduImageCapacity = 1u << 20;   // the save image, 1 MiB

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The text "%08X" gives, held in place: no string is made for the eight characters.
struct Hex8 {
    explicit Hex8(uint32_t v)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (int i = 7; i >= 0; --i, v >>= 4) text[i] = kDigits[v & 0xFu];
    }
    operator std::string_view() const { return {text, sizeof text}; }
    char text[8];
};

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, MSB first, initial 0xFFFFFFFF, no final inversion).
uint32_t CalcCrc32(const uint8_t* bytes, size_t length);

// A valid stored block: its 16-byte header and `length` payload bytes are all readable.
struct FduBlock {
    const uint8_t* header = nullptr;
    const uint8_t* payload = nullptr;
    uint32_t tag = 0;
    uint32_t length = 0;
};

// The document does not fit the save image.
class FduImageFull : public std::runtime_error {
public:
    FduImageFull() : std::runtime_error("Creating file failed") {}
};

// The zero-filled save image.
struct FduImage {
    std::vector<uint8_t> bytes;
};

// Where a section writer lays out its stored block: the header at `block`, then the payload.
// Writers call Reserve before touching payload bytes, so nothing is written past the image.
class FduPlace {
public:
    FduPlace(uint8_t* block, size_t capacity) : block_(block), capacity_(capacity) {}

    uint8_t* Block() const { return block_; }
    uint8_t* Payload() const { return block_ + kFduBlockHeaderSize; }
    size_t Capacity() const { return capacity_ < kFduBlockHeaderSize ? 0 : capacity_ - kFduBlockHeaderSize; }
    // Throws FduImageFull when the payload cannot hold `payloadBytes`.
    void Reserve(size_t payloadBytes) const
    {
        if (capacity_ < kFduBlockHeaderSize || payloadBytes > capacity_ - kFduBlockHeaderSize) throw FduImageFull();
    }
    // Tag, payload length and Packed 0; the checksum word and reserved bytes stay zero.
    uint8_t* Finish(uint32_t tag, uint32_t payloadLength) const
    {
        Reserve(payloadLength);
        PutU32(block_, tag);
        PutU32(block_ + 4, payloadLength);
        block_[12] = 0;
        return block_;
    }

private:
    uint8_t* block_;
    size_t capacity_;
};
