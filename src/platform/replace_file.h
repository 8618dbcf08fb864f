#pragma once
// Writing a whole file so that a failed write never costs the file that was there.
//
// The content goes into a temporary file beside the target (".<name>.tivano-<pid>-<n>.tmp"), which is
// synced and then renamed over the target; the folder is synced after the rename. The old file keeps
// its owner and permissions where the file system allows it (best effort: a FAT stick refuses chmod).
// Symbolic links are followed, so the file they name is replaced and the links stay.
//
// Only where the folder refuses a new file (EACCES, EPERM) while the file itself may be written is
// the file written in place: its new length reserved first (a full disk fails before a byte is
// written), overwritten from the start without truncating, cut to the new length and synced.
//
// Temporary files that a killed write left behind for the same target are removed by the next write.
//
// The system calls go through a table that tests replace to make one of them fail.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t uid, gid_t gid);
    // Reserves the first `length` bytes of the file (it may grow to that length); -1 and errno on failure,
    // EOPNOTSUPP where the file system cannot reserve.
    int (*reserve)(int fd, off_t length);
    int (*ftruncate)(int fd, off_t length);
    int (*rename)(const char* from, const char* to);
    int (*close)(int fd);
    int (*unlink)(const char* path);
    // The document's reader opens, reads and closes through the table too.
    ssize_t (*read)(int fd, void* data, size_t size);
    // And the document's writer maps the memory it stages the sections in (as mmap(2), munmap(2)).
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
};

// The real calls.
const FileCalls& SystemFileCalls();
// The calls in use; the real ones unless a ScopedFileCalls lives.
const FileCalls& CurrentFileCalls();

class ScopedFileCalls {
public:
    explicit ScopedFileCalls(const FileCalls& calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

private:
    const FileCalls* previous_;
};

enum class WriteOutcome {
    Written,
    CannotCreate,  // the file could not be created or opened for writing; nothing was written
    WriteFailed,   // a write, reservation, truncate, sync, close or rename failed
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Written;
    int error = 0;  // the errno of the failing call
    bool Ok() const { return outcome == WriteOutcome::Written; }
};

// Writes `size` bytes as the whole content of the file at path, creating or replacing it.
WriteResult WriteFileReplacing(const std::string& path, const void* data, size_t size);
inline WriteResult WriteFileReplacing(const std::string& path, std::string_view data)
{
    return WriteFileReplacing(path, data.data(), data.size());
}

// The file a path names once its symbolic links are followed; the path itself when it is none.
std::string FollowLinks(const std::string& path);

// Whether a folder entry is a temporary file of WriteFileReplacing for the target named `name`.
bool IsTemporaryFileOf(std::string_view entry, std::string_view name);
