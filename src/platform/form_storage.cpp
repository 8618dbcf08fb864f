/*
 * Moves registered properties and named values between their owner and one section of an INI file.
 * Properties live in the owner and are reached through getters and setters, while the values'
 * texts are held here. Restoring and saving both run placement, properties, then values. The forms
 * without a file argument build an IniFile from the current name and encoding at every call, so
 * both must be set beforehand.
 */
#include "form_storage.h"

#include <stdexcept>

#include "value.h"

void FormStorage::AddProperty(std::string key, Getter get, Setter set, PropertyKind kind)
{
    properties_.push_back({std::move(key), std::move(get), std::move(set), kind});
}

void FormStorage::AddValue(std::string name, std::string defaultText)
{
    values_.push_back({std::move(name), std::move(defaultText)});
}

const FormStorage::StoredValue& FormStorage::FindValue(std::string_view name) const
{
    // The first match wins: of two values added under the same name, the second can be reached by
    // position only.
    for (const StoredValue& v : values_)
        if (SameText(v.name, name)) return v;
    throw std::out_of_range("Stored value '" + std::string(name) + "' not found");
}

FormStorage::StoredValue& FormStorage::FindValue(std::string_view name)
{
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting const away is sound because this object is not const here.
    return const_cast<StoredValue&>(std::as_const(*this).FindValue(name));
}

const std::string& FormStorage::Value(std::string_view name) const { return FindValue(name).text; }

void FormStorage::SetValue(std::string_view name, std::string text) { FindValue(name).text = std::move(text); }

void FormStorage::RestoreProperties(const IniFile& file)
{
    for (const Property& p : properties_) {
        std::optional<std::string> read = file.FindString(iniSection_, p.key);
        if (p.kind == PropertyKind::Plain) {
            if (read) p.set(*read);
            continue;
        }
        // Trim removes blanks and control characters alike. A caption that cannot be set stays as it is.
        try {
            // With the key missing, the current caption is trimmed and set again. The getter runs
            // inside the try as well, so its exception is also swallowed.
            p.set(Trim(read ? *read : p.get()));
        } catch (const std::exception&) {
        }
    }
}

void FormStorage::RestoreValues(const IniFile& file)
{
    for (StoredValue& v : values_)
        if (std::optional<std::string> read = file.FindString(iniSection_, v.name)) v.text = std::move(*read);
}

void FormStorage::SaveValues(IniFile& file)
{
    for (const StoredValue& v : values_) file.WriteString(iniSection_, v.name, v.text);
}

void FormStorage::Restore()
{
    const IniFile file(iniFileName_, Text);
    if (OnRestorePlacement) OnRestorePlacement(file, iniSection_);
    // An exception from a Plain setter leaves here before the values are read, so they keep their
    // earlier texts.
    RestoreProperties(file);
    RestoreValues(file);
}

void FormStorage::Save(IniFile& file)
{
    if (OnSavePlacement) OnSavePlacement(file, iniSection_);
    // The kind plays no part in saving: captions are written as the getter returns them,
    // untrimmed.
    for (const Property& p : properties_) file.WriteString(iniSection_, p.key, p.get());
    SaveValues(file);
}

void FormStorage::Save()
{
    IniFile file(iniFileName_, Text);
    Save(file);
    file.UpdateFile();
}

void FormStorage::RestoreValues() { RestoreValues(IniFile(iniFileName_, Text)); }

void FormStorage::SaveValues()
{
    IniFile file(iniFileName_, Text);
    SaveValues(file);
    file.UpdateFile();
}
