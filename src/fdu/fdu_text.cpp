// Receiver text and table text: ISO 8859-5 with DVB control codes in the file, Windows-1251 in
// the tables. Only the Cyrillic letters move; every other byte keeps its value both ways, and the
// DVB emphasis codes 0x86 and 0x87 are dropped when reading.

#include <algorithm>

#include "fdu/fdu.h"

namespace {

constexpr uint8_t kEmphasisOn = 0x86;
constexpr uint8_t kEmphasisOff = 0x87;
constexpr size_t kEncodedSize = 128;
constexpr size_t kEncodedMaxChars = kEncodedSize - 1;

struct Tables {
    uint8_t decode[256];  // receiver byte -> table byte
    uint8_t encode[256];  // table byte -> receiver byte
    bool plain[256];      // the receiver byte comes back from its decoded byte
    bool shared[256];     // the table byte is the decoding of two receiver bytes
};

constexpr Tables MakeTables()
{
    Tables t{};
    for (int b = 0; b < 256; ++b) {
        t.decode[b] = static_cast<uint8_t>(b);
        t.encode[b] = static_cast<uint8_t>(b);
    }
    // Capital and small letters А..я.
    for (int b = 0xB0; b <= 0xEF; ++b) t.decode[b] = static_cast<uint8_t>(b + 0x10);
    for (int b = 0xC0; b <= 0xFF; ++b) t.encode[b] = static_cast<uint8_t>(b - 0x10);
    // Є І Ї є і ї.
    constexpr uint8_t pairs[][2] = {{0xA4, 0xAA}, {0xA6, 0xB2}, {0xA7, 0xAF}, {0xF4, 0xBA}, {0xF6, 0xB3}, {0xF7, 0xBF}};
    for (const auto& p : pairs) {
        t.decode[p[0]] = p[1];
        t.encode[p[1]] = p[0];
    }
    for (int b = 0; b < 256; ++b) {
        t.plain[b] = t.encode[t.decode[b]] == b;
        if (!t.plain[b]) t.shared[t.decode[b]] = true;
    }
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::string CFdu::DecodeBytes(const uint8_t* text, size_t n)
{
    std::string out;
    out.reserve(std::min<size_t>(n, 32));
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = text[i];
        if (b == 0) break;
        if (b == kEmphasisOn || b == kEmphasisOff) continue;
        out.push_back(static_cast<char>(kTables.decode[b]));
    }
    return out;
}

std::array<uint8_t, 128> CFdu::EncodeBytes(std::string_view text)
{
    std::array<uint8_t, kEncodedSize> out{};
    const size_t n = std::min(text.size(), kEncodedMaxChars);
    for (size_t i = 0; i < n; ++i) out[i] = kTables.encode[static_cast<uint8_t>(text[i])];
    return out;
}

std::string CFdu::DecodeText(const uint8_t* text, size_t n)
{
    std::string out;
    out.reserve(std::min<size_t>(n, 32));
    bool shared = false;  // the text holds a letter two receiver bytes decode to
    bool plain = true;    // every byte read comes back from its letter
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = text[i];
        if (b == 0) break;
        if (b == kEmphasisOn || b == kEmphasisOff) continue;
        const uint8_t d = kTables.decode[b];
        shared |= kTables.shared[d];
        plain &= kTables.plain[b];
        out.push_back(static_cast<char>(d));
    }
    // Only a text with such a letter can have been read from other bytes than it encodes to.
    // Every reading of such a text is noted, plain ones too, so that the order of the readings
    // is kept when the same text was read from different bytes.
    if (shared) {
        // The encoder takes 127 characters: a longer name comes back as its first 127.
        ReadName& name = ReadNames[out.substr(0, kEncodedMaxChars)];
        std::string bytes;  // empty: plain
        if (!plain) {
            const size_t chars = std::min(out.size(), kEncodedMaxChars);
            bytes.reserve(chars);
            for (size_t i = 0; i < n && bytes.size() < chars; ++i) {
                const uint8_t b = text[i];
                if (b == 0) break;
                if (b != kEmphasisOn && b != kEmphasisOff) bytes.push_back(static_cast<char>(b));
            }
            name.kept = true;
        }
        name.bytes.push_back(std::move(bytes));
    }
    return out;
}

std::array<uint8_t, 128> CFdu::EncodeText(std::string_view text)
{
    if (!ReadNames.empty() && text.size() <= kEncodedMaxChars) {
        auto it = ReadNames.find(std::string(text));
        if (it != ReadNames.end() && it->second.kept) {
            ReadName& name = it->second;
            if (name.pass != NamePass) {
                name.pass = NamePass;
                name.next = 0;
            }
            const std::string& bytes = name.bytes[name.next % name.bytes.size()];
            ++name.next;
            if (!bytes.empty()) {
                std::array<uint8_t, kEncodedSize> out{};
                std::copy(bytes.begin(), bytes.end(), out.begin());
                return out;
            }
        }
    }
    return EncodeBytes(text);
}

void CFdu::ClearTextLoadState()
{
    ReadNames.clear();
    NamePass = 0;
}

std::string CFdu::CaSystemName(uint32_t id)
{
    switch (id) {
    case 0x00000001: return "SECA";
    case 0x00000002: return "VICS";
    case 0x00000004: return "IRDT";
    case 0x00000008: return "NDS";
    case 0x00000010: return "CONAX";
    case 0x00000020: return "CRYPTO";
    case 0x00000040: return "PWRVU";
    case 0x00000080: return "ALPHA";
    case 0x00000100: return "BETAD";
    case 0x00000200: return "BETA";
    case 0x00000400: return "NAGR";
    case 0x00000800: return "NAGR2";
    case 0x00001000: return "SKY";
    case 0x00002000: return "DCRYPT";
    case 0x00004000: return "XCRYPT";
    case 0x00008000: return "BEV";
    case 0x00010000: return "BISS";
    case 0x00100000: return "FCARD";
    case 0xCA000000: return "UNKNOWN";
    default: return "";
    }
}
