#pragma once
// Failing system calls for the file writer: while an InjectedFault lives, the given steps of
// WriteFileReplacing (and the document writer's mapping of its staging memory) fail with their
// errno; every other call is the system's. A write takes at most
// half of what it is given (and 1000 bytes), so a failing write fails after part of the content is
// on disk.

#include <initializer_list>
#include <string>
#include <utility>

namespace faults {

enum class Step {
    None,
    CreateTemp,   // open with O_CREAT: the temporary file
    OpenInPlace,  // open of the target itself
    OpenFolder,   // open of the folder to sync it
    Write,        // the second and later writes
    Fchmod,
    Fchown,
    Reserve,
    Truncate,
    SyncFile,
    SyncFolder,
    Close,
    Rename,
    Map,          // mmap of the memory a save stages its sections in
};

const char* StepName(Step step);

class InjectedFault {
public:
    InjectedFault(Step step, int error) : InjectedFault({{step, error}}) {}
    explicit InjectedFault(std::initializer_list<std::pair<Step, int>> failing);
    ~InjectedFault();
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;

    // How often the step was reached (failing or not).
    int Reached(Step step) const;
};

}  // namespace faults
