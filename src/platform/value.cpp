/*
 * Converts numbers, dates and times to and from text, and compares and changes the case of ASCII
 * text. A moment is one double: whole days since 1899-12-30 plus the fraction of the day, so a
 * date and a time can simply be added. The Try functions report failure by returning false and
 * leave the output alone; the throwing forms wrap them and raise ConvertError. Dates pass through
 * a day number counted from 0001-01-01, shifted by kDelta.
 */
#include "value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table; callers check it first.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 0001-01-01 to the given date (proleptic Gregorian).
int64_t DayNumber(int y, int m, int d)
{
    int64_t n = 0;
    const int64_t py = y - 1;
    // 365 days for each full year before y, plus one for each leap year among them.
    n = py * 365 + py / 4 - py / 100 + py / 400;
    for (int i = 1; i < m; ++i) n += DaysInMonth(y, i);
    return n + d - 1;
}

// The day number of the zero date, 693593. 1900-01-01 has number 693595 and so becomes 2.
const int64_t kDelta = DayNumber(1899, 12, 30);

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& out)
{
    // Blanks may lead, as the framework's conversion skips them; nothing may follow the digits.
    std::string_view s = text;
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    bool neg = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (!s.empty() && s.front() == '$') {
        hex = true;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    if (hex) {
        if (s.size() > 8) {
            // Leading zeros do not count against the eight digits.
            size_t z = 0;
            while (z + 8 < s.size() && s[z] == '0') ++z;
            s.remove_prefix(z);
            if (s.size() > 8) return false;
        }
        uint32_t v = 0;
        for (char c : s) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        // Hex digits give the 32-bit pattern, so "$FFFFFFFF" is -1. Negating as unsigned wraps
        // without overflow.
        out = static_cast<int32_t>(neg ? 0u - v : v);
        return true;
    }
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Stopping here keeps v from overflowing however many digits follow. 2147483648 itself
        // passes because it is valid after a minus sign; the range check below rejects it without
        // one.
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(std::string_view text)
{
    int32_t v = 0;
    if (!TryStrToInt(text, v)) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

double StrToFloat(std::string_view text)
{
    // std::from_chars reads "." whatever the C locale says (the Qt application sets the user's).
    std::string_view s = TrimBlanks(text);
    // from_chars accepts no leading plus, so it is removed. "+-5" keeps its plus and is therefore
    // rejected.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The whole text must be used up, and the finite check turns away "inf" and "nan", which
    // from_chars accepts.
    if (!s.empty() && ec == std::errc() && end == s.data() + s.size() && std::isfinite(v)) return v;
    throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string FloatToStr(double v)
{
    // Fifteen significant digits, shortest form, "." as separator in every locale.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buf, r.ptr);
}

bool TryEncodeDate(int year, int month, int day, double& out)
{
    // The month is tested before DaysInMonth uses it as an index.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    out = static_cast<double>(DayNumber(year, month, day) - kDelta);
    return true;
}

double EncodeDate(int year, int month, int day)
{
    double v = 0;
    if (!TryEncodeDate(year, month, day, v)) throw ConvertError("Invalid argument to date encode");
    return v;
}

void DecodeDate(double dt, int& year, int& month, int& day)
{
    // The small addition lets a value that rounding left just under a whole day count as that day.
    int64_t n = static_cast<int64_t>(std::floor(dt + 1e-9)) + kDelta;  // days since 0001-01-01
    // Dividing by 366 gives an estimate that the loops correct. For 1900-01-01, 693595 / 366 + 1
    // is 1896, and the first loop climbs to 1900.
    int y = static_cast<int>(n / 366) + 1;
    while (DayNumber(y + 1, 1, 1) <= n) ++y;
    while (DayNumber(y, 1, 1) > n) --y;
    n -= DayNumber(y, 1, 1);
    int m = 1;
    while (n >= DaysInMonth(y, m)) {
        n -= DaysInMonth(y, m);
        ++m;
    }
    year = y;
    month = m;
    day = static_cast<int>(n) + 1;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The fraction of a day, computed through milliseconds: 6:00 is 21600000 / 86400000 = 0.25.
    out = ((hour * 3600 + minute * 60 + second) * 1000.0 + msec) / 86400000.0;
    return true;
}

double EncodeTime(int hour, int minute, int second, int msec)
{
    double v = 0;
    if (!TryEncodeTime(hour, minute, second, msec, v)) throw ConvertError("Invalid argument to time encode");
    return v;
}

double TimeOf(double dt)
{
    // floor keeps the fraction positive for dates before the zero day: -1.25 gives 0.75.
    double f = dt - std::floor(dt);
    f = std::round(f * 86400000.0) / 86400000.0;
    // Rounding to milliseconds can reach a full day, which is midnight.
    if (f >= 1.0) f = 0.0;
    return f;
}

// Adding half a millisecond moves a value just short of midnight to the next day, in step with
// TimeOf, which gives 0 for it.
double DateOf(double dt) { return std::floor(dt + 1.0 / 86400000.0 / 2); }

void DecodeTime(double dt, int& hour, int& minute, int& second, int& msec)
{
    // Rounding, not truncating, recovers the exact millisecond from an inexact fraction.
    int64_t ms = static_cast<int64_t>(std::llround(TimeOf(dt) * 86400000.0)) % 86400000;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

double Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The clock is read in whole seconds of local time, so the milliseconds are zero.
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

double Today() { return DateOf(Now()); }

std::string TimeToStr(double dt)
{
    int h, m, s, ms;
    DecodeTime(dt, h, m, s, ms);
    char buf[16];
    // Seconds appear only when they are not zero: "6:00", but "6:00:05".
    if (s) std::snprintf(buf, sizeof buf, "%d:%02d:%02d", h, m, s);
    else std::snprintf(buf, sizeof buf, "%d:%02d", h, m);
    return buf;
}

std::string DateToStr(double dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    return buf;
}

namespace {

// Splits "a<sep>b[<sep>c]" into up to three non-negative numbers.
int SplitNumbers(std::string_view s, const char* seps, int out[3])
{
    int n = 0;
    // -1 means that no digit has been seen since the last separator, which is how "1..2" and a
    // trailing separator are caught. Failure returns -1, success the count of numbers.
    int cur = -1;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // Checked before multiplying, so cur stays at or below 1000009 and cannot overflow.
            if (cur > 100000) return -1;
            cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
        } else if (std::string_view(seps).find(c) != std::string_view::npos) {
            if (cur < 0 || n == 3) return -1;
            out[n++] = cur;
            cur = -1;
        } else {
            return -1;
        }
    }
    if (cur < 0 || n == 3) return -1;
    out[n++] = cur;
    return n;
}

}  // namespace

namespace {

bool TryStrToTime(std::string_view text, double& out)
{
    int p[3] = {0, 0, 0};
    const int n = SplitNumbers(TrimBlanks(text), ":", p);
    // Seconds may be left out, but a lone number is not a time.
    return n >= 2 && TryEncodeTime(p[0], p[1], n == 3 ? p[2] : 0, 0, out);
}

bool TryStrToDate(std::string_view text, double& out)
{
    int p[3] = {0, 0, 0};
    // The order is day, month, year, and all three are required: "5.3.24" is 5 March 2024.
    if (SplitNumbers(TrimBlanks(text), "./-", p) != 3) return false;
    int y = p[2];
    // 49 becomes 2049 and 50 becomes 1950.
    if (y < 100) y += y < 50 ? 2000 : 1900;
    return TryEncodeDate(y, p[1], p[0], out);
}

}  // namespace

double StrToTime(std::string_view text)
{
    double v = 0;
    if (TryStrToTime(text, v)) return v;
    throw ConvertError("'" + std::string(text) + "' is not a valid time");
}

double StrToDate(std::string_view text)
{
    double v = 0;
    if (TryStrToDate(text, v)) return v;
    throw ConvertError("'" + std::string(text) + "' is not a valid date");
}

double StrToDateTime(std::string_view text)
{
    const std::string_view s = TrimBlanks(text);
    const size_t blank = s.find_first_of(" \t");
    double date = 0, time = 0;
    bool ok = false;
    // A blank separates date and time, a colon alone marks a time on day zero, and anything else
    // must be a date. "01.01.1900 6:00" gives 2 + 0.25 = 2.25.
    if (blank != std::string_view::npos) {
        ok = TryStrToDate(s.substr(0, blank), date) && TryStrToTime(s.substr(blank + 1), time);
    } else if (s.find(':') != std::string_view::npos) {
        ok = TryStrToTime(s, time);
    } else {
        ok = TryStrToDate(s, date);
    }
    if (!ok) throw ConvertError("'" + std::string(text) + "' is not a valid date and time");
    return date + time;
}

// Only A to Z are folded, independent of the locale; other bytes must be equal.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Removes control characters as well as blanks. The unsigned cast matters where char is signed:
// bytes from 0x80 up would be negative and be trimmed as well.
std::string Trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
}
