#pragma once
// Text at the Qt boundary: table text is Windows-1251 bytes, labels and settings are UTF-8, Qt holds
// QString. Dates and times are shown in the system locale's short order and separators with two-digit
// years; edit masks of the fields become Qt input masks.

#include <QLocale>
#include <QString>
#include <string>
#include <string_view>

// Windows-1251 bytes of a table to QString and back (lossless for every byte; a character the code
// page cannot hold becomes "?").
QString Cp1251ToQString(std::string_view bytes);
std::string QStringToCp1251(const QString& text);
// Table text as it is drawn: the control bytes below 0x20 (a name's leading character-table byte,
// for one) are kept in the data but not drawn; line breaks (CR LF or LF) become LF.
QString Cp1251ToDisplayText(std::string_view bytes);
// What editing a text whose drawn form is `typed` stores: the typed text, behind the leading
// control bytes of the value it replaces (a name keeps its character-table byte), within
// `maxBytes` bytes when that is above 0.
std::string EditedCp1251(std::string_view old, const QString& typed, int maxBytes = 0);
// The number of leading control bytes (below 0x20) of a text.
int LeadingControlBytes(std::string_view bytes);
// UTF-8 (labels, captions) to QString.
inline QString Utf8ToQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The date form of the grids and editors: the locale's short-date order and separator with two-digit
// day, month and year ("dd.MM.yy", "MM/dd/yy", "yy-MM-dd").
QString ShortDateFormat(const QLocale& locale = QLocale::system());
// The time form: hour without a leading zero, the locale's time separator, two-digit minutes ("H:mm").
QString ShortTimeFormat(const QLocale& locale = QLocale::system());
QChar DateSeparator(const QLocale& locale = QLocale::system());
QChar TimeSeparator(const QLocale& locale = QLocale::system());

// Dates and times as the engine counts them (days since 1899-12-30).
QString DateText(double date, const QLocale& locale = QLocale::system());
QString TimeText(double time, const QLocale& locale = QLocale::system());
// Parse what a user typed in the forms above; blanks and the mask's blank character are ignored.
// Two-digit years: 00-49 are 20xx, 50-99 are 19xx. False when the text is not a valid date or time.
bool ParseDateText(const QString& text, double& date, const QLocale& locale = QLocale::system());
bool ParseTimeText(const QString& text, double& time, const QLocale& locale = QLocale::system());

// A field's edit mask ("AA AA AA AA;0;_", "!90:00;1;_") as a Qt input mask, with whether the mask's
// literal characters are part of the stored value. ':' and '/' become the locale's separators.
struct InputMask {
    QString mask;            // for QLineEdit::setInputMask; empty when there is no mask
    bool keepLiterals = true;
    QChar blank = QLatin1Char('_');
};
InputMask EditMaskToInputMask(std::string_view editMask, const QLocale& locale = QLocale::system());
// The text to store from a masked line edit's displayText(): the blanks are dropped and, when the
// mask does not keep them, so are its literal characters.
QString StoredMaskText(const QString& displayText, const InputMask& mask);
