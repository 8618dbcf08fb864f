#pragma once
// INI files with the semantics of the Windows profile functions the settings and language files were
// written for: "[section]" lines open sections, "key=value" lines follow; section and key names compare
// case-insensitively (ASCII); a value is trimmed of blanks and loses one pair of enclosing double quotes.
// Text is UTF-8 bytes, passed through unchanged; a leading BOM is skipped, CR LF and LF are both read.
// A file above 1 MiB counts as missing, and so is not read.
//
// The file is read once, at the first use of the object; changes are kept in the object and written
// by UpdateFile, the whole file at once, through a temporary file and a rename (WriteFileReplacing).
// A writer makes its changes on one object and updates the file once; an object made afterwards
// reads what was written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the bytes of a file are taken: as UTF-8, or (the language files, which older versions wrote in
// Windows-1251) as UTF-8 when they are valid UTF-8 and as Windows-1251 otherwise.
enum class IniText { Utf8, Utf8OrWindows1251 };

class IniFile {
public:
    static constexpr size_t kMaxFileSize = 1024 * 1024;

    explicit IniFile(std::string fileName, IniText text = IniText::Utf8) : fileName_(std::move(fileName)), text_(text) {}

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

    // Sets key in section. An existing key keeps its line; a new key goes after the section's last
    // line; a new section goes at the end of the file. Every other line is kept as it was.
    // Throws std::runtime_error "Unable to write to " + FileName() when the file exists but cannot be
    // read (its other lines would be lost).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Removes section (every occurrence of it) with all its lines; no change when it is not there.
    // Throws like WriteString.
    void EraseSection(std::string_view section);

    // Whether changes wait for UpdateFile.
    bool Modified() const { return modified_; }
    // Writes the file when changes wait, creating it (not its folder) when missing; lines end in LF.
    // Throws std::runtime_error "Unable to write to " + FileName() when the file cannot be written; the
    // file on disk is then as it was, and the changes still wait.
    void UpdateFile();

private:
    enum class State { NotRead, Loaded, Missing, Unreadable };

    void Load() const;
    void PrepareWrite();

    std::string fileName_;
    IniText text_;
    mutable State state_ = State::NotRead;
    mutable bool bom_ = false;  // kept by a rewrite
    mutable std::vector<std::string> lines_;
    bool modified_ = false;
};
