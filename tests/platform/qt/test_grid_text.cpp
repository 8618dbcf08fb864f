// Text at the Qt boundary of the grids and editors: Windows-1251 bytes, locale dates and times,
// edit masks.
#include <gtest/gtest.h>

#include <QDate>
#include <QLineEdit>

#include "platform/qt/text_codec_qt.h"
#include "platform/value.h"

namespace {

// Byte 0 is left out. The counter is an int because an unsigned char would wrap from 255 to 0 and
// the loop would never end.
TEST(GridText, EveryWindows1251ByteSurvivesTheTripThroughQString)
{
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(QStringToCp1251(Cp1251ToQString(all)), all);
    // 0x98 has no character in Windows-1251, so it is carried as U+0098; without that it could not
    // survive the way back.
    EXPECT_EQ(Cp1251ToQString("\xC0\xE1\x98\x01"), QString::fromUtf8("Аб\u0098\u0001"));
    // What the code page cannot hold becomes "?".
    EXPECT_EQ(QStringToCp1251(QString::fromUtf8("a€日")), "a\x88?");
}

TEST(GridText, ControlBytesAreNotDrawnAndAnEditKeepsTheLeadingOnes)
{
    struct Shown {
        const char* bytes;
        const char* drawn;  // UTF-8
    };
    // The literals are split after the escape because a hex escape takes in all hex digits that
    // follow: "\x05A" would be one character. Control bytes vanish in the middle of a text too,
    // while CR LF, CR and LF each become one line feed.
    const Shown shown[] = {{"\x05" "Astra", "Astra"},      {"\x01\x02Hot", "Hot"}, {"a\x1F" "b", "ab"},
                           {"\x15\xCA\xE0\xED\xE0\xEB", "Канал"}, {"a\r\nb\rc\nd", "a\nb\nc\nd"},
                           {"", ""},                    {" \x98~", " \u0098~"}};
    for (const Shown& c : shown) EXPECT_EQ(Cp1251ToDisplayText(c.bytes), QString::fromUtf8(c.drawn)) << c.bytes;

    // An edit of a stored text: the control bytes that led the old value are put back in front of
    // what was typed. A maxBytes of 0 sets no limit.
    struct Edit {
        const char* old;
        const char* typed;  // UTF-8
        int maxBytes;
        const char* stored;
    };
    const Edit edits[] = {
        {"\x05" "Astra", "Hotbird", 0, "\x05Hotbird"},
        {"\x01\x02X", "Y", 0, "\x01\x02Y"},
        {"Astra", "Hotbird", 0, "Hotbird"},
        {"\x05" "Astra", "", 0, "\x05"},
        {"\x05" "Astra", "\u0005Sirius", 0, "\x05Sirius"},  // already carries it: not doubled
        {"\x05" "A", "abcdef", 4, "\x05" "abc"},           // the kept byte counts within the field
        {"\x05" "A", "Спутник", 0, "\x05\xD1\xEF\xF3\xF2\xED\xE8\xEA"},
    };
    for (const Edit& c : edits)
        EXPECT_EQ(EditedCp1251(c.old, QString::fromUtf8(c.typed), c.maxBytes), c.stored) << c.old << " " << c.typed;
    // Counting stops at the first byte that is not a control byte, here the blank, so the later
    // \x01 is not included.
    EXPECT_EQ(LeadingControlBytes("\x01\x1F a\x01"), 2);
    EXPECT_EQ(LeadingControlBytes(""), 0);
}

// What one locale is expected to give. The masks are Qt input masks, in which 0 is an optional
// digit and 9 a required one, the reverse of the edit masks quoted beside them.
struct LocaleCase {
    const char* name;
    QLocale::Language language;
    QLocale::Territory territory;
    const char* dateFormat;
    const char* timeFormat;
    const char* dateMask;  // "!99/99/00;1;_"
    const char* timeMask;  // "!90:00;1;_"
};

class GridLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(GridLocaleTest, DatesAndTimesFollowTheLocaleWithTwoDigitYears)
{
    const LocaleCase& c = GetParam();
    const QLocale locale(c.language, c.territory);
    EXPECT_EQ(ShortDateFormat(locale), c.dateFormat);
    EXPECT_EQ(ShortTimeFormat(locale), c.timeFormat);
    EXPECT_EQ(EditMaskToInputMask("!99/99/00;1;_", locale).mask, c.dateMask);
    EXPECT_EQ(EditMaskToInputMask("!90:00;1;_", locale).mask, c.timeMask);

    // 2049 is the last year that two digits place in the 2000s: "49" reads back as 2049, and "50"
    // below as 1950.
    const double date = EncodeDate(2049, 3, 5);
    const QString text = DateText(date, locale);
    EXPECT_EQ(text, QDate(2049, 3, 5).toString(c.dateFormat));
    double back = 0;
    ASSERT_TRUE(ParseDateText(text, back, locale));
    EXPECT_EQ(back, date);
    // 50 and above are the 1900s.
    ASSERT_TRUE(ParseDateText(QDate(1950, 3, 5).toString(c.dateFormat), back, locale));
    EXPECT_EQ(back, EncodeDate(1950, 3, 5));
    // Replacing 28 by 30 gives 30 February whether the day or the month comes first, so the text
    // fits the format but is no date.
    EXPECT_FALSE(ParseDateText(QDate(2001, 2, 28).toString(c.dateFormat).replace("28", "30"), back, locale));

    const double time = EncodeTime(7, 5);
    // The hour has no leading zero and the minutes have two digits, as in 7:05.
    EXPECT_EQ(TimeText(time, locale), QString("7") + TimeSeparator(locale) + "05");
    ASSERT_TRUE(ParseTimeText(TimeText(time, locale), back, locale));
    EXPECT_EQ(back, time);
}

// The last argument names each instance after its locale. gtest accepts only letters, digits and
// underscores there, hence "de_DE".
INSTANTIATE_TEST_SUITE_P(
    Locales, GridLocaleTest,
    ::testing::Values(LocaleCase{"de_DE", QLocale::German, QLocale::Germany, "dd.MM.yy", "H:mm", "00.00.99;_", "09:99;_"},
                      LocaleCase{"en_US", QLocale::English, QLocale::UnitedStates, "MM/dd/yy", "H:mm", "00/00/99;_", "09:99;_"},
                      LocaleCase{"ru_RU", QLocale::Russian, QLocale::Russia, "dd.MM.yy", "H:mm", "00.00.99;_", "09:99;_"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

TEST(GridText, TypedTimesAndDatesAreParsedFromTheMaskText)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
        const char* text;
        bool ok;
        int h, m;
    };
    // An unfilled place shows as "_" and is skipped, so "1_:30" is 1:30 and "7:5" is 7:05. A mask
    // with no digits is not a time, nor are hour 24 or minute 60.
    for (const Case& c : {Case{"1_:30", true, 1, 30}, Case{"23:59", true, 23, 59}, Case{"24:00", false, 0, 0},
                          Case{"12:60", false, 0, 0}, Case{"__:__", false, 0, 0}, Case{"7:5", true, 7, 5}}) {
        SCOPED_TRACE(c.text);
        double t = 0;
        EXPECT_EQ(ParseTimeText(c.text, t, de), c.ok);
        if (c.ok) {
            EXPECT_EQ(t, EncodeTime(c.h, c.m));
        }
    }
}

// The 0 in the second part of the mask means that literals are not stored, so the blanks between
// the pairs appear on screen only.
TEST(GridText, CardSharingIdMaskStoresTheEightCharactersWithoutTheBlanks)
{
    const InputMask mask = EditMaskToInputMask("AA AA AA AA;0;_");
    EXPECT_EQ(mask.mask, "NN NN NN NN;_");
    EXPECT_FALSE(mask.keepLiterals);

    QLineEdit edit;
    edit.setInputMask(mask.mask);
    edit.setText("00000B00");
    EXPECT_EQ(edit.displayText(), "00 00 0B 00");
    EXPECT_EQ(StoredMaskText(edit.displayText(), mask), "00000B00");
    edit.clear();
    edit.setText("12A");
    // Places left unfilled are dropped together with the blanks, so a short entry is stored as
    // three characters.
    EXPECT_EQ(StoredMaskText(edit.displayText(), mask), "12A");
    // Letters beyond F are letters like any other.
    edit.setText("ZZYYXXWW");
    EXPECT_EQ(StoredMaskText(edit.displayText(), mask), "ZZYYXXWW");
}

TEST(GridText, MaskCharactersMapToQtsAndLiteralsAreEscaped)
{
    struct Case {
        const char* vcl;
        const char* qt;
        bool keep;
    };
    // In the third case "<>" ends the case conversion and becomes Qt's "!". The fourth has no
    // parts after the mask: literals are then kept and "_" is the blank. Its escaped A stays a
    // literal and does not become N.
    for (const Case& c : {Case{"0099;1;_", "9900;_", true}, Case{"LlCc#;0;*", "AaXx#;*", false},
                          Case{">AA<aa<>A;1;_", ">NN<nn!N;_", true}, Case{"\\A-0", "\\A-9;_", true},
                          Case{"(999) 000-0000;1;_", "(000) 999-9999;_", true}}) {
        SCOPED_TRACE(c.vcl);
        const InputMask m = EditMaskToInputMask(c.vcl);
        EXPECT_EQ(m.mask, c.qt);
        EXPECT_EQ(m.keepLiterals, c.keep);
    }
    EXPECT_TRUE(EditMaskToInputMask("").mask.isEmpty());
}

}  // namespace
