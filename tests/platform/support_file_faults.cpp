/*
 * Puts a table of file calls in place that fails chosen steps with a chosen errno and hands the
 * rest to the system. An InjectedFault resets the shared state, notes the error for each step and
 * then installs the table; a call works out its step, and Fails counts it and decides. The state
 * is one per process, so use one InjectedFault at a time, on one thread.
 */
#include "platform/support_file_faults.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "platform/replace_file.h"

namespace faults {

namespace {

// Relies on Map being the last enumerator: 13 + 1 gives 14 entries. A step added after it would
// fall outside the arrays.
constexpr size_t kSteps = static_cast<size_t>(Step::Map) + 1;

struct State {
    std::array<int, kSteps> errors{};  // 0: the step does not fail
    // Fsync and Close get a bare descriptor, so this is how they tell the folder from a file; -1
    // means no folder is open.
    int folderFd = -1;
    bool wrote = false;
    std::array<int, kSteps> reached{};
};

State state;
std::unique_ptr<ScopedFileCalls> scoped;

// Counts the step; true when it is the one to fail (errno set).
bool Fails(Step step)
{
    ++state.reached[static_cast<size_t>(step)];
    const int error = state.errors[static_cast<size_t>(step)];
    if (error == 0) return false;
    errno = error;
    return true;
}

int Open(const char* path, int flags, mode_t mode)
{
    const Step step = (flags & O_CREAT) ? Step::CreateTemp : (flags & O_DIRECTORY) ? Step::OpenFolder : Step::OpenInPlace;
    if (Fails(step)) return -1;
    const int fd = SystemFileCalls().open(path, flags, mode);
    if (step == Step::OpenFolder) state.folderFd = fd;
    return fd;
}

// Rounding up keeps a one-byte request from becoming zero bytes: 1 gives 1, 5 gives 3, 5000 gives
// 1000.
ssize_t Write(int fd, const void* data, size_t size)
{
    // The first write is neither failed nor counted, so three attempts give Reached(Step::Write)
    // == 2.
    if (state.wrote && Fails(Step::Write)) return -1;
    state.wrote = true;
    // At most half of what is asked, so even a small content takes two writes.
    return SystemFileCalls().write(fd, data, std::min<size_t>((size + 1) / 2, 1000));
}

int Fsync(int fd)
{
    if (Fails(fd == state.folderFd ? Step::SyncFolder : Step::SyncFile)) return -1;
    return SystemFileCalls().fsync(fd);
}

int Close(int fd)
{
    const bool folder = fd == state.folderFd;
    // Forgotten at once, because the system may give the same number to the next file opened.
    if (folder) state.folderFd = -1;
    if (!folder && Fails(Step::Close)) {
        SystemFileCalls().close(fd);  // the descriptor is gone all the same, as close(2) leaves it
        // Set again because the real close may have changed errno.
        errno = state.errors[static_cast<size_t>(Step::Close)];
        return -1;
    }
    return SystemFileCalls().close(fd);
}

// Filled by position, so the order must match the members of FileCalls. The unlink, read and
// munmap entries have no step, which leaves clean-up after an injected failure unhindered.
const FileCalls kFaultyCalls = {
    Open,
    Write,
    Fsync,
    [](int fd, mode_t mode) { return Fails(Step::Fchmod) ? -1 : SystemFileCalls().fchmod(fd, mode); },
    [](int fd, uid_t uid, gid_t gid) { return Fails(Step::Fchown) ? -1 : SystemFileCalls().fchown(fd, uid, gid); },
    [](int fd, off_t length) { return Fails(Step::Reserve) ? -1 : SystemFileCalls().reserve(fd, length); },
    [](int fd, off_t length) { return Fails(Step::Truncate) ? -1 : SystemFileCalls().ftruncate(fd, length); },
    [](const char* from, const char* to) { return Fails(Step::Rename) ? -1 : SystemFileCalls().rename(from, to); },
    Close,
    [](const char* path) { return SystemFileCalls().unlink(path); },
    [](int fd, void* data, size_t size) { return SystemFileCalls().read(fd, data, size); },
    [](void* address, size_t length, int protection, int flags, int fd, off_t offset) {
        return Fails(Step::Map) ? MAP_FAILED : SystemFileCalls().mmap(address, length, protection, flags, fd, offset);
    },
    [](void* address, size_t length) { return SystemFileCalls().munmap(address, length); },
};

}  // namespace

const char* StepName(Step step)
{
    static const char* const kNames[kSteps] = {"none",    "create temp", "open in place", "open folder", "write",
                                               "fchmod",  "fchown",      "reserve",       "truncate",    "sync file",
                                               "sync folder", "close",   "rename",        "map"};
    return kNames[static_cast<size_t>(step)];
}

InjectedFault::InjectedFault(std::initializer_list<std::pair<Step, int>> failing)
{
    state = State{};
    // A step listed twice keeps the later error. None is skipped, which gives a fault that merely
    // counts.
    for (const auto& [step, error] : failing)
        if (step != Step::None) state.errors[static_cast<size_t>(step)] = error;
    scoped = std::make_unique<ScopedFileCalls>(kFaultyCalls);
}

InjectedFault::~InjectedFault()
{
    scoped.reset();
    state = State{};
}

int InjectedFault::Reached(Step step) const { return state.reached[static_cast<size_t>(step)]; }

}  // namespace faults
