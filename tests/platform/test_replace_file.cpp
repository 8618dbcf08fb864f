// Writing a whole file: the replacing road and its failures (each system call failing in turn), the
// in-place road of a folder that takes no new file, permissions, stale temporary files, long names
// and files that are no regular files.
#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/support_file_faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using faults::InjectedFault;
using faults::Step;

// GoogleTest builds a new fixture object for each test, so no test sees files left by another. The
// helpers look at the disk through plain streams, stat and a folder listing instead of the code
// under test, so a wrong result there cannot hide itself.
class ReplaceFileTest : public ::testing::Test {
protected:

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // Opening truncates an existing file but keeps its inode and mode, which the inode and
    // permission tests rely on. The temporary stream closes at the end of the statement, so the
    // bytes are in the file before the next line runs.
    static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // A file that cannot be opened reads as an empty string.
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists dot files as well, so a temporary file left behind shows up here. The names are sorted
    // because directory_iterator gives them in no fixed order.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static ino_t Inode(const std::string& path)
    {
        struct stat st {};
        // ASSERT_EQ needs a function returning void, so a failed stat is only recorded here and
        // the zeroed struct then yields 0.
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_ino;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
        return st.st_mode & 07777;
    }

    // Must stay declared before dir_, whose initializer reads it: members are initialized in order
    // of declaration.
    testsupport::TempDir temp_{"replace"};
    const fs::path dir_ = temp_.Path();
};

// Content long enough to take several writes.
std::string NewContent() { return std::string(5000, 'n') + "end"; }

TEST_F(ReplaceFileTest, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    const std::string target = PathOf("list.fdu");
    Put(target, "old content that is longer than nothing");
    const ino_t before = Inode(target);
    // Step::None makes no call fail; the object is here for its counters and so has to exist
    // before the write.
    InjectedFault none(Step::None, 0);
    const WriteResult r = WriteFileReplacing(target, NewContent());
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(Bytes(target), NewContent());
    // The old file still exists while the new one is being made, so the two cannot share an inode
    // number. A different number therefore proves that a new file took over the name.
    EXPECT_NE(Inode(target), before) << "replaced, not written over";
    EXPECT_EQ(Entries(), std::vector<std::string>{"list.fdu"});
    // The file and then its folder reach the disk.
    EXPECT_EQ(none.Reached(Step::SyncFile), 1);
    EXPECT_EQ(none.Reached(Step::SyncFolder), 1);
}

// Every failure on the replacing road leaves the old file as it was and no temporary file; it is
// reported as the file not being created (nothing written) or as a failed write.
TEST_F(ReplaceFileTest, EveryFailureOnTheReplacingRoadKeepsTheOldFile)
{
    struct Case {
        Step step;
        int error;
        WriteOutcome outcome;
    };
    // EACCES and EPERM are absent for CreateTemp because those two lead to the in-place road,
    // tested further down. EPERM from Rename is a plain failure: only a refused creation opens
    // that road.
    const Case cases[] = {
        {Step::CreateTemp, ENOSPC, WriteOutcome::CannotCreate},       // no inode left
        {Step::CreateTemp, EDQUOT, WriteOutcome::CannotCreate},
        {Step::CreateTemp, EMFILE, WriteOutcome::CannotCreate},
        {Step::CreateTemp, ENAMETOOLONG, WriteOutcome::CannotCreate},
        {Step::CreateTemp, EROFS, WriteOutcome::CannotCreate},
        {Step::Write, ENOSPC, WriteOutcome::WriteFailed},             // disk full part-way
        {Step::Write, EIO, WriteOutcome::WriteFailed},
        {Step::SyncFile, EIO, WriteOutcome::WriteFailed},             // a late error of a pulled stick
        {Step::Close, EIO, WriteOutcome::WriteFailed},
        {Step::Rename, EIO, WriteOutcome::WriteFailed},
        {Step::Rename, EPERM, WriteOutcome::WriteFailed},
    };
    const std::string target = PathOf("list.fdu");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(faults::StepName(c.step)) + ": " + std::strerror(c.error));
        // Written afresh for each case, so damage done by one case cannot carry over into the
        // next.
        Put(target, "the good old file");
        InjectedFault fault(c.step, c.error);
        const WriteResult r = WriteFileReplacing(target, NewContent());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.error, c.error);
        // Shows that the step was really attempted, so the reported error is the injected one and
        // not an earlier failure.
        EXPECT_GT(fault.Reached(c.step), 0);
        EXPECT_EQ(Bytes(target), "the good old file");
        EXPECT_EQ(Entries(), std::vector<std::string>{"list.fdu"});
        EXPECT_EQ(fault.Reached(Step::OpenInPlace), 0) << "never falls back to writing in place";
    }
}

TEST_F(ReplaceFileTest, ANewFileThatCannotBeWrittenIsNotLeftBehind)
{
    const std::string target = PathOf("new.fdu");
    InjectedFault fault(Step::Write, ENOSPC);
    EXPECT_EQ(WriteFileReplacing(target, NewContent()).outcome, WriteOutcome::WriteFailed);
    // There was no target before, so an empty folder rules out both a leftover temporary file and
    // a partly written target.
    EXPECT_TRUE(Entries().empty());
}

// Keeping the owner and permissions is best effort: a FAT stick refuses both.
TEST_F(ReplaceFileTest, PermissionsAreKeptWhereTheFileSystemAllows)
{
    const std::string target = PathOf("list.fdu");
    // Fixes the mask so that the result does not depend on the caller's environment: Put creates
    // the file as 0666 less 022, that is 0644, and the 0640 set below is then clearly the old
    // file's own mode. The mask belongs to the whole process and is put back after the loop.
    const mode_t mask = ::umask(022);
    // Step::None is the control run in which both calls go through. With Fchmod refused the mode
    // still has to come out as 0640, so it cannot depend on that call alone.
    for (Step step : {Step::None, Step::Fchmod, Step::Fchown}) {
        SCOPED_TRACE(faults::StepName(step));
        Put(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        InjectedFault fault(step, EPERM);
        const WriteResult r = WriteFileReplacing(target, NewContent());
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(Bytes(target), NewContent());
        EXPECT_EQ(Mode(target), 0640u) << "a private file stays private where chmod is refused";
    }
    ::umask(mask);
}

TEST_F(ReplaceFileTest, AFolderThatCannotBeSyncedIsReportedUnlessItCannotSyncAtAll)
{
    const std::string target = PathOf("list.fdu");
    Put(target, "old");
    {
        // The inner block ends this fault before the next one is set up. EIO is a real loss and
        // makes the whole write a failure.
        InjectedFault fault(Step::SyncFolder, EIO);
        EXPECT_EQ(WriteFileReplacing(target, NewContent()).outcome, WriteOutcome::WriteFailed);
    }
    // With these two errors the folder's file system offers no sync, which is no fault of the
    // write, so the result stays Ok.
    for (int error : {EINVAL, EROFS}) {
        InjectedFault fault(Step::SyncFolder, error);
        EXPECT_TRUE(WriteFileReplacing(target, "x").Ok()) << std::strerror(error);
    }
    // A folder may allow new files and yet not be readable, so failing to open it for the sync
    // does not fail the write either.
    InjectedFault fault(Step::OpenFolder, EACCES);
    EXPECT_TRUE(WriteFileReplacing(target, "y").Ok());
    EXPECT_EQ(Bytes(target), "y");
}

// ---- the in-place road: a folder that refuses new files

TEST_F(ReplaceFileTest, AFolderThatRefusesNewFilesGetsTheFileWrittenInPlace)
{
    const std::string target = PathOf("list.fdu");
    // These two errors say that the folder refuses new entries, while the file itself may still be
    // writable.
    for (int error : {EACCES, EPERM}) {
        SCOPED_TRACE(std::strerror(error));
        // The new content has 5003 bytes, so without the cut 3997 old bytes would stay behind it.
        Put(target, std::string(9000, 'o'));  // longer than the new content: cut to its length
        const ino_t before = Inode(target);
        InjectedFault fault(Step::CreateTemp, error);
        const WriteResult r = WriteFileReplacing(target, NewContent());
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(Bytes(target), NewContent());
        // The same inode proves that the existing file was written through, which also keeps its
        // hard links.
        EXPECT_EQ(Inode(target), before);
        // Space is reserved once before the writing, so that a full disk shows up while the old
        // bytes are still there.
        EXPECT_EQ(fault.Reached(Step::Reserve), 1);
        EXPECT_EQ(fault.Reached(Step::SyncFile), 1);
        EXPECT_EQ(Entries(), std::vector<std::string>{"list.fdu"});
    }
}

TEST_F(ReplaceFileTest, ARefusingFolderWithoutTheFileCannotCreateIt)
{
    InjectedFault fault(Step::CreateTemp, EACCES);
    const WriteResult r = WriteFileReplacing(PathOf("new.fdu"), NewContent());
    EXPECT_EQ(r.outcome, WriteOutcome::CannotCreate);
    // The in-place road needs an existing file; without one it is not even tried, and no empty
    // file appears.
    EXPECT_EQ(fault.Reached(Step::OpenInPlace), 0);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ReplaceFileTest, InPlaceOnlyAFailureAfterWritingHasBegunCanDamageTheFile)
{
    const std::string target = PathOf("list.fdu");
    struct Case {
        Step step;
        int error;
        WriteOutcome outcome;
        // True demands the old bytes unchanged. False makes no claim about them, since the content
        // after a broken write is not defined.
        bool oldKept;
    };
    // The order follows the road itself: a failure in opening or reserving comes before the first
    // byte, and one from Write onwards comes after it. EOPNOTSUPP from Reserve is the exception
    // that lets the write go on without a reservation.
    const Case cases[] = {
        {Step::OpenInPlace, EACCES, WriteOutcome::CannotCreate, true},
        {Step::Reserve, ENOSPC, WriteOutcome::WriteFailed, true},  // a full disk fails before a byte is written
        {Step::Reserve, EDQUOT, WriteOutcome::WriteFailed, true},
        {Step::Reserve, EOPNOTSUPP, WriteOutcome::Written, false},  // a file system that cannot reserve
        {Step::Write, EIO, WriteOutcome::WriteFailed, false},
        {Step::Truncate, EIO, WriteOutcome::WriteFailed, false},
        {Step::SyncFile, EIO, WriteOutcome::WriteFailed, false},
        {Step::Close, EIO, WriteOutcome::WriteFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(faults::StepName(c.step)) + ": " + std::strerror(c.error));
        Put(target, "the good old file");
        // Two faults at once: the first forces the in-place road, the second breaks one step on
        // it.
        InjectedFault fault({{Step::CreateTemp, EACCES}, {c.step, c.error}});
        const WriteResult r = WriteFileReplacing(target, NewContent());
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome != WriteOutcome::Written) {
            EXPECT_EQ(r.error, c.error);
        }
        if (c.oldKept) {
            // The old text has 17 bytes and the reservation is for 5003, so this also shows that a
            // refused reservation does not leave the file longer.
            EXPECT_EQ(Bytes(target), "the good old file");
        }
        if (c.outcome == WriteOutcome::Written) {
            EXPECT_EQ(Bytes(target), NewContent());
        }
        EXPECT_EQ(Entries(), std::vector<std::string>{"list.fdu"});
    }
}

TEST_F(ReplaceFileTest, StaleTemporaryFilesOfTheTargetAreRemovedByTheNextWrite)
{
    const std::string target = PathOf("list.fdu");
    Put(target, "old");
    // What killed writes left: of this target, of another one, and files that only look alike.
    const std::vector<std::string> others = {".other.fdu.tivano-77-1.tmp", ".list.fdu.tmp", "list.fdu.tivano-5-1.tmp",
                                             ".list.fdu.tivano-.tmp"};
    // Both have the full pattern: a dot, the target's name, the marker, two numbers joined by a
    // hyphen, and .tmp. The numbers differ, so any such pair counts as stale.
    for (const std::string& name : {std::string(".list.fdu.tivano-4242-1.tmp"), std::string(".list.fdu.tivano-1-99.tmp")})
        Put(PathOf(name), std::string(860, 'k'));
    for (const std::string& name : others) Put(PathOf(name), "keep");

    ASSERT_TRUE(WriteFileReplacing(target, NewContent()).Ok());
    std::vector<std::string> expected = others;
    expected.push_back("list.fdu");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);
    EXPECT_TRUE(IsTemporaryFileOf(".list.fdu.tivano-4242-1.tmp", "list.fdu"));
    // The whole target name has to match; "list" is only the beginning of "list.fdu".
    EXPECT_FALSE(IsTemporaryFileOf(".list.fdu.tivano-4242-1.tmp", "list"));
}

TEST_F(ReplaceFileTest, ALongNameStillGetsATemporaryFileBesideIt)
{
    // A dot, the marker and the numbers added to 254 bytes would pass the limit, so the temporary
    // name has to carry a shortened target name.
    const std::string name = std::string(250, 'l') + ".fdu";  // 254 bytes: the name limit is 255
    const std::string target = PathOf(name);
    Put(target, "old");
    // Built from the first 200 bytes of the name: the cleanup has to recognise the shortened form
    // too, or such leftovers would pile up beside long names.
    Put(PathOf("." + std::string(200, 'l') + ".tivano-9-9.tmp"), "stale");
    const WriteResult r = WriteFileReplacing(target, NewContent());
    EXPECT_TRUE(r.Ok()) << std::strerror(r.error);
    EXPECT_EQ(Bytes(target), NewContent());
    EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

TEST_F(ReplaceFileTest, FoldersAndReadOnlyFilesAreNotReplaced)
{
    fs::create_directory(PathOf("folder.fdu"));
    EXPECT_EQ(WriteFileReplacing(PathOf("folder.fdu"), "x").outcome, WriteOutcome::CannotCreate);
    EXPECT_TRUE(fs::is_directory(PathOf("folder.fdu")));
    // Parent folders are not created on the way.
    EXPECT_EQ(WriteFileReplacing(PathOf("missing/list.fdu"), "x").outcome, WriteOutcome::CannotCreate);
    if (::geteuid() != 0) {  // the superuser writes any file
        const std::string locked = PathOf("locked.fdu");
        Put(locked, "old");
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        // A rename needs write permission on the folder only and would succeed here, so the
        // refusal has to come from the file's own permissions.
        EXPECT_EQ(WriteFileReplacing(locked, "x").outcome, WriteOutcome::CannotCreate);
        EXPECT_EQ(Bytes(locked), "old");
    }
}

// A pipe is written, never replaced; one without a reader is refused at once instead of waiting.
TEST_F(ReplaceFileTest, APipeWithoutReaderIsRefusedWithoutWaiting)
{
    const std::string pipe = PathOf("pipe.fdu");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const WriteResult r = WriteFileReplacing(pipe, "x");
    EXPECT_EQ(r.outcome, WriteOutcome::CannotCreate);
    // ENXIO is what a non-blocking open for writing gives on a pipe without a reader; a blocking
    // open would hang the test here.
    EXPECT_EQ(r.error, ENXIO);
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A device is written through like a pipe; a rename would put a regular file in its place.
    EXPECT_TRUE(WriteFileReplacing("/dev/null", NewContent()).Ok());
}

}  // namespace
