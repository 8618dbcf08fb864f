#pragma once
// Field values of the table engine and the conversions the program relies on.
// Text is held as Windows-1251 bytes in std::string throughout the headless layers.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// Null, integer, float (also dates and times, as days since 1899-12-30), Boolean or text.
using Value = std::variant<std::monostate, int32_t, double, bool, std::string>;

inline bool IsNullValue(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// The conversion errors of the framework's run time ("'%s' is not a valid integer value").
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal with optional sign, or hexadecimal with a "$", "0x" or "0X" prefix and 1 to 8 digits
// (wrapped to 32 bits). Leading blanks are skipped; anything else, a trailing blank included,
// throws ConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& out);
// "." as decimal separator in every locale; throws ConvertError for anything but a finite number.
double StrToFloat(std::string_view text);
std::string IntToStr(int64_t v);
// Shortest general form with up to 15 significant digits, "." as decimal separator.
std::string FloatToStr(double v);

// Dates and times as the framework counts them: whole days since 1899-12-30 plus the day fraction.
double EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, double& out);
void DecodeDate(double dt, int& year, int& month, int& day);
double EncodeTime(int hour, int minute, int second = 0, int msec = 0);
bool TryEncodeTime(int hour, int minute, int second, int msec, double& out);
void DecodeTime(double dt, int& hour, int& minute, int& second, int& msec);
// The time-of-day part of a date-time, rounded to the millisecond (1.0 wraps to 0.0).
double TimeOf(double dt);
// The date part of a date-time.
double DateOf(double dt);
double Now();
double Today();

// "H:MM" (or "H:MM:SS" when seconds are set), "DD.MM.YYYY", and both for a full date-time.
std::string TimeToStr(double dt);
std::string DateToStr(double dt);
// Accepts "H:MM" and "H:MM:SS"; throws ConvertError "'%s' is not a valid time".
double StrToTime(std::string_view text);
// Accepts "D.M.Y", "D/M/Y" and "D-M-Y" with two- or four-digit years (00-49 -> 20xx).
double StrToDate(std::string_view text);
// A date, a time, or a date, a blank and a time, in the forms above; throws ConvertError
// "'%s' is not a valid date and time".
double StrToDateTime(std::string_view text);

// ASCII-only case-insensitive comparison, as the framework compares field, section and key names.
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
std::string Trim(std::string_view s);
