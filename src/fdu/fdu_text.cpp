// Receiver text and table text: ISO 8859-5 with DVB control codes in the file, Windows-1251 in
// the tables. Only the Cyrillic letters move; every other byte keeps its value both ways, and the
// DVB emphasis codes 0x86 and 0x87 are dropped when reading. A name read from bytes that its text
// does not encode back to keeps those bytes, tied to the row it was read into, so that the name
// goes back as it was read while the user leaves it unchanged.

#include <algorithm>
#include <cstring>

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
    for (int b = 0; b < 256; ++b) t.plain[b] = t.encode[t.decode[b]] == b;
    return t;
}

constexpr Tables kTables = MakeTables();

// Whether every byte is below 0x80: such bytes are their own letters and come back from them,
// and none is an emphasis code. Eight bytes at a time.
bool AllBelow0x80(const uint8_t* text, size_t n)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        any |= word;
    }
    for (; i < n; ++i) any |= text[i];
    return (any & 0x8080808080808080ull) == 0;
}

}  // namespace

std::string CFdu::DecodeText(const uint8_t* text, size_t n, std::string* read)
{
    // The text ends at its first zero byte; its letters are written in place, then the string is
    // cut to those kept (the emphasis bytes are dropped).
    const auto* end = n > 0 ? static_cast<const uint8_t*>(std::memchr(text, 0, n)) : nullptr;
    const size_t length = end ? static_cast<size_t>(end - text) : n;
    if (AllBelow0x80(text, length)) {  // most names: the bytes are the text
        if (read) read->clear();
        return std::string(reinterpret_cast<const char*>(text), length);
    }
    std::string out(length, '\0');
    size_t kept = 0;
    bool plain = true;  // every byte read comes back from its letter
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = text[i];
        if (b == kEmphasisOn || b == kEmphasisOff) continue;
        plain &= kTables.plain[b];
        out[kept++] = static_cast<char>(kTables.decode[b]);
    }
    out.resize(kept);
    if (read) {
        read->clear();
        if (!plain) {
            read->reserve(out.size());
            for (size_t i = 0; i < length; ++i)
                if (text[i] != kEmphasisOn && text[i] != kEmphasisOff) read->push_back(static_cast<char>(text[i]));
        }
    }
    return out;
}

std::array<uint8_t, 128> CFdu::EncodeText(std::string_view text, std::string_view read)
{
    std::array<uint8_t, kEncodedSize> out{};
    if (!read.empty()) {
        std::copy_n(read.begin(), std::min(read.size(), kEncodedMaxChars), out.begin());
        return out;
    }
    const size_t n = std::min(text.size(), kEncodedMaxChars);
    for (size_t i = 0; i < n; ++i) out[i] = kTables.encode[static_cast<uint8_t>(text[i])];
    return out;
}

void CFdu::KeepReadName(ReadNames& names, int32_t code, std::string_view text, std::string_view bytes, size_t limit)
{
    if (bytes.empty()) {
        if (!names.empty()) names.erase(code);
        return;
    }
    ReadName& name = names[code];
    name.text.assign(text.substr(0, limit));
    name.bytes.assign(bytes.substr(0, limit));
}

std::string_view CFdu::BytesRead(const ReadNames& names, int32_t code, std::string_view text)
{
    if (names.empty()) return {};
    const auto it = names.find(code);
    if (it == names.end() || it->second.text != text) return {};
    return it->second.bytes;
}

void CFdu::ClearTextLoadState()
{
    SatNamesRead.clear();
    NetNamesRead.clear();
    SvcNamesRead.clear();
    GroupNamesRead.clear();
}

std::string_view CFdu::CaSystemName(uint32_t id)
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
