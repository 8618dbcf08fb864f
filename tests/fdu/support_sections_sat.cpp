/*
 * Builds section payloads and stored blocks byte by byte for the readers, and runs a writer on a
 * zeroed image to pick apart what it left there. The fixture points the global DM_Q4n at its own
 * data module for the length of a test, so two fixtures can't be alive at once without disturbing
 * each other.
 */
#include "support_sections_sat.h"

#include <algorithm>

namespace satfix {

// Offsets may come in any order: the buffer only grows, and a skipped gap reads as zero, so U8(5,
// v) on an empty buffer gives six bytes.
Bytes& Bytes::U8(size_t off, uint8_t v)
{
    if (b_.size() < off + 1) b_.resize(off + 1);
    b_[off] = v;
    return *this;
}

Bytes& Bytes::U16(size_t off, uint16_t v)
{
    if (b_.size() < off + 2) b_.resize(off + 2);
    PutU16(&b_[off], v);
    return *this;
}

Bytes& Bytes::Text(size_t off, const std::string& s)
{
    if (b_.size() < off + s.size()) b_.resize(off + s.size());
    std::copy(s.begin(), s.end(), b_.begin() + static_cast<long>(off));
    return *this;
}

// `count` and `recordSize` go in as given, unchecked against `records`, so a header can disagree
// with its data.
std::vector<uint8_t> TablePayload(uint16_t count, uint16_t recordSize, const std::vector<Bytes>& records, size_t trailer)
{
    std::vector<uint8_t> p(kFduTableHeaderSize, 0);
    PutU16(&p[0], count);
    PutU16(&p[2], recordSize);
    for (const Bytes& r : records) p.insert(p.end(), r.Get().begin(), r.Get().end());
    p.resize(p.size() + trailer, 0);
    return p;
}

StoredBlock::StoredBlock(uint32_t tag, const std::vector<uint8_t>& payload) : bytes_(kFduBlockHeaderSize), tag_(tag)
{
    PutU32(&bytes_[0], tag);
    PutU32(&bytes_[4], static_cast<uint32_t>(payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

// The result points into bytes_, so this object must outlive it.
FduBlock StoredBlock::Block() const
{
    FduBlock b;
    b.header = bytes_.data();
    b.payload = bytes_.data() + kFduBlockHeaderSize;
    b.tag = tag_;
    b.length = static_cast<uint32_t>(bytes_.size() - kFduBlockHeaderSize);
    return b;
}

std::vector<uint8_t> WrittenBlock::Record(size_t k, size_t size) const
{
    const size_t at = kFduTableHeaderSize + k * size;
    // A record that doesn't fit whole comes back empty, not cut short.
    if (at + size > payload.size()) return {};
    return std::vector<uint8_t>(payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + size));
}

WrittenBlock RunWriter(const std::function<uint8_t*(FduPlace)>& writer)
{
    std::vector<uint8_t> image(kFduImageCapacity, 0);
    WrittenBlock w;
    uint8_t* block = writer(FduPlace(image.data(), image.size()));
    w.returnedItsPlace = block == image.data();
    w.tag = GetU32(&image[0]);
    w.length = GetU32(&image[4]);
    w.packed = image[12];
    // The declared length is clamped to the image so an oversized one can't push the copy past its
    // end; w.length keeps the raw value.
    const size_t end = kFduBlockHeaderSize + std::min<size_t>(w.length, image.size() - kFduBlockHeaderSize);
    w.payload.assign(image.begin() + kFduBlockHeaderSize, image.begin() + static_cast<long>(end));
    w.restOfImageZero = GetU32(&image[8]) == 0 && image[13] == 0 && image[14] == 0 && image[15] == 0 &&
                        std::all_of(image.begin() + static_cast<long>(end), image.end(), [](uint8_t b) { return b == 0; });
    return w;
}

SectionTest::SectionTest()
{
    DM_Q4n = &dm;
    dm.EmptyTables();
    fdu.ClearSatelliteLoadState();
}

// Cleared here because dm is destroyed right after this body.
SectionTest::~SectionTest() { DM_Q4n = nullptr; }

void SectionTest::AddRow(MemTable& table, const std::function<void()>& fill)
{
    table.Append();
    fill();
    table.Post();
}

std::vector<int32_t> SectionTest::Column(Field* field)
{
    MemTable& t = field->DataSet();
    std::vector<int32_t> out;
    for (RowHandle r : t.Snapshot()) {
        // AsInteger takes no row, so the reader selects r while it is in scope.
        MemTable::RowReader reader(t, r);
        out.push_back(field->AsInteger());
    }
    return out;
}

}  // namespace satfix
