// Receiver text and table text: both conversion tables in full, the field limits, the names the
// user did not edit, and the CA-system names.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fdu/fdu.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

std::vector<uint8_t> Raw(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> v;
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
    return v;
}

std::string Head(const std::array<uint8_t, 128>& encoded, size_t n)
{
    return std::string(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(n));
}

// The conversion tables as the receiver and the tables define them.
int ReceiverToTable(int b)
{
    if (b >= 0xB0 && b <= 0xEF) return b + 0x10;  // А..Я, а..я
    switch (b) {
    case 0xA4: return 0xAA;  // Є
    case 0xA6: return 0xB2;  // І
    case 0xA7: return 0xAF;  // Ї
    case 0xF4: return 0xBA;  // є
    case 0xF6: return 0xB3;  // і
    case 0xF7: return 0xBF;  // ї
    default: return b;
    }
}

int TableToReceiver(int b)
{
    if (b >= 0xC0) return b - 0x10;
    switch (b) {
    case 0xAA: return 0xA4;
    case 0xB2: return 0xA6;
    case 0xAF: return 0xA7;
    case 0xBA: return 0xF4;
    case 0xB3: return 0xF6;
    case 0xBF: return 0xF7;
    default: return b;
    }
}

}  // namespace

TEST(ReceiverText, DecodingMapsEveryByteByTheTable)
{
    CFdu fdu;
    for (int b = 1; b < 256; ++b) {
        if (b == 0x86 || b == 0x87) continue;
        const uint8_t text[] = {static_cast<uint8_t>(b), 'x'};
        EXPECT_EQ(fdu.DecodeText(text, 2), Bytes({ReceiverToTable(b), 'x'})) << "receiver byte " << b;
    }
}

TEST(ReceiverText, EncodingMapsEveryByteByTheTable)
{
    CFdu fdu;
    for (int b = 1; b < 256; ++b) {
        const auto encoded = fdu.EncodeText(Bytes({b, 'x'}));
        EXPECT_EQ(Head(encoded, 3), Bytes({TableToReceiver(b), 'x', 0})) << "table byte " << b;
    }
}

TEST(ReceiverText, DecodingDropsEmphasisAndEndsAtNulOrField)
{
    // The receiver bytes fill a field of 32 bytes, the rest of it zeros, unless n is smaller.
    struct Case {
        std::vector<uint8_t> receiver;
        size_t n;
        std::string table;
    } cases[] = {
        {Raw({0xB0, 0xD1}), 32, Bytes({0xC0, 0xE1})},              // А б
        {Raw({0x86, 0x41, 0x87}), 32, "A"},                        // emphasis codes dropped
        {Raw({0x41, 0x42, 0x43, 0x00, 0x44}), 32, "ABC"},          // ends at the NUL
        {Raw({0x41, 0x42, 0x43, 0x44}), 2, "AB"},                  // ends at the field
        {Raw({0x05, 0x41}), 32, Bytes({0x05, 0x41})},              // a character-table byte stays
        {Raw({0xA1, 0xF1, 0xF0}), 32, Bytes({0xA1, 0xF1, 0xF0})},  // Ё ё № copied unchanged
        {Raw({0x8A, 0x80, 0x9F}), 32, Bytes({0x8A, 0x80, 0x9F})},  // other DVB codes copied
        {Raw({}), 0, ""},
    };
    CFdu fdu;
    for (Case& c : cases) {
        c.receiver.resize(32, 0);
        EXPECT_EQ(fdu.DecodeText(c.receiver.data(), c.n), c.table);
    }

    std::vector<uint8_t> full(32, 'z');
    EXPECT_EQ(fdu.DecodeText(full.data(), 32), std::string(32, 'z'));
    full[3] = 0x86;
    full[20] = 0x87;
    EXPECT_EQ(fdu.DecodeText(full.data(), 32), std::string(30, 'z'));
}

TEST(ReceiverText, ALetterOrEmphasisCodeAnywhereInAPlainTextIsDecoded)
{
    // Plain texts of lengths around the word size, with one byte of the upper half at each
    // place in turn: a letter that moves, a byte that stays but is kept as read, an emphasis code.
    struct Byte {
        uint8_t receiver;
        std::string table;  // what it decodes to
        bool keptAsRead;    // its text does not encode back to it
    };
    const Byte bytes[] = {{0xB0, Bytes({0xC0}), false}, {0xEF, Bytes({0xFF}), false},
                          {0xF1, Bytes({0xF1}), true},  {0x86, "", false}};
    CFdu fdu;
    for (size_t length : {1, 7, 8, 9, 15, 16, 17, 31, 32})
        for (const Byte& b : bytes)
            for (size_t at = 0; at < length; ++at) {
                std::vector<uint8_t> receiver(length);
                std::string expected;
                for (size_t i = 0; i < length; ++i) receiver[i] = static_cast<uint8_t>('a' + i % 26);
                receiver[at] = b.receiver;
                for (size_t i = 0; i < length; ++i)
                    expected += i == at ? b.table : std::string(1, static_cast<char>(receiver[i]));
                std::string read = "left from before";
                SCOPED_TRACE(testing::Message() << "byte " << int(b.receiver) << " at " << at << " of " << length);
                EXPECT_EQ(fdu.DecodeText(receiver.data(), length, &read), expected);
                EXPECT_EQ(read, b.keptAsRead ? std::string(receiver.begin(), receiver.end()) : "");
            }
    // A plain text leaves nothing of an earlier name's bytes.
    const uint8_t plainText[] = {'a', 'b', 'c'};
    std::string read = "left from before";
    EXPECT_EQ(fdu.DecodeText(plainText, 3, &read), "abc");
    EXPECT_EQ(read, "");
}

TEST(ReceiverText, EncodingFillsWithZerosAndNeverWritesBeyond128)
{
    CFdu fdu;
    EXPECT_EQ(fdu.EncodeText(""), (std::array<uint8_t, 128>{}));

    const auto twenty = fdu.EncodeText(std::string(20, 'a'));
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(twenty[i], i < 20 ? 'a' : 0) << i;

    // Nothing is dropped or added: 0x86 and 0x87 stay; Ё ё № keep their byte values.
    EXPECT_EQ(Head(fdu.EncodeText(Bytes({0x86, 0x87, 0xA8, 0xB8, 0xB9})), 6), Bytes({0x86, 0x87, 0xA8, 0xB8, 0xB9, 0}));

    const auto longest = fdu.EncodeText(std::string(300, 'q'));
    EXPECT_EQ(Head(longest, 127), std::string(127, 'q'));
    EXPECT_EQ(longest[127], 0);
}

// Bytes the decoding copies unchanged onto letters that encode to other bytes.
TEST(ReceiverText, NamesReadFromBytesTheirTextDoesNotGiveBackKeepThoseBytes)
{
    const std::vector<std::vector<uint8_t>> names = {
        Raw({0xAA, 'x'}), Raw({0xAF}), Raw({0xF0, 0xF1, 0xF2, 0xF3}), Raw({0xF5, 0xB0}),
        Raw({0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}), Raw({0x05, 0xE0, 0xF0, 0x20, 0x41}),
    };
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        std::string read;
        const std::string text = CFdu::DecodeText(names[i].data(), names[i].size(), &read);
        const std::string raw(names[i].begin(), names[i].end());
        EXPECT_EQ(read, raw);
        EXPECT_EQ(Head(CFdu::EncodeText(text, read), raw.size() + 1), raw + '\0');
        EXPECT_NE(Head(CFdu::EncodeText(text), raw.size()), raw) << "the table alone does not give them back";
    }

    // Plain names keep nothing, and an earlier kept reading is dropped by a plain one.
    std::string read = "stale";
    const auto plain = Raw({0xB0, 0xEF, 'A', 0xA4, 0xF7});
    CFdu::DecodeText(plain.data(), plain.size(), &read);
    EXPECT_EQ(read, "");
}

TEST(ReceiverText, EmphasisCodesAreTheOnlyBytesLostFromAReadName)
{
    std::string read;
    const auto raw = Raw({0x86, 0xAA, 0x87, 0xF0, 0x41, 0, 0xF0});
    const std::string text = CFdu::DecodeText(raw.data(), raw.size(), &read);
    EXPECT_EQ(read, Bytes({0xAA, 0xF0, 0x41}));
    EXPECT_EQ(Head(CFdu::EncodeText(text, read), 4), Bytes({0xAA, 0xF0, 0x41, 0}));
}

TEST(ReceiverText, EqualTextsReadFromDifferentBytesGoBackToTheirOwnRows)
{
    // р (0xE0) and № (0xF0) both read as the table's р; Є (0xA4) and Њ (0xAA) both as Є.
    CFdu::ReadNames names;
    const std::pair<int32_t, std::vector<uint8_t>> rows[] = {
        {7, Raw({'X', 0xE0})}, {3, Raw({'X', 0xF0})}, {9, Raw({0xA4})}, {1, Raw({0xAA})}, {4, Raw({0xAA})},
    };
    for (const auto& [code, raw] : rows) {
        std::string read;
        const std::string text = CFdu::DecodeText(raw.data(), raw.size(), &read);
        CFdu::KeepReadName(names, code, text, read, 32);
    }
    // Asked in another order than read, and more than once: each row gets its own bytes.
    for (int pass = 0; pass < 2; ++pass) {
        for (const int32_t code : {4, 9, 3, 7, 1}) {
            SCOPED_TRACE(code);
            const auto& raw = std::find_if(std::begin(rows), std::end(rows), [&](const auto& r) { return r.first == code; })->second;
            const std::string text = CFdu::DecodeText(raw.data(), raw.size());
            EXPECT_EQ(Head(CFdu::EncodeText(text, CFdu::BytesRead(names, code, text)), raw.size()),
                      std::string(raw.begin(), raw.end()));
        }
    }
    EXPECT_EQ(names.size(), 3u) << "only the rows whose bytes the text does not give back";
}

TEST(ReceiverText, EditedNamesAndClearedNamesEncodeByTheTable)
{
    CFdu fdu;
    std::string read;
    const auto nje = Raw({0xAA, 'x'});
    const std::string text = CFdu::DecodeText(nje.data(), nje.size(), &read);
    CFdu::KeepReadName(fdu.SatNamesRead, 0, text, read, 32);
    EXPECT_EQ(CFdu::BytesRead(fdu.SatNamesRead, 0, text + "y"), "");  // another text
    EXPECT_EQ(CFdu::BytesRead(fdu.SatNamesRead, 1, text), "");         // another row
    EXPECT_EQ(CFdu::BytesRead(fdu.SatNamesRead, 0, text), Bytes({0xAA, 'x'}));
    EXPECT_EQ(Head(CFdu::EncodeText(text + "y"), 3), Bytes({0xA4, 'x', 'y'}));

    fdu.ClearTextLoadState();
    EXPECT_EQ(CFdu::BytesRead(fdu.SatNamesRead, 0, text), "");
}

TEST(ReceiverText, AFullGroupSlotComesBackAsItsFirst127Bytes)
{
    std::vector<uint8_t> slot(128, 0xFF);  // я in ISO 8859-5 is 0xEF; 0xFF reads unchanged
    std::string read;
    const std::string text = CFdu::DecodeText(slot.data(), slot.size(), &read);
    ASSERT_EQ(text.size(), 128u);
    // The group field keeps 127 characters, and so does the name kept for it.
    CFdu::ReadNames names;
    CFdu::KeepReadName(names, 0, text, read, 127);
    const std::string field = text.substr(0, 127);
    const auto encoded = CFdu::EncodeText(field, CFdu::BytesRead(names, 0, field));
    EXPECT_EQ(Head(encoded, 128), std::string(127, '\xFF') + '\0');
}

TEST(CaSystemName, NamesSingleBitsAndTheUnknownMark)
{
    const std::pair<uint32_t, const char*> names[] = {
        {0x00000001, "SECA"},   {0x00000002, "VICS"},  {0x00000004, "IRDT"},   {0x00000008, "NDS"},
        {0x00000010, "CONAX"},  {0x00000020, "CRYPTO"}, {0x00000040, "PWRVU"}, {0x00000080, "ALPHA"},
        {0x00000100, "BETAD"},  {0x00000200, "BETA"},  {0x00000400, "NAGR"},   {0x00000800, "NAGR2"},
        {0x00001000, "SKY"},    {0x00002000, "DCRYPT"}, {0x00004000, "XCRYPT"}, {0x00008000, "BEV"},
        {0x00010000, "BISS"},   {0x00100000, "FCARD"}, {0xCA000000, "UNKNOWN"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(CFdu::CaSystemName(id), name) << std::hex << id;
    for (uint32_t id : {0x0u, 0x500u, 0x3u, 0x20000u, 0x40000u, 0x80000u, 0x200000u, 0x80000000u, 0xCA000001u})
        EXPECT_EQ(CFdu::CaSystemName(id), "") << std::hex << id;
}
