/*
 * Finds a file whose name is spelled in another letter case by comparing the last path component
 * with the entries of its folder; the folder part is used as given.
 */
#include "files.h"

#include <filesystem>
#include <system_error>

#include "value.h"

std::string ResolveCaseInsensitive(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    const fs::path p(path);
    const std::string name = p.filename().string();
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A bare name comes back bare, without the "." that was searched.
        if (SameText(it->path().filename().string(), name)) return (p.has_parent_path() ? dir / it->path().filename() : it->path().filename()).string();
    }
    return path;
}
