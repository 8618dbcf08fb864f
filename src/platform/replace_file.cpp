#include "replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

int RealReserve(int fd, off_t length)
{
    if (length <= 0) return 0;
    if (::fallocate(fd, 0, 0, length) == 0) return 0;
    if (errno != EOPNOTSUPP) return -1;
    // Some file systems (FAT among them) reserve only without growing the file; the write grows it.
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
}

const FileCalls kSystemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
    [](int fd) { return ::fsync(fd); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    [](int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); },
    RealReserve,
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](int fd) { return ::close(fd); },
    [](const char* path) { return ::unlink(path); },
    [](int fd, void* data, size_t size) { return ::read(fd, data, size); },
    [](void* address, size_t length, int protection, int flags, int fd, off_t offset) {
        return ::mmap(address, length, protection, flags, fd, offset);
    },
    [](void* address, size_t length) { return ::munmap(address, length); },
};

const FileCalls* currentCalls = &kSystemCalls;

// Long names are cut in the temporary name, so it stays within the file system's name limit.
constexpr size_t kNameKept = 200;
constexpr std::string_view kMark = ".tivano-";
constexpr std::string_view kSuffix = ".tmp";

std::string TemporaryPrefix(std::string_view name)
{
    return "." + std::string(name.substr(0, kNameKept)) + std::string(kMark);
}

WriteResult Failure(WriteOutcome outcome, int error) { return {outcome, error}; }

bool WriteAll(const FileCalls& sys, int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = sys.write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Closes fd; the outcome of the close joins the outcome so far.
WriteResult CloseWith(const FileCalls& sys, int fd, WriteResult result)
{
    const int saved = errno;
    if (sys.close(fd) != 0 && result.Ok()) return Failure(WriteOutcome::WriteFailed, errno);
    errno = saved;
    return result;
}

void RemoveStaleTemporaries(const FileCalls& sys, const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryFileOf(entry->d_name, name)) sys.unlink((folder + entry->d_name).c_str());
    ::closedir(dir);
}

// A device or a pipe is written, never replaced; opening does not wait for a pipe's reader.
WriteResult WriteSpecial(const FileCalls& sys, const std::string& target, const uint8_t* data, size_t size)
{
    const int fd = sys.open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return Failure(WriteOutcome::CannotCreate, errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const bool written = WriteAll(sys, fd, data, size);
    return CloseWith(sys, fd, written ? WriteResult{} : Failure(WriteOutcome::WriteFailed, errno));
}

WriteResult WriteInPlace(const FileCalls& sys, const std::string& target, const uint8_t* data, size_t size)
{
    const int fd = sys.open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return Failure(WriteOutcome::CannotCreate, errno);
    const off_t length = static_cast<off_t>(size);
    if (sys.reserve(fd, length) != 0 && errno != EOPNOTSUPP)
        return CloseWith(sys, fd, Failure(WriteOutcome::WriteFailed, errno));
    if (!WriteAll(sys, fd, data, size) || sys.ftruncate(fd, length) != 0 || sys.fsync(fd) != 0)
        return CloseWith(sys, fd, Failure(WriteOutcome::WriteFailed, errno));
    return CloseWith(sys, fd, {});
}

// The folder's entry for the new file is made durable too. A file system that cannot sync folders
// says so with EINVAL; a folder that cannot be opened for it is left as it is.
WriteResult SyncFolder(const FileCalls& sys, const std::string& folder)
{
    const int fd = sys.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return {};
    if (sys.fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return CloseWith(sys, fd, Failure(WriteOutcome::WriteFailed, errno));
    sys.close(fd);
    return {};
}

}  // namespace

const FileCalls& SystemFileCalls() { return kSystemCalls; }

const FileCalls& CurrentFileCalls() { return *currentCalls; }

ScopedFileCalls::ScopedFileCalls(const FileCalls& calls) : previous_(currentCalls) { currentCalls = &calls; }

ScopedFileCalls::~ScopedFileCalls() { currentCalls = previous_; }

bool IsTemporaryFileOf(std::string_view entry, std::string_view name)
{
    const std::string prefix = TemporaryPrefix(name);
    return entry.size() > prefix.size() + kSuffix.size() && entry.starts_with(prefix) && entry.ends_with(kSuffix);
}

std::string FollowLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        fs::path target = fs::read_symlink(p, ec);
        if (ec) return p.string();
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p.string();
}

WriteResult WriteFileReplacing(const std::string& path, const void* content, size_t size)
{
    const FileCalls& sys = CurrentFileCalls();
    const auto* data = static_cast<const uint8_t*>(content);
    const std::string target = FollowLinks(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Neither a folder nor a file the user may not write is replaced.
    if (exists && (S_ISDIR(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return Failure(WriteOutcome::CannotCreate, S_ISDIR(old.st_mode) ? EISDIR : errno);
    if (exists && !S_ISREG(old.st_mode)) return WriteSpecial(sys, target, data, size);

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    RemoveStaleTemporaries(sys, folder, name);

    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + TemporaryPrefix(name) + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
               std::string(kSuffix);
        // Made with the old file's permissions, so its content is never readable by more users than before.
        fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, exists ? old.st_mode & 0777 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        // Only a folder that refuses new files, with a file in it that may be written, is written in place.
        if (exists && (error == EACCES || error == EPERM)) return WriteInPlace(sys, target, data, size);
        return Failure(WriteOutcome::CannotCreate, error);
    }

    WriteResult result;
    if (!WriteAll(sys, fd, data, size)) result = Failure(WriteOutcome::WriteFailed, errno);
    if (result.Ok() && exists) {
        // Best effort: the owner is out of reach of a user who is not it, and some file systems
        // (FAT) keep no permissions at all.
        static_cast<void>(sys.fchown(fd, old.st_uid, old.st_gid));
        static_cast<void>(sys.fchmod(fd, old.st_mode & 07777));
    }
    if (result.Ok() && sys.fsync(fd) != 0) result = Failure(WriteOutcome::WriteFailed, errno);
    result = CloseWith(sys, fd, result);
    if (result.Ok() && sys.rename(temp.c_str(), target.c_str()) != 0) result = Failure(WriteOutcome::WriteFailed, errno);
    if (!result.Ok()) {
        const int error = result.error;
        sys.unlink(temp.c_str());
        errno = error;
        return result;
    }
    return SyncFolder(sys, folder);
}
