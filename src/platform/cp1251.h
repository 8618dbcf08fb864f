#pragma once
// Windows-1251 text as the tables hold it, and its conversion to and from UTF-8.
// The table is lossless: the one unassigned byte 0x98 and the control bytes map to the code
// points of the same value, so bytes that were never edited come back unchanged.

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a Windows-1251 byte.
char32_t Cp1251ToUnicode(unsigned char byte);
// The Windows-1251 byte of a code point; false when the code page cannot hold it.
bool UnicodeToCp1251(char32_t cp, unsigned char& byte);

std::string Cp1251ToUtf8(std::string_view text);
// A character Windows-1251 cannot hold becomes "?"; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view text);
// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);
