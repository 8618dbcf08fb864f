#include "ini_file.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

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

// The file as lines without their line ends; a BOM is remembered so a rewrite keeps it.
struct Content {
    bool bom = false;
    std::vector<std::string> lines;
};

enum class LoadResult { Loaded, Missing, Unreadable };

LoadResult Load(const std::string& path, Content& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT || errno == ENOTDIR ? LoadResult::Missing : LoadResult::Unreadable;
    std::string data;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    const bool failed = std::ferror(f) != 0;  // e.g. the path names a folder
    std::fclose(f);
    if (failed) return LoadResult::Unreadable;

    std::string_view s(data);
    if (s.starts_with(kBom)) {
        out.bom = true;
        s.remove_prefix(kBom.size());
    }
    while (!s.empty()) {
        const size_t lf = s.find('\n');
        std::string_view line = s.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        s.remove_prefix(lf + 1);
    }
    return LoadResult::Loaded;
}

[[noreturn]] void ThrowWriteError(const std::string& path) { throw std::runtime_error("Unable to write to " + path); }

void Save(const std::string& path, const Content& c)
{
    std::string data;
    if (c.bom) data += kBom;
    for (const std::string& line : c.lines) {
        data += line;
        data += '\n';
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) ThrowWriteError(path);
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !written) ThrowWriteError(path);
}

// "[name]" (blanks allowed around and inside the brackets; text after "]" is ignored).
bool ParseSection(std::string_view line, std::string_view& name)
{
    line = TrimBlanks(line);
    if (!line.starts_with('[')) return false;
    line.remove_prefix(1);
    name = TrimBlanks(line.substr(0, line.find(']')));
    return true;
}

// "key=value"; comment lines (";"), lines without "=" and lines with an empty key are not pairs.
bool ParsePair(std::string_view line, std::string_view& key, std::string_view& value)
{
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '[') return false;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) return false;
    value = TrimBlanks(line.substr(eq + 1));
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

std::optional<std::string> IniFile::FindString(std::string_view section, std::string_view key) const
{
    Content c;
    if (Load(fileName_, c) != LoadResult::Loaded) return std::nullopt;
    const std::optional<Range> range = FirstSection(c.lines, section);
    if (!range) return std::nullopt;
    const size_t i = FindKey(c.lines, *range, key);
    if (i == range->end) return std::nullopt;
    std::string_view k, v;
    ParsePair(c.lines[i], k, v);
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
    Content c;
    if (Load(fileName_, c) != LoadResult::Loaded) return keys;
    const std::optional<Range> range = FirstSection(c.lines, section);
    if (!range) return keys;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        std::string_view k, v;
        if (!ParsePair(c.lines[i], k, v)) continue;
        bool seen = false;
        for (const std::string& known : keys) seen = seen || SameText(known, k);
        if (!seen) keys.emplace_back(k);
    }
    return keys;
}

bool IniFile::SectionExists(std::string_view section) const
{
    Content c;
    return Load(fileName_, c) == LoadResult::Loaded && FirstSection(c.lines, section).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindString(section, key).has_value();
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    Content c;
    // A file that exists but cannot be read would be rewritten without its other lines.
    if (Load(fileName_, c) == LoadResult::Unreadable) ThrowWriteError(fileName_);
    const std::optional<Range> range = FirstSection(c.lines, section);
    if (!range) {
        c.lines.push_back("[" + std::string(section) + "]");
        c.lines.push_back(std::string(key) + "=" + std::string(value));
    } else if (const size_t i = FindKey(c.lines, *range, key); i != range->end) {
        std::string_view k, v;
        ParsePair(c.lines[i], k, v);
        c.lines[i] = std::string(k) + "=" + std::string(value);  // the key keeps its spelling in the file
    } else {
        // After the section's last non-blank line, so a blank line before the next section stays there.
        size_t at = range->header + 1;
        for (size_t j = at; j < range->end; ++j)
            if (!TrimBlanks(c.lines[j]).empty()) at = j + 1;
        c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
    }
    Save(fileName_, c);
}

void IniFile::EraseSection(std::string_view section)
{
    Content c;
    switch (Load(fileName_, c)) {
    case LoadResult::Missing: return;
    case LoadResult::Unreadable: ThrowWriteError(fileName_);
    case LoadResult::Loaded: break;
    }
    const std::vector<Range> ranges = FindSections(c.lines, section);
    if (ranges.empty()) return;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(r->header),
                      c.lines.begin() + static_cast<std::ptrdiff_t>(r->end));
    Save(fileName_, c);
}
