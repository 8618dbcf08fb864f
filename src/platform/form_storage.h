#pragma once
// Settings storage of a window or data module: a list of component properties and a list of named
// values kept in one section of an INI file. The owner registers what is stored; the storage reads
// and writes only when called (Restore, Save), whatever its Active flag says.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ini_file.h"

class FormStorage {
public:
    // Caption: captions and display labels of language files. The text read, or the current text when
    // the key is missing, loses leading and trailing blanks and control characters; a setter that
    // throws is skipped. Plain: a missing key leaves the component alone; the text read is passed on
    // as it is, and a setter that throws stops Restore.
    enum class PropertyKind { Plain, Caption };

    using Getter = std::function<std::string()>;
    using Setter = std::function<void(const std::string&)>;
    // Window placement, read and written in the storage's own file and section.
    using PlacementReader = std::function<void(const IniFile& file, const std::string& section)>;
    using PlacementWriter = std::function<void(IniFile& file, const std::string& section)>;

    FormStorage() = default;
    FormStorage(std::string iniFileName, std::string iniSection)
        : iniFileName_(std::move(iniFileName)), iniSection_(std::move(iniSection))
    {
    }

    const std::string& IniFileName() const { return iniFileName_; }
    void SetIniFileName(std::string name) { iniFileName_ = std::move(name); }
    const std::string& IniSection() const { return iniSection_; }
    void SetIniSection(std::string section) { iniSection_ = std::move(section); }

    // Whether the owner restores and saves the storage at its show and close; the storage itself
    // does nothing with it.
    bool Active = false;
    // Called first by Restore and Save when set.
    PlacementReader OnRestorePlacement;
    PlacementWriter OnSavePlacement;

    // Stored properties, restored and saved in the order added. key is "Component_Property".
    void AddProperty(std::string key, Getter get, Setter set, PropertyKind kind = PropertyKind::Plain);
    size_t PropertyCount() const { return properties_.size(); }
    const std::string& PropertyKey(size_t index) const { return properties_.at(index).key; }

    // Stored values, addressed by name or by position (0-based, in the order added).
    // Their text starts as the default. Unknown names and positions throw std::out_of_range.
    void AddValue(std::string name, std::string defaultText);
    size_t ValueCount() const { return values_.size(); }
    const std::string& ValueName(size_t index) const { return values_.at(index).name; }
    const std::string& Value(size_t index) const { return values_.at(index).text; }
    const std::string& Value(std::string_view name) const;
    void SetValue(size_t index, std::string text) { values_.at(index).text = std::move(text); }
    void SetValue(std::string_view name, std::string text);

    // Placement, then every property, then every value. A missing file or section keeps every text
    // (captions trimmed); a missing value key keeps the value's current text.
    void Restore();
    // How the file's bytes are read (language files may be Windows-1251).
    IniText Text = IniText::Utf8;

    // Placement, then every property (its getter's text), then every value, written into the file
    // at once; a file that cannot be written throws "Unable to write to " + file name.
    void Save();
    // The same changes made on file, which the caller writes (so one close writes its file once).
    void Save(IniFile& file);
    void RestoreValues();
    void SaveValues();
    void SaveValues(IniFile& file);

private:
    struct Property {
        std::string key;
        Getter get;
        Setter set;
        PropertyKind kind;
    };
    struct StoredValue {
        std::string name;
        std::string text;
    };

    void RestoreProperties(const IniFile& file);
    void RestoreValues(const IniFile& file);
    StoredValue& FindValue(std::string_view name);
    const StoredValue& FindValue(std::string_view name) const;

    std::string iniFileName_;
    std::string iniSection_;
    std::vector<Property> properties_;
    std::vector<StoredValue> values_;
};
