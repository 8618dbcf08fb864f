#pragma once
// Two record types for arrays indexed by Code: the data module keeps its name and frequency
// caches in them, the codec its position maps.

#include <cstdint>
#include <string>

constexpr int kSatSlotCount = 1250;  // satellite Codes 0..1249
constexpr int kTpSlotCount = 9000;   // transponder Codes 0..8999

struct SatSlot {
    std::string name;     // the satellite's Name at its last post (name cache)
    int32_t ordinal = 0;  // position of the satellite in the file being written (position map)
};

struct TpSlot {
    int32_t freq = 0;       // the transponder's Freq at its last post (frequency cache)
    int32_t ordinal = 0;    // position of the transponder in the file being written (position map)
    uint16_t satIndex = 0;  // SatIdx word of the transponder record being loaded (position map)
};
