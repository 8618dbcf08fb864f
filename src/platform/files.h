#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The path itself when it names an existing file; otherwise the first entry of its folder whose
// name matches case-insensitively (as a Windows file system finds it), or the path unchanged.
std::string ResolveCaseInsensitive(const std::string& path);

// A name that stays inside the folder it is joined to: not empty, not "." or "..", and without
// "/", "\" or NUL.
bool IsPlainFileName(std::string_view name);

enum class ReadOutcome {
    Read,
    Missing,     // no such file, or a folder on the way is missing
    Unreadable,  // it exists but cannot be read, or is no regular file (a folder, a pipe, a device)
    TooLarge,    // longer than the limit; nothing of it is read
};

// The whole content of a regular file of at most `limit` bytes. Opening does not wait for a pipe.
ReadOutcome ReadSmallFile(const std::string& path, size_t limit, std::string& content);

// The language file `name` in appDir's folder "Language", found whatever the case of its name (as the
// Windows file system finds it); "" (a file that is missing) when name is no plain file name.
std::string LanguageFilePath(const std::string& appDir, const std::string& name);
