/*
 * Finds files by name whatever its letter case, checks that a name cannot leave its folder, and
 * reads small regular files under a size limit. Failures come back as an unchanged path, an empty
 * string or an outcome value.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "value.h"

std::string ResolveCaseInsensitive(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An exact match wins over a differently cased neighbour. If the folder cannot be listed, ec
    // ends the loop and the path comes back unchanged.
    if (fs::exists(path, ec)) return path;
    const fs::path p(path);
    const std::string name = p.filename().string();
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameText(it->path().filename().string(), name)) return (p.has_parent_path() ? dir / it->path().filename() : it->path().filename()).string();
    }
    return path;
}

bool IsPlainFileName(std::string_view name)
{
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string LanguageFilePath(const std::string& appDir, const std::string& name)
{
    // appDir is joined as it stands, so it must end with a separator.
    return IsPlainFileName(name) ? ResolveCaseInsensitive(appDir + "Language/" + name) : std::string();
}

ReadOutcome ReadSmallFile(const std::string& path, size_t limit, std::string& content)
{
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    struct stat st {};
    ReadOutcome outcome = ReadOutcome::Read;
    // The check is made on the open descriptor, so it holds for the very file that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) outcome = ReadOutcome::Unreadable;
    else if (static_cast<unsigned long long>(st.st_size) > limit) outcome = ReadOutcome::TooLarge;
    // Read up to one byte past the limit, so a file that grew since fstat is caught too.
    char buf[8192];
    while (outcome == ReadOutcome::Read) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data arrived; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) outcome = ReadOutcome::Unreadable;
        if (n <= 0) break;
        content.append(buf, static_cast<size_t>(n));
        if (content.size() > limit) outcome = ReadOutcome::TooLarge;
    }
    ::close(fd);
    // Drops a partly read text, so callers see content only with the outcome Read.
    if (outcome != ReadOutcome::Read) content.clear();
    return outcome;
}
