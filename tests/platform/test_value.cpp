// Conversions of the run time: string to integer (with "0x" hexadecimal wrapping to 32 bits),
// floating point text independent of the locale, and dates and times as day counts.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "platform/value.h"

namespace {

// Pins down the conversions between text or calendar parts and the numbers that stand for them. A
// date-time is a double: whole days since 30 December 1899 plus the time as a fraction of a day,
// so a date and a time can simply be added. Most tests walk a table of cases, often in both
// directions. Where a converter has a throwing and a Try form, both are tried, and failing text
// must raise ConvertError. The float test changes the locale of the whole process and has to put
// it back.
TEST(StrToInt, DecimalAndHexadecimalTextWrappingToSigned32Bits)
{
    // Hexadecimal text fills the 32 bits, so 0x80000000 becomes INT32_MIN and 0xFFFFFFFF becomes
    // -1. Decimal text has to fit the signed range as it stands.
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"123", 123},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$ff", 255},
        {"0x00000B00", 0xB00},
        {"0x7FFFFFFF", INT32_MAX},
        {"0x80000000", INT32_MIN},
        {"0xFFFFFFFF", -1},
        {"0x8", 8},
        {"0x000000001", 1},  // leading zeros do not count against the eight digits
        {"  42", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
        // A start value that no case expects, so the comparison below fails if the function
        // returns true without writing.
        int32_t out = 12345;
        EXPECT_TRUE(TryStrToInt(c.text, out));
        EXPECT_EQ(out, c.value);
    }
}

TEST(StrToInt, TextThatIsNoWholeNumberFailsWithTheFrameworkMessage)
{
    // Blanks are accepted in front but not behind or between. 2147483648 is refused although
    // 0x80000000, the same bits, is accepted, and nine significant hexadecimal digits are refused
    // rather than cut.
    const char* bad[] = {"",           "0x",         "$",     "-",         "abc",   "12a",      "1 2",
                         "0xG1",       "0x123456789", "2147483648", "-2147483649", "1.5", "0x-1", "12 ",
                         "99999999999999999999"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const ConvertError& e) {
            // The message quotes the text exactly as given, trailing blank included; for empty
            // text it starts with two quotes.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
        int32_t out = 77;
        EXPECT_FALSE(TryStrToInt(text, out));
    }
}

TEST(Dates, KnownDayNumbers)
{
    // Day 0 is 30 December 1899. 1 March 1900 is day 61: 1 January is day 2, plus 31 and 28 days,
    // as 1900 had no leap day. 29 February 2000 exists, and 2100 again has none.
    struct Case {
        int y, m, d;
        double days;
    };
    const Case cases[] = {
        {1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},        {1900, 3, 1, 61},
        {2000, 1, 1, 36526}, {2024, 1, 1, 45292},  {1858, 11, 17, -15018}, {2038, 4, 22, 50517},
        {2000, 2, 29, 36585}, {2100, 3, 1, 73110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.days);
        int y = 0, m = 0, d = 0;
        DecodeDate(c.days, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

TEST(Dates, EveryDayOfTheReceiversRangeRoundTrips)
{
    // Modified Julian Dates 0 to 65535 as the timers carry them.
    const double first = EncodeDate(1858, 11, 17);
    // The day before the first one, so that the first pass of the loop also counts as a next day.
    int py = 1858, pm = 11, pd = 16;
    for (int mjd = 0; mjd <= 65535; ++mjd) {
        int y = 0, m = 0, d = 0;
        DecodeDate(first + mjd, y, m, d);
        // ASSERT rather than EXPECT, so that one wrong day ends the test instead of repeating
        // itself over thousands of days.
        ASSERT_DOUBLE_EQ(EncodeDate(y, m, d), first + mjd) << mjd;
        // Consecutive days: the next day of the month, or the 1st of the next month.
        const bool nextDay = y == py && m == pm && d == pd + 1;
        const bool nextMonth = d == 1 && ((y == py && m == pm + 1) || (y == py + 1 && m == 1 && pm == 12));
        ASSERT_TRUE(nextDay || nextMonth) << y << "-" << m << "-" << d;
        py = y, pm = m, pd = d;
    }
    // The last day, 65535 - 15018 = 50517, fixes the far end: a wrong month length on the way
    // would shift it.
    EXPECT_EQ(py, 2038);
    EXPECT_EQ(pm, 4);
    EXPECT_EQ(pd, 22);
}

TEST(Dates, InvalidDatesAreRefused)
{
    struct Case {
        int y, m, d;
    };
    // 1900 is divisible by 4 but has no leap day, as a century needs 400. Month 0, month 13 and
    // day 0 must be refused, not carried into a neighbouring month or year.
    const Case bad[] = {{1900, 2, 29}, {2023, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}};
    for (const Case& c : bad) {
        double out = 0;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), ConvertError);
    }
    double out = 0;
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, out));
}

TEST(Times, EveryMinuteOfTheDayRoundTripsAndSumsKeepTheTimeOfDay)
{
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m) {
            // Starting from -1 shows that zeros are really written.
            int hh = -1, mm = -1, ss = -1, ms = -1;
            DecodeTime(EncodeTime(h, m), hh, mm, ss, ms);
            ASSERT_EQ(hh, h);
            ASSERT_EQ(mm, m);
            // Most minutes have no exact binary fraction. Cutting off instead of rounding could
            // turn a minute into 59 seconds and 999 milliseconds of the one before.
            ASSERT_EQ(ss, 0);
            ASSERT_EQ(ms, 0);
        }
    // 23:30 plus 1:00 exceeds one day, and TimeOf drops the whole day, leaving 0:30.
    EXPECT_DOUBLE_EQ(TimeOf(EncodeTime(23, 30) + EncodeTime(1, 0)), EncodeTime(0, 30));
    EXPECT_DOUBLE_EQ(TimeOf(EncodeTime(23, 30) + EncodeTime(2, 15)), EncodeTime(1, 45));
    EXPECT_DOUBLE_EQ(TimeOf(1.0), 0.0);
    EXPECT_DOUBLE_EQ(TimeOf(45292.75), EncodeTime(18, 0));
    EXPECT_DOUBLE_EQ(DateOf(45292.75), 45292.0);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0), 0.5);
    double out = 0;
    // 24:00 is not a time of day; a full day is 1.0, whose time part is 0.
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_FALSE(TryEncodeTime(23, 60, 0, 0, out));
}

TEST(Times, TextForms)
{
    EXPECT_DOUBLE_EQ(StrToTime("1:00"), EncodeTime(1, 0));
    EXPECT_DOUBLE_EQ(StrToTime("23:05:09"), EncodeTime(23, 5, 9));
    EXPECT_THROW(StrToTime("25:7"), ConvertError);
    // Dates are read day first, with full stops or slashes. Two-digit years fall in either
    // century: 49 is read as 2049, 58 as 1958.
    EXPECT_DOUBLE_EQ(StrToDate("17.11.58"), EncodeDate(1958, 11, 17));
    EXPECT_DOUBLE_EQ(StrToDate("17.11.49"), EncodeDate(2049, 11, 17));
    EXPECT_DOUBLE_EQ(StrToDate("1/2/99"), EncodeDate(1999, 2, 1));
    EXPECT_DOUBLE_EQ(StrToDate("29.02.2024"), EncodeDate(2024, 2, 29));
    EXPECT_THROW(StrToDate("30.02.2024"), ConvertError);
    EXPECT_EQ(TimeToStr(EncodeTime(0, 30)), "0:30");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 1)), "01.03.2024");
}

TEST(Times, DateAndTimeTextThatIsNoTimeFailsWithTheFrameworkMessage)
{
    // The timer reader converts "hour:minute" built from the record.
    EXPECT_DOUBLE_EQ(StrToDateTime("23:59"), EncodeTime(23, 59));
    EXPECT_DOUBLE_EQ(StrToDateTime("01.03.2024 6:05"), EncodeDate(2024, 3, 1) + EncodeTime(6, 5));
    EXPECT_DOUBLE_EQ(StrToDateTime("01.03.2024"), EncodeDate(2024, 3, 1));
    for (const char* text : {"25:7", "12:60", "", "x", "1.13.2024"}) {
        SCOPED_TRACE(text);
        try {
            StrToDateTime(text);
            ADD_FAILURE() << "no error";
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date and time");
        }
    }
}

TEST(Floats, TextUsesAFullStopWhateverTheLocale)
{
    struct Case {
        double v;
        const char* text;
    };
    // FloatToStr writes up to 15 significant digits. The text for 2/3 therefore reads back as a
    // slightly different double, which the tolerance of EXPECT_DOUBLE_EQ still accepts.
    const Case cases[] = {{0.0, "0"}, {13.0, "13"}, {-7.5, "-7.5"}, {19.2, "19.2"}, {0.1, "0.1"}, {2.0 / 3.0, "0.666666666666667"}};
    auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(FloatToStr(c.v), c.text);
            EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.v);
        }
        EXPECT_DOUBLE_EQ(StrToFloat(" 2.25"), 2.25);
        // A decimal comma is refused in each locale. "nan", "inf" and "0x10" are forms that the C
        // function strtod would accept.
        for (const char* bad : {"", "1,5", "abc", "1.5x", "nan", "inf", "0x10"}) {
            SCOPED_TRACE(bad);
            EXPECT_THROW(StrToFloat(bad), ConvertError);
        }
    };
    // The first run is in the locale the test starts with, so it counts even when the loop below
    // finds none to switch to.
    check();
    // The Qt application takes the user's locale; numbers in tables and files must not follow it.
    for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.utf8"}) {
        // setlocale returns null and changes nothing when the locale is not installed. The first
        // one found is enough.
        if (!std::setlocale(LC_ALL, name)) continue;
        SCOPED_TRACE(name);
        check();
        // The locale belongs to the process, so it is set back before leaving; otherwise later
        // tests would run with a decimal comma.
        std::setlocale(LC_ALL, "C");
        return;
    }
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a decimal comma installed";
}

}  // namespace
