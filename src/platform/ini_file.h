#pragma once
// INI files with the semantics of the Windows profile functions the settings and language files were
// written for: "[section]" lines open sections, "key=value" lines follow; section and key names compare
// case-insensitively (ASCII); a value is trimmed of blanks and loses one pair of enclosing double quotes.
// Text is UTF-8 bytes, passed through unchanged; a leading BOM is skipped, CR LF and LF are both read.
//
// Nothing is cached: every read parses the file as it is on disk now, every write rewrites it at once,
// so several IniFile objects on one file (settings storage, grid layouts) always agree.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IniFile {
public:
    explicit IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }

    // The value of key in section; def when the key (or section, or file) is missing.
    // A key present with an empty value gives "".
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // The value of key in section, or nothing when it is missing.
    std::optional<std::string> FindString(std::string_view section, std::string_view key) const;
    // The key names of section in file order, each once; empty when the section is missing.
    std::vector<std::string> ReadSection(std::string_view section) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Sets key in section and rewrites the file at once, creating the file (not its folder) when missing.
    // An existing key keeps its line; a new key goes after the section's last line; a new section goes
    // at the end of the file. Every other line is kept as it was. Lines are written with LF.
    // Throws std::runtime_error "Unable to write to " + FileName() when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Removes section (every occurrence of it) with all its lines; no write when it is not there.
    // Throws like WriteString.
    void EraseSection(std::string_view section);

private:
    std::string fileName_;
};
