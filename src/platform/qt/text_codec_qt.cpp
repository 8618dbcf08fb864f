/*
 * Converts text between the Windows-1251 bytes of tables and QString, and dates, times and edit
 * masks between their stored form and the form a field shows. Code-page conversion goes through
 * UTF-8 in both directions. Showing and parsing a date both rest on ShortDateFormat, so the order
 * of the fields is the same both ways. The InputMask that EditMaskToInputMask builds must come
 * back to StoredMaskText with the displayed text, which walks that mask to tell typed characters
 * from literals. The functions keep no state between calls.
 */
#include "platform/qt/text_codec_qt.h"

#include <QDate>
#include <QTime>
#include <vector>

#include "platform/cp1251.h"
#include "platform/value.h"

QString Cp1251ToQString(std::string_view bytes) { return Utf8ToQString(Cp1251ToUtf8(bytes)); }

std::string QStringToCp1251(const QString& text)
{
    // A named local, because the string_view below points into its buffer and must not outlive it.
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString Cp1251ToDisplayText(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') out += QLatin1Char('\n');
        else if (b == '\r') {
            // The CR of a CR LF pair is dropped and its LF makes the break on the next pass. A CR
            // alone also becomes a break, so "a\r\nb\rc" is drawn as three lines.
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') out += QLatin1Char('\n');
        } else if (b >= 0x20) {
            out += QChar(static_cast<char16_t>(Cp1251ToUnicode(b)));
        }
    }
    return out;
}

int LeadingControlBytes(std::string_view bytes)
{
    int n = 0;
    while (n < static_cast<int>(bytes.size()) && static_cast<unsigned char>(bytes[static_cast<size_t>(n)]) < 0x20) ++n;
    return n;
}

// With an old value of byte 0x01 and "Abc", typing "Abd" stores byte 0x01 and "Abd". Typed text
// that already starts with those control bytes does not get them twice, and an old value without
// any leaves the typed text as it is.
std::string EditedCp1251(std::string_view old, const QString& typed, int maxBytes)
{
    const std::string prefix(old.substr(0, static_cast<size_t>(LeadingControlBytes(old))));
    std::string text = QStringToCp1251(typed);
    if (text.compare(0, prefix.size(), prefix) != 0) text = prefix + text;
    // A character is one byte in this code page, so the cut cannot split one. The prefix counts
    // towards the limit.
    if (maxBytes > 0 && text.size() > static_cast<size_t>(maxBytes)) text.resize(static_cast<size_t>(maxBytes));
    return text;
}

namespace {

// Finds the first character outside single quotes that is neither a letter nor a space:
// "dd.MM.yyyy" gives '.'. Words quoted in a locale's pattern are passed over, so their punctuation
// is not taken for the separator.
QChar FirstSeparator(const QString& format, QChar fallback)
{
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter() && !c.isSpace()) return c;
    }
    return fallback;
}

// The digit groups of a typed date or time, in order.
std::vector<QString> DigitGroups(const QString& text)
{
    std::vector<QString> groups;
    QString cur;
    for (QChar c : text) {
        if (c.isDigit()) {
            cur += c;
        } else if (!cur.isEmpty()) {
            groups.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.isEmpty()) groups.push_back(cur);
    return groups;
}

}  // namespace

QChar DateSeparator(const QLocale& locale)
{
    return FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('.'));
}

QChar TimeSeparator(const QLocale& locale)
{
    return FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

QString ShortDateFormat(const QLocale& locale)
{
    // Keep the order of day, month and year of the locale's short form, each two digits wide.
    const QString f = locale.dateFormat(QLocale::ShortFormat);
    // Each letter is noted once, at its first place: "M/d/yyyy" gives "mdy" and in the end
    // "MM/dd/yy".
    QString order;
    bool quoted = false;
    for (QChar c : f) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted) continue;
        const QChar l = c.toLower();
        if ((l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y')) && !order.contains(l)) order += l;
    }
    // A pattern lacking day, month or year would leave a field out, so the order falls back to
    // day, month, year.
    if (order.size() != 3) order = QStringLiteral("dmy");
    const QString sep(DateSeparator(locale));
    QStringList parts;
    for (QChar c : order)
        parts << (c == QLatin1Char('d') ? QStringLiteral("dd") : c == QLatin1Char('m') ? QStringLiteral("MM") : QStringLiteral("yy"));
    return parts.join(sep);
}

QString ShortTimeFormat(const QLocale& locale) { return QStringLiteral("H") + TimeSeparator(locale) + QStringLiteral("mm"); }

QString DateText(double date, const QLocale& locale)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return locale.toString(QDate(y, m, d), ShortDateFormat(locale));
}

// Seconds are decoded but not shown, so the shown text parsed again has 0 seconds.
QString TimeText(double time, const QLocale& locale)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(time, h, m, s, ms);
    return locale.toString(QTime(h, m), ShortTimeFormat(locale));
}

// Hands the digit groups to the fields in the order of the short form; which separators were typed
// does not matter. With "dd.MM.yy", "5/3/49" gives day 5, month 3 and year 2049, while "5/3/50"
// gives 1950. A year of three or more digits is taken as written.
bool ParseDateText(const QString& text, double& date, const QLocale& locale)
{
    const std::vector<QString> groups = DigitGroups(text);
    if (groups.size() != 3) return false;
    const QString f = ShortDateFormat(locale);
    int day = 0, month = 0, year = 0;
    int g = 0;
    for (int i = 0; i < f.size() && g < 3; ++i) {
        const QChar c = f[i];
        // A doubled letter is one field: the second 'd' of "dd" must not use up another group.
        if (i > 0 && f[i - 1] == c) continue;
        const int v = groups[static_cast<size_t>(g)].toInt();
        if (c == QLatin1Char('d')) day = v;
        else if (c == QLatin1Char('M')) month = v;
        else if (c == QLatin1Char('y')) year = groups[static_cast<size_t>(g)].size() <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : v;
        else continue;
        ++g;
    }
    return g == 3 && TryEncodeDate(year, month, day, date);
}

// Two groups are hours and minutes, a third is seconds. "1030" is a single group and is refused.
bool ParseTimeText(const QString& text, double& time, const QLocale&)
{
    const std::vector<QString> groups = DigitGroups(text);
    if (groups.size() < 2 || groups.size() > 3) return false;
    const int s = groups.size() == 3 ? groups[2].toInt() : 0;
    return TryEncodeTime(groups[0].toInt(), groups[1].toInt(), s, 0, time);
}

// With ':' as the time separator, "!90:00;1;_" becomes "09:99;_" and keeps its literals; "AA
// AA;0;_" becomes "NN NN;_" and drops them. '0' and '9' swap places because the two notations use
// them the opposite way round.
InputMask EditMaskToInputMask(std::string_view editMask, const QLocale& locale)
{
    InputMask out;
    if (editMask.empty()) return out;
    // "mask;save;blank": the second part says whether literals are stored, the third is the blank.
    std::string_view body = editMask;
    std::string_view rest;
    size_t semi = std::string_view::npos;
    for (size_t i = 0; i < editMask.size(); ++i) {
        // An escaped semicolon belongs to the mask and does not end it.
        if (editMask[i] == '\\') {
            ++i;
            continue;
        }
        if (editMask[i] == ';') {
            semi = i;
            break;
        }
    }
    if (semi != std::string_view::npos) {
        body = editMask.substr(0, semi);
        rest = editMask.substr(semi + 1);
        const size_t semi2 = rest.find(';');
        const std::string_view save = rest.substr(0, semi2);
        // Literals are left out of the stored value for exactly "0"; an empty or different second
        // part keeps them.
        out.keepLiterals = !(save.size() == 1 && save[0] == '0');
        if (semi2 != std::string_view::npos && semi2 + 1 < rest.size()) out.blank = QLatin1Char(rest[semi2 + 1]);
    }
    // Characters with a meaning in a Qt mask; as literals they need a backslash, or Qt would take
    // them for input positions or switches.
    const QString qtSpecial = QStringLiteral("AaNnXx9D0d#HhBb><!{}[]\\;");
    auto literal = [&](QChar c) {
        if (qtSpecial.contains(c)) out.mask += QLatin1Char('\\');
        out.mask += c;
    };
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        switch (c) {
        case '!': break;  // optional characters as leading blanks: Qt masks have no such switch
        case '>': out.mask += QLatin1Char('>'); break;
        case '<':
            if (i + 1 < body.size() && body[i + 1] == '>') {
                // "<>" ends case conversion, which Qt writes as '!'.
                out.mask += QLatin1Char('!');
                ++i;
            } else {
                out.mask += QLatin1Char('<');
            }
            break;
        case '\\':
            if (i + 1 < body.size()) literal(QLatin1Char(body[++i]));
            break;
        case '0': out.mask += QLatin1Char('9'); break;  // digit required
        case '9': out.mask += QLatin1Char('0'); break;  // digit optional
        case '#': out.mask += QLatin1Char('#'); break;
        case 'A': out.mask += QLatin1Char('N'); break;  // letter or digit required
        case 'a': out.mask += QLatin1Char('n'); break;
        case 'L': out.mask += QLatin1Char('A'); break;  // letter required
        case 'l': out.mask += QLatin1Char('a'); break;
        case 'C': out.mask += QLatin1Char('X'); break;  // any character required
        case 'c': out.mask += QLatin1Char('x'); break;
        case ':': literal(TimeSeparator(locale)); break;
        case '/': literal(DateSeparator(locale)); break;
        case '_': literal(QLatin1Char(' ')); break;
        default: literal(QLatin1Char(c)); break;
        }
    }
    out.mask += QLatin1Char(';');
    out.mask += out.blank;
    return out;
}

// For the mask "NN NN;_" and the shown text "12 3_", the result is "12 3" with literals kept and
// "123" without. A typed character equal to the blank is dropped as well, since the two look the
// same here.
QString StoredMaskText(const QString& displayText, const InputMask& mask)
{
    if (mask.mask.isEmpty()) return displayText;
    // Walk the mask beside the text: literal positions are kept or dropped, blanks always dropped.
    const QString body = mask.mask.left(mask.mask.lastIndexOf(QLatin1Char(';')));
    const QString inputChars = QStringLiteral("AaNnXx9D0d#HhBb");
    QString out;
    int pos = 0;
    for (int i = 0; i < body.size() && pos < displayText.size(); ++i) {
        QChar c = body[i];
        // Case switches take up no position in the shown text, so pos stays where it is.
        if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!')) continue;
        bool isLiteral = !inputChars.contains(c);
        if (c == QLatin1Char('\\')) {
            isLiteral = true;
            ++i;
        }
        const QChar t = displayText[pos++];
        if (isLiteral) {
            if (mask.keepLiterals) out += t;
        } else if (t != mask.blank) {
            out += t;
        }
    }
    return out;
}
