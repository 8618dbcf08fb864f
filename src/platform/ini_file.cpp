/*
 * Keeps an INI file as a list of text lines and answers reads by parsing those lines again, so
 * comments, blank lines and unknown text survive a rewrite. Load splits the file's bytes into
 * lines_ at the first use, and is const over mutable members because a read may be that first use.
 * FindSections and FindKey then turn names into line indexes for both reads and writes. Writes
 * change lines_ and set modified_; nothing reaches the disk until UpdateFile joins the lines and
 * replaces the file.
 */
#include "ini_file.h"

#include <stdexcept>

#include "cp1251.h"
#include "files.h"
#include "replace_file.h"
#include "value.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

[[noreturn]] void ThrowWriteError(const std::string& path) { throw std::runtime_error("Unable to write to " + path); }

// "[name]" (blanks allowed around and inside the brackets; text after "]" is ignored).
bool ParseSection(std::string_view line, std::string_view& name)
{
    line = TrimBlanks(line);
    if (!line.starts_with('[')) return false;
    line.remove_prefix(1);
    // Without a closing bracket, find gives npos and substr takes the rest of the line, so "[ab"
    // still opens section "ab".
    name = TrimBlanks(line.substr(0, line.find(']')));
    return true;
}

// "key=value"; comment lines (";"), lines without "=" and lines with an empty key are not pairs.
bool ParsePair(std::string_view line, std::string_view& key, std::string_view& value)
{
    line = TrimBlanks(line);
    // The bracket test matters for a header such as "[a=b]", which would otherwise pass as a pair
    // with the key "[a".
    if (line.empty() || line.front() == ';' || line.front() == '[') return false;
    // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) return false;
    value = TrimBlanks(line.substr(eq + 1));
    // The size test keeps a single quote character from counting as both ends. Blanks inside the
    // quotes survive, since trimming came before.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return true;
}

// Lines of one occurrence of a section: its header and the lines up to the next header.
struct Range {
    size_t header = 0;
    size_t end = 0;  // one past the section's last line
};

// Every occurrence of section, in file order. Reads and writes use the first, as the profile functions do.
std::vector<Range> FindSections(const std::vector<std::string>& lines, std::string_view section)
{
    std::vector<Range> found;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (!ParseSection(lines[i], name)) continue;
        // A header of any name ends the open section. The last section has no header after it and
        // keeps the end set when it was pushed, the number of lines.
        if (inside) found.back().end = i;
        inside = SameText(name, section);
        if (inside) found.push_back({i, lines.size()});
    }
    return found;
}

std::optional<Range> FirstSection(const std::vector<std::string>& lines, std::string_view section)
{
    std::vector<Range> all = FindSections(lines, section);
    if (all.empty()) return std::nullopt;
    return all.front();
}

// Index of the first line of range holding key, or range.end.
size_t FindKey(const std::vector<std::string>& lines, const Range& range, std::string_view key)
{
    for (size_t i = range.header + 1; i < range.end; ++i) {
        std::string_view k, v;
        if (ParsePair(lines[i], k, v) && SameText(k, key)) return i;
    }
    return range.end;
}

}  // namespace

void IniFile::Load() const
{
    if (state_ != State::NotRead) return;
    std::string data;
    switch (ReadSmallFile(fileName_, kMaxFileSize, data)) {
    case ReadOutcome::Read: state_ = State::Loaded; break;
    case ReadOutcome::Missing:
    case ReadOutcome::TooLarge: state_ = State::Missing; return;
    case ReadOutcome::Unreadable: state_ = State::Unreadable; return;
    }
    std::string_view s(data);
    if (s.starts_with(kBom)) {
        bom_ = true;
        s.remove_prefix(kBom.size());
    }
    std::string converted;
    // The converted text lives in a string declared outside this block because s goes on viewing
    // it in the loop below.
    if (text_ == IniText::Utf8OrWindows1251 && !IsValidUtf8(s)) {
        converted = Cp1251ToUtf8(s);
        s = converted;
    }
    while (!s.empty()) {
        const size_t lf = s.find('\n');
        std::string_view line = s.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines_.emplace_back(line);
        // Text after the last line feed is a line too, while a final line feed adds no empty one:
        // "a\nb" and "a\nb\n" both give two lines.
        if (lf == std::string_view::npos) break;
        s.remove_prefix(lf + 1);
    }
}

void IniFile::PrepareWrite()
{
    Load();
    // A file that exists but cannot be read would be rewritten without its other lines.
    if (state_ == State::Unreadable) ThrowWriteError(fileName_);
}

void IniFile::UpdateFile()
{
    if (!modified_) return;
    std::string data;
    if (bom_) data += kBom;
    for (const std::string& line : lines_) {
        data += line;
        data += '\n';
    }
    if (!WriteFileReplacing(fileName_, data).Ok()) ThrowWriteError(fileName_);
    modified_ = false;
    state_ = State::Loaded;
}

std::optional<std::string> IniFile::FindString(std::string_view section, std::string_view key) const
{
    Load();
    const std::optional<Range> range = FirstSection(lines_, section);
    if (!range) return std::nullopt;
    const size_t i = FindKey(lines_, *range, key);
    if (i == range->end) return std::nullopt;
    std::string_view k, v;
    // FindKey accepted this line as a pair, so parsing it again for its value cannot fail.
    ParsePair(lines_[i], k, v);
    return std::string(v);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    std::optional<std::string> v = FindString(section, key);
    return v ? std::move(*v) : std::string(def);
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    Load();
    const std::optional<Range> range = FirstSection(lines_, section);
    if (!range) return keys;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        std::string_view k, v;
        if (!ParsePair(lines_[i], k, v)) continue;
        bool seen = false;
        // Names differing only in case are one key; the spelling met first is the one returned.
        for (const std::string& known : keys) seen = seen || SameText(known, k);
        if (!seen) keys.emplace_back(k);
    }
    return keys;
}

bool IniFile::SectionExists(std::string_view section) const
{
    Load();
    return FirstSection(lines_, section).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindString(section, key).has_value();
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    PrepareWrite();
    std::vector<std::string>& lines = lines_;
    const std::optional<Range> range = FirstSection(lines, section);
    if (!range) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::string(key) + "=" + std::string(value));
    } else if (const size_t i = FindKey(lines, *range, key); i != range->end) {
        std::string_view k, v;
        ParsePair(lines[i], k, v);
        // k views the old line. The right side is built completely before it is assigned, so the
        // view is still valid while it is read.
        lines[i] = std::string(k) + "=" + std::string(value);  // the key keeps its spelling in the file
    } else {
        // After the section's last non-blank line, so a blank line before the next section stays there.
        size_t at = range->header + 1;
        // With the header at 4, a pair at 5, a blank line at 6 and the end at 7, at becomes 6 and
        // the new pair goes in front of the blank line.
        for (size_t j = at; j < range->end; ++j)
            if (!TrimBlanks(lines[j]).empty()) at = j + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
    }
    modified_ = true;
}

void IniFile::EraseSection(std::string_view section)
{
    PrepareWrite();
    const std::vector<Range> ranges = FindSections(lines_, section);
    if (ranges.empty()) return;
    // Going from the last occurrence to the first keeps the indexes of the ranges still to be
    // erased correct.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r->header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(r->end));
    modified_ = true;
}
