// The .fdu container: the load road's checks and codes, the bounds a hostile file meets, the
// saved layout and length, the checksum, the save through a temporary file, and the worker
// threads of a load and a save.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "fdu/support_generator.h"
#include "platform/messages.h"
#include "platform/replace_file.h"
#include "support/sanitizer.h"

using testsupport::kAddressSanitizer;
using namespace fdutest;
namespace fs = std::filesystem;

namespace {

using Kind = RecordingMessages::Kind;

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// An LNB section of `count` records and a satellite section of one named record: two sections
// whose rows show which of them loaded.
RawBlock LnbSection(uint16_t count = 2) { return {FDU_SEC_LNBS, TablePayload(count, 28, Zeros(28u * count))}; }
// One 48-byte record behind the 16-byte table header, so `Satellites()` of 1 tells that this
// section loaded and 0 that it was skipped or never reached.
RawBlock SatSection()
{
    std::vector<uint8_t> record(48, 0);
    record[0] = 'S';
    record[36] = 255;
    return {FDU_SEC_SATELLITES, TablePayload(1, 48, record)};
}
// The tag is the caller's because three tags are read as transponders. The single 18-byte record
// is followed by two more zero bytes, which the count of 1 does not cover.
RawBlock TpSection(uint32_t tag)
{
    std::vector<uint8_t> record(18, 0);
    PutU16(record.data(), 11778);
    std::vector<uint8_t> payload = TablePayload(1, 18, record);
    payload.resize(payload.size() + 2, 0);
    return {tag, payload};
}
RawBlock VersionSection(const std::string& text = "FDU v1.3") { return {FDU_SEC_VERSION, VersionPayload(text)}; }
RawBlock HeaderExtSection(std::vector<uint8_t> payload) { return {FDU_SEC_HEADER_EXT, std::move(payload)}; }

// Bytes that rise by one, so a shifted, cut or stale copy differs from the expected one:
// `Counting(23)` is 1..23 and `Counting(40, 100)` is 100..139. The cast wraps past 255.
std::vector<uint8_t> Counting(size_t n, uint8_t from = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
    return v;
}

// `uncompress` takes the buffer's capacity in `n` and gives back the bytes produced, so the two
// checks together prove that the stream inflates to exactly `declared` bytes: a longer one fails
// with an error code, a shorter one leaves `n` smaller. They are EXPECTs because ASSERT cannot be
// used in a function that returns a value.
std::vector<uint8_t> Inflate(const uint8_t* data, size_t length, size_t declared)
{
    std::vector<uint8_t> out(declared);
    uLongf n = declared;
    EXPECT_EQ(uncompress(out.data(), &n, data, length), Z_OK);
    EXPECT_EQ(n, declared);
    return out;
}

// A thread starter that counts the threads it starts and refuses every start from `refuseFrom` on
// (never when negative), with the exception std::thread raises when the system has no thread.
struct Starter {
    int started = 0;
    int refuseFrom = -1;
    bool outOfMemory = false;

    // A refused start is not counted, so after a save or load that met a refusal `started` equals
    // `refuseFrom`: with `refuseFrom` 2 two threads run and the third call throws.
    std::function<std::thread(std::function<void()>)> Hook()
    {
        // The hook holds a pointer to this Starter, so it must not outlive it; the tests set
        // `StartThread` back to null before theirs goes out of scope. The counter is a plain int,
        // for one starting thread at a time.
        return [this](std::function<void()> work) {
            if (refuseFrom >= 0 && started >= refuseFrom) {
                if (outOfMemory) throw std::bad_alloc();
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++started;
            return std::thread(std::move(work));
        };
    }
};

// The blocks of a saved image, as its directory lists them.
struct SavedBlock {
    size_t slotOffset;  // in the directory payload
    uint32_t tag, length, declared, size;
    uint8_t packed;
    std::vector<uint8_t> payload;  // inflated
};

// Reads the first twelve slots, the number a save fills, and inflates every block without looking
// at `packed`. Nothing is bounds-checked, so `f` must be a complete saved image: an empty slot's
// offset of 0xFFFFFFFF would point far outside it.
std::vector<SavedBlock> SavedBlocks(const std::vector<uint8_t>& f)
{
    std::vector<SavedBlock> blocks;
    for (size_t s = 0; s < 12; ++s) {
        const uint8_t* slot = f.data() + RawImage::SlotOffset(s);
        SavedBlock b{};
        b.slotOffset = GetU32(slot + 4);
        b.size = GetU32(slot + 8);
        // Slot offsets count from the directory's payload at 1040, not from the start of the file:
        // the first block's 5896 means file offset 6936. The block's header takes 16 bytes and its
        // payload follows.
        const uint8_t* h = f.data() + RawImage::kDirPayload + b.slotOffset;
        b.tag = GetU32(h);
        b.length = GetU32(h + 4);
        // The word at +8 has two uses: in a packed block it is the inflated size, in a stored one
        // the checksum. Here it is read as a size because saved sections are packed.
        b.declared = GetU32(h + 8);
        b.packed = h[12];
        b.payload = Inflate(h + 16, b.length, b.declared);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// `guard` is declared after `messages` because it is built from it; members are destroyed in
// reverse order, so the handler goes before the recorder it refers to.
class Container : public ::testing::Test {
protected:
    TempDir dir;
    Codec codec;
    RecordingMessages messages;
    ScopedMessageHandler guard{messages};

    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "doc.fdu")
    {
        WriteFileBytes(dir.File(name), bytes);
        return dir.File(name);
    }
    // Tests that check what a refused load leaves behind call `codec.fdu.LoadFromFile` themselves,
    // after `LeaveARow`, instead of going through this.
    void Open(const std::vector<uint8_t>& bytes) { codec.Open(Write(bytes)); }
    int Lnbs() { return codec.dm.LnbTable.RecordCount(); }
    int Satellites() { return codec.dm.SatelliteTable.RecordCount(); }
    std::vector<std::string> Shown() { return messages.Texts(Kind::Message); }
    // A row standing for what the caller left in the tables.
    void LeaveARow()
    {
        // Emptying first makes the count exactly 1 whatever an earlier turn of a loop loaded.
        // Afterwards `Lnbs()` tells three outcomes apart: 1 means the tables were not touched, 0
        // that they were emptied, and 2 or 3 that the file's own section was read.
        codec.dm.EmptyTables();
        codec.dm.LnbTable.Append();
        codec.dm.LnbTable.Post();
    }
};

}  // namespace

// ---------------------------------------------------------------- codes, checksum

TEST(FduErrorText, EveryCodeHasItsText)
{
    // Codes 1, 3 and 4 lie inside the used range and 12 and 0xFFFFFFFF beyond it, so both a gap
    // and an index past the end must give "Unknown error". A save returns 5 when its staging
    // memory cannot be mapped and 8 when the document does not fit the image.
    const std::pair<uint32_t, const char*> texts[] = {
        {0, "OK"},           {1, "Unknown error"}, {2, "Canceled"},          {3, "Unknown error"},
        {4, "Unknown error"}, {5, "Insufficient memory"}, {6, "No file found"}, {7, "File crashed"},
        {8, "Creating file failed"}, {9, "Invalid FDU format"}, {10, "Bad checksum"},
        {11, "FDU Version not supported"}, {12, "Unknown error"}, {0xFFFFFFFF, "Unknown error"},
    };
    for (const auto& [code, text] : texts) EXPECT_EQ(CFdu::ErrorText(code), text) << code;
}

TEST(FduCrc32, IsCrc32Mpeg2)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // This is the published check value of CRC-32/MPEG-2 over the digits 1 to 9. The empty input
    // gives back the start value 0xFFFFFFFF, which also shows that no final inversion is applied.
    EXPECT_EQ(CalcCrc32(check, sizeof check), 0x0376E6E7u);
    EXPECT_EQ(CalcCrc32(check, 0), 0xFFFFFFFFu);

    // Against the polynomial worked bit by bit.
    std::mt19937 rng(7);
    std::vector<uint8_t> data(1000);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        // The byte enters at the top and bits leave to the left, without the reflection zlib's
        // crc32 uses. For the byte 0x31 the start value becomes 0xCEFFFFFF; its top bit is set, so
        // the first step gives 0x9DFFFFFE ^ 0x04C11DB7 = 0x993EE249.
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    EXPECT_EQ(CalcCrc32(data.data(), data.size()), crc);
}

// ---------------------------------------------------------------- reading the image

TEST_F(Container, AShortOrUnmarkedFileIsAnInvalidFormatAndLeavesTheTables)
{
    std::vector<uint8_t> unmarked = MakeImage({LnbSection()}).bytes;
    // The directory's tag lies little-endian at 1024..1027, so this is its top byte, which must be
    // 0xFD. Everything else in the file stays good, so the mark alone refuses it.
    unmarked[1027] = 0xFC;
    // One byte less than the 1024 leading bytes plus the 16-byte block header. The mark is put in
    // place so that only the length can be the reason for the refusal.
    std::vector<uint8_t> short1039(1039, 0);
    short1039[1027] = 0xFD;
    for (const auto& bytes : {short1039, unmarked, std::vector<uint8_t>{}}) {
        messages.Clear();
        LeaveARow();
        codec.fdu.FileName = "previous.fdu";
        codec.fdu.LoadFromFile(Write(bytes));
        EXPECT_EQ(Shown(), std::vector<std::string>{"Invalid FDU format"});
        EXPECT_EQ(Lnbs(), 1) << "the tables stay as the caller left them";
        EXPECT_EQ(codec.fdu.FileName, "previous.fdu");
        // The length of the refused file is recorded all the same, while the name and the tables
        // keep their earlier state.
        EXPECT_EQ(codec.fdu.ImageSize, bytes.size());
        EXPECT_FALSE(codec.fdu.LastImageRead);
    }
}

TEST_F(Container, AFileThatCannotBeOpenedRaises)
{
    // A folder exists but is no file to read, and raises with the same text as a missing path.
    // Both are exceptions rather than messages, hence the check below that nothing was shown.
    for (const std::string& path : {dir.File("missing.fdu"), dir.Path()}) {
        try {
            codec.fdu.LoadFromFile(path);
            ADD_FAILURE() << "no exception for " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
        }
    }
    EXPECT_TRUE(Shown().empty());
}

namespace {

// SIGALRM needs a real handler: its default action would end the process, and an ignored signal
// would not interrupt the blocked call.
void NoAction(int) {}

// Interrupts a call that blocks for longer than a few seconds, so that a blocking open fails
// with EINTR instead of hanging the test.
class BlockingGuard {
public:
    BlockingGuard()
    {
        struct sigaction sa {};
        sa.sa_handler = NoAction;  // no SA_RESTART: the blocked call returns
        ::sigaction(SIGALRM, &sa, &previous_);
        ::alarm(5);
    }
    // The alarm is cancelled before the old handler comes back. In the other order a late SIGALRM
    // could meet the default action and end the whole test program.
    ~BlockingGuard()
    {
        ::alarm(0);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }
    // A copy would cancel the alarm and restore the handler a second time, while the first guard
    // still relies on them.
    BlockingGuard(const BlockingGuard&) = delete;
    BlockingGuard& operator=(const BlockingGuard&) = delete;

private:
    struct sigaction previous_ {};
};

}  // namespace

TEST_F(Container, AFileThatIsNoRegularFileIsAnInvalidFormatAndIsNotOpened)
{
    // Opening a pipe for reading waits until someone opens it for writing, which nobody does here;
    // a load that opened it would hang until the guard's alarm.
    const std::string fifo = dir.File("pipe.fdu");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, dir.File("link-to-pipe.fdu"));
    const std::string socketPath = dir.File("socket.fdu");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than `sun_path`: the address was zeroed, so at least one
    // NUL then remains after the copied characters. A very long temporary folder stops the test
    // here instead of overrunning the field.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A pipe without a writer, a link to it, a socket, devices that never end or are empty.
    for (const std::string& path : {fifo, dir.File("link-to-pipe.fdu"), socketPath, std::string("/dev/zero"),
                                    std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        messages.Clear();
        LeaveARow();
        codec.fdu.FileName = "previous.fdu";
        // A value no case produces, so the 0 expected below shows that the load wrote it. These
        // paths have no length to record, unlike a regular file that is too short.
        codec.fdu.ImageSize = 1234;
        {
            // The guard lives only for the load, so the alarm cannot interrupt the checks after
            // it.
            BlockingGuard guard;
            EXPECT_NO_THROW(codec.fdu.LoadFromFile(path));
        }
        EXPECT_EQ(Shown(), std::vector<std::string>{"Invalid FDU format"});
        EXPECT_EQ(Lnbs(), 1) << "the tables stay as the caller left them";
        EXPECT_EQ(codec.fdu.FileName, "previous.fdu");
        EXPECT_EQ(codec.fdu.ImageSize, 0u);
        EXPECT_FALSE(codec.fdu.LastImageRead);
    }
    ::close(sock);
}

TEST_F(Container, AFileAbove64MiBIsAnInvalidFormat)
{
    constexpr size_t k64MiB = 64u << 20;
    // A good document, made as long as the case asks by a hole of zeros after it.
    const std::vector<uint8_t> good = MakeImage({LnbSection(3)}).bytes;
    // The limit is inclusive: 67,108,864 bytes load and one more is refused. Both files hold the
    // same good document, so the length alone decides.
    for (const auto& [size, loads] : {std::pair{k64MiB, true}, {k64MiB + 1, false}}) {
        SCOPED_TRACE(size);
        messages.Clear();
        LeaveARow();
        codec.fdu.FileName = "previous.fdu";
        const std::string path = Write(good, "big.fdu");
        fs::resize_file(path, size);
        // Only the accepted case goes through `codec.Open`; the refused one needs the row from
        // `LeaveARow` to be still there afterwards.
        if (loads) codec.Open(path);
        else codec.fdu.LoadFromFile(path);
        EXPECT_EQ(codec.fdu.ImageSize, size);
        EXPECT_EQ(codec.fdu.LastImageRead, loads);
        EXPECT_EQ(Lnbs(), loads ? 3 : 1);
        EXPECT_EQ(codec.fdu.FileName, loads ? path : "previous.fdu");
        EXPECT_EQ(Shown(), loads ? std::vector<std::string>{} : std::vector<std::string>{"Invalid FDU format"});
    }

    // The in-memory door refuses the same length.
    messages.Clear();
    std::vector<uint8_t> big = good;
    // Unlike the file with its hole, this vector really holds 64 MiB + 1 bytes in memory; it is
    // moved into the load below so that it is not held twice.
    big.resize(k64MiB + 1, 0);
    codec.fdu.LoadFromImage(std::move(big), "memory.fdu");
    EXPECT_EQ(Shown(), std::vector<std::string>{"Invalid FDU format"});
    EXPECT_EQ(codec.fdu.ImageSize, k64MiB + 1);
}

namespace {

// The codec's system calls with faults: the open fails with `openError` when it is not 0; the
// reads follow `reads` (pass on at most that many bytes, 0 for an end of file, -errno for a
// failure), and then the system's; the save's staging memory is not mapped while `mapError` is
// not 0.
struct ReadFaults {
    // The lambdas in `Calls` capture nothing and work on these statics, so the state outlives a
    // test's scope. Whoever sets a fault has to clear it again, and `next` has to go back to 0
    // whenever `reads` gets a new script.
    static inline int openError = 0;
    static inline std::vector<long> reads;
    static inline size_t next = 0;
    static inline int mapError = 0;

    static FileCalls Calls()
    {
        FileCalls calls = SystemFileCalls();
        calls.open = [](const char* path, int flags, mode_t mode) {
            if (openError == 0) return SystemFileCalls().open(path, flags, mode);
            errno = openError;
            return -1;
        };
        calls.read = [](int fd, void* data, size_t size) -> ssize_t {
            // Once the script is used up the real read takes over. With {100, -EIO} the first call
            // passes on at most 100 bytes, the second returns -1 with errno EIO, and any later one
            // would read normally.
            if (next >= reads.size()) return SystemFileCalls().read(fd, data, size);
            const long step = reads[next++];
            // Steps hold negated errno values, so -EIO sets errno to EIO and returns -1. A step of
            // 0 returns 0, which for `read` is the end of the file and no error.
            if (step <= 0) {
                errno = static_cast<int>(-step);
                return step == 0 ? 0 : -1;
            }
            // Fewer bytes than asked for is a legal result of `read`, so the loader has to go on
            // from where it stopped and must not take a short read for the end.
            return SystemFileCalls().read(fd, data, std::min<size_t>(size, static_cast<size_t>(step)));
        };
        calls.mmap = [](void* address, size_t length, int protection, int flags, int fd, off_t offset) {
            if (mapError == 0) return SystemFileCalls().mmap(address, length, protection, flags, fd, offset);
            errno = mapError;
            // `mmap` reports failure with MAP_FAILED, which is not a null pointer; a null here
            // would look like a successful mapping.
            return MAP_FAILED;
        };
        return calls;
    }
};

}  // namespace

TEST_F(Container, FailingSystemCallsOfTheReadAreReportedAndLeaveTheTables)
{
    const std::vector<uint8_t> good = MakeImage({LnbSection(3)}).bytes;
    const std::string path = Write(good);
    // `raised` is the text of the expected exception, empty for none, and `shown` the expected
    // messages. A refused open raises and shows nothing; a failing read shows "File crashed" and
    // raises nothing.
    const struct {
        const char* what;
        int openError;
        std::vector<long> reads;
        std::string raised;
        std::vector<std::string> shown;
        bool loads;
    } cases[] = {
        {"open refused (EACCES)", EACCES, {}, "Cannot open file " + path, {}, false},
        {"open refused (EPERM)", EPERM, {}, "Cannot open file " + path, {}, false},
        {"the first read fails (EIO)", 0, {-EIO}, "", {"File crashed"}, false},
        {"a read fails part-way (EIO)", 0, {100, -EIO}, "", {"File crashed"}, false},
        {"the file ends early", 0, {100, 0}, "", {"File crashed"}, false},
        {"an interrupted read goes on", 0, {-EINTR, 100}, "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        LeaveARow();
        codec.fdu.FileName = "previous.fdu";
        codec.fdu.ImageSize = 1234;
        ReadFaults::openError = c.openError;
        ReadFaults::reads = c.reads;
        ReadFaults::next = 0;
        const FileCalls calls = ReadFaults::Calls();
        std::string raised;
        {
            // The faulty calls are in force only inside this block, so the checks below run on the
            // system's own calls again.
            ScopedFileCalls scoped(calls);
            try {
                if (c.loads) codec.Open(path);
                else codec.fdu.LoadFromFile(path);
            } catch (const std::runtime_error& e) {
                raised = e.what();
            }
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(Lnbs(), c.loads ? 3 : 1) << "a failed read leaves the tables as the caller left them";
        EXPECT_EQ(codec.fdu.FileName, c.loads ? path : "previous.fdu");
        // A refused open raises before any length is known and leaves the 1234. A read that fails
        // comes after the length was taken, so `ImageSize` already holds the file's size.
        EXPECT_EQ(codec.fdu.ImageSize, c.openError ? 1234u : good.size());
        EXPECT_EQ(codec.fdu.LastLoadGood(), c.loads);
    }
}

TEST_F(Container, AnImageBufferThatCannotBeHadIsInsufficientMemoryAndLeavesTheTables)
{
    // A good document made 48 MiB long by a hole of zeros after it, read while the process may
    // take no more than 16 MiB of address space beyond what it holds.
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
    const std::string path = Write(MakeImage({LnbSection(3)}).bytes, "big.fdu");
    fs::resize_file(path, 48u << 20);
    LeaveARow();
    codec.fdu.FileName = "previous.fdu";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    rlimit small = limit;
    // Only the soft limit is lowered, to what the process holds now plus 16 MiB, so the 48 MiB
    // buffer cannot be had. The hard limit stays, which lets an unprivileged process raise the
    // soft one again afterwards.
    small.rlim_cur = StatusKb("VmSize") * 1024 + (16u << 20);
    // Guards the premise: under an already tighter limit the new one would be no reduction, and
    // putting the old one back would not give the memory for the second load.
    ASSERT_LT(small.rlim_cur, limit.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &small), 0);
    std::string raised;
    try {
        codec.fdu.LoadFromFile(path);
    } catch (const std::exception& e) {
        raised = e.what();
    }
    ::setrlimit(RLIMIT_AS, &limit);

    EXPECT_EQ(raised, "");
    EXPECT_EQ(Shown(), std::vector<std::string>{"Insufficient memory"});
    EXPECT_EQ(Lnbs(), 1) << "the tables stay as the caller left them";
    EXPECT_EQ(codec.fdu.FileName, "previous.fdu");
    EXPECT_EQ(codec.fdu.ImageSize, 48u << 20);
    EXPECT_FALSE(codec.fdu.LastImageRead);

    // With the memory there, the same file loads.
    messages.Clear();
    codec.Open(path);
    EXPECT_EQ(Lnbs(), 3);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(Container, AGoodImageLoadsAndNamesTheFile)
{
    const RawImage image = MakeImage({VersionSection(), LnbSection(3), SatSection()});
    const std::string path = Write(image.bytes);
    codec.Open(path);
    EXPECT_EQ(Lnbs(), 3);
    EXPECT_EQ(Satellites(), 1);
    EXPECT_EQ(codec.fdu.FileName, path);
    EXPECT_EQ(codec.fdu.VersionText, "FDU v1.3");
    EXPECT_EQ(codec.fdu.ImageSize, image.bytes.size());
    EXPECT_TRUE(codec.fdu.LastLoadGood());
    EXPECT_TRUE(Shown().empty());
}

TEST_F(Container, TheInMemoryDoorIsTheSameRoad)
{
    const RawImage image = MakeImage({VersionSection("FDU v1.0"), LnbSection(3), SatSection()});
    codec.Open(Write(image.bytes));
    const auto fromFile = DumpDocument(codec.dm);
    const auto fileMessages = Shown();

    messages.Clear();
    // The tables and the container's state are cleared between the two loads; otherwise rows left
    // by the first could pass for the result of the second.
    codec.dm.EmptyTables();
    codec.fdu.Reset();
    codec.fdu.LoadFromImage(image.bytes, "memory.fdu");
    EXPECT_EQ(DumpDocument(codec.dm), fromFile);
    EXPECT_EQ(Shown(), fileMessages);
    EXPECT_EQ(codec.fdu.FileName, "memory.fdu");
}

// These files have the length and the mark, so they pass the format check and the load has begun:
// the tables are emptied and the name taken before the directory block itself fails. That is the
// difference from an invalid format, which shows a message and leaves both alone.
TEST_F(Container, AFailingTopBlockEmptiesTheTablesWithoutAMessage)
{
    RawImage wrongCrc = MakeImage({LnbSection()});
    // The checksum word of the directory. A 0 there means none is given, as in a saved file, so a
    // value other than 0 is needed to have it compared.
    PutU32(wrongCrc.bytes.data() + 1032, 0x12345678);
    RawImage lengthZero = MakeImage({LnbSection()});
    PutU32(lengthZero.bytes.data() + 1028, 0);
    RawImage pastTheEnd = MakeImage({LnbSection()});
    // The payload starts at 1040, so a length equal to the whole file's ends 1040 bytes past the
    // last byte.
    PutU32(pastTheEnd.bytes.data() + 1028, static_cast<uint32_t>(pastTheEnd.bytes.size()));
    RawImage packed2 = MakeImage({LnbSection()});
    packed2.bytes[1036] = 2;
    // Exactly 1040 bytes, the shortest file that passes the length check; its directory has a good
    // tag and a length of 0. One byte less is the 1039 case, which is refused as a format.
    std::vector<uint8_t> headerOnly(1040, 0);
    PutU32(headerOnly.data() + 1024, FDU_SEC_DIRECTORY);

    for (const auto& bytes : {wrongCrc.bytes, lengthZero.bytes, pastTheEnd.bytes, packed2.bytes, headerOnly}) {
        LeaveARow();
        codec.fdu.LoadFromFile(Write(bytes, "new.fdu"));
        EXPECT_EQ(Lnbs(), 0);
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(codec.fdu.FileName, dir.File("new.fdu")) << "the file name already names the new file";
        EXPECT_TRUE(codec.fdu.LastImageRead);
        EXPECT_FALSE(codec.fdu.LastTopBlockValid);
    }
}

TEST_F(Container, ATopBlockWithTheRightChecksumLoads)
{
    RawImage image = MakeImage({LnbSection()});
    const uint32_t length = GetU32(image.bytes.data() + 1028);
    // The checksum covers the payload only, `length` bytes from 1040 on. The 16 header bytes stay
    // out of it, so storing the value in the header does not change it.
    PutU32(image.bytes.data() + 1032, CalcCrc32(image.bytes.data() + 1040, length));
    Open(image.bytes);
    EXPECT_EQ(Lnbs(), 2);
}

TEST_F(Container, AFailingSectionIsSkippedAndTheOthersLoad)
{
    // `change` alters the block before the image is built and may be null; `patch` then spoils the
    // finished file, where `at` is the offset of the block's header: tag at +0, length at +4,
    // checksum or declared size at +8, packed byte at +12.
    struct Case {
        const char* what;
        std::function<void(RawBlock&)> change;
        std::function<void(std::vector<uint8_t>&, size_t)> patch;
    };
    const Case cases[] = {
        {"wrong checksum", [](RawBlock& b) { b.checksum = true; },
         [](std::vector<uint8_t>& f, size_t at) { f[at + 8] ^= 1; }},
        {"length 0", nullptr, [](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at + 4, 0); }},
        {"tag without 0xFD", nullptr, [](std::vector<uint8_t>& f, size_t at) { f[at + 3] = 0xFC; }},
        {"packed byte 2", nullptr, [](std::vector<uint8_t>& f, size_t at) { f[at + 12] = 2; }},
        {"tag without reader", nullptr, [](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at, 0xFD030600); }},
        {"packed, declaring 0", [](RawBlock& b) { b.packed = 1; },
         [](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at + 8, 0); }},
        {"a directory inside the directory", nullptr,
         [](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at, FDU_SEC_DIRECTORY); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawBlock lnbs = LnbSection();
        if (c.change) c.change(lnbs);
        RawImage image = MakeImage({lnbs, SatSection()});
        c.patch(image.bytes, image.blockOffsets[0]);
        Open(image.bytes);
        EXPECT_EQ(Lnbs(), 0);
        // The satellite section stands in the slot after the spoilt one, so it shows that the walk
        // went on. The directory stays valid, because a failing section counts against itself
        // only.
        EXPECT_EQ(Satellites(), 1);
        EXPECT_TRUE(Shown().empty());
        EXPECT_TRUE(codec.fdu.LastTopBlockValid);
    }
}

TEST_F(Container, StoredSectionsWithTheirChecksumAndPackedSectionsLoad)
{
    RawBlock checked = LnbSection(4);
    checked.checksum = true;
    RawBlock packed = SatSection();
    packed.packed = 1;
    Open(MakeImage({checked, packed}).bytes);
    EXPECT_EQ(Lnbs(), 4);
    EXPECT_EQ(Satellites(), 1);
}

TEST_F(Container, EmptySlotsAreSkippedAndLaterSlotsWalked)
{
    RawImage image = MakeImage({SatSection(), LnbSection()});
    // An offset of 0xFFFFFFFF makes a slot empty by itself: the tag and size in slot 0 stay as
    // they were, and the satellite block they describe is still in the file. The walk has to skip
    // the slot, not stop at it.
    PutU32(image.bytes.data() + RawImage::SlotOffset(0) + 4, 0xFFFFFFFF);
    Open(image.bytes);
    EXPECT_EQ(Satellites(), 0);
    EXPECT_EQ(Lnbs(), 2);
}

TEST_F(Container, TransponderSectionsOfEveryTagAreReadAndWrittenUnderTheFirst)
{
    for (uint32_t tag : {FDU_SEC_TRANSPONDERS, FDU_SEC_TRANSPONDERS_1, FDU_SEC_TRANSPONDERS_2}) {
        Open(MakeImage({SatSection(), TpSection(tag)}).bytes);
        EXPECT_EQ(codec.dm.TrTable.RecordCount(), 1) << std::hex << tag;
        ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
        // Index 4 is the transponders' place in the order of saving. The tag written there is the
        // first of the three, whichever the rows were read from.
        EXPECT_EQ(SavedBlocks(ReadFileBytes(dir.File("out.fdu")))[4].tag, FDU_SEC_TRANSPONDERS);
    }
}

// ---------------------------------------------------------------- version, header extension, opaque

TEST_F(Container, AnotherVersionIsReportedOnceAndTheRestLoads)
{
    Open(MakeImage({VersionSection("FDU v1.4"), LnbSection(), SatSection()}).bytes);
    // The message does not make the load fail: the text is taken over, the sections after it are
    // read and `LastLoadGood` still holds.
    EXPECT_EQ(Shown(), std::vector<std::string>{"FDU Version not supported"});
    EXPECT_EQ(codec.fdu.VersionText, "FDU v1.4");
    EXPECT_STREQ(codec.fdu.VersionBuf.data(), "FDU v1.4");
    EXPECT_EQ(Lnbs(), 2);
    EXPECT_EQ(Satellites(), 1);
    EXPECT_TRUE(codec.fdu.LastLoadGood());
}

TEST_F(Container, AFileWithoutVersionKeepsThePreviousText)
{
    Open(MakeImage({VersionSection("FDU v1.2")}).bytes);
    messages.Clear();
    Open(MakeImage({LnbSection()}).bytes);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(codec.fdu.VersionText, "FDU v1.2");
}

TEST_F(Container, AVersionTextWithoutNulRunsToThePayloadsEndCutTo127)
{
    const std::string v = "FDU v1.3";
    // Eight characters and no NUL behind them, so the end of the payload has to end the text.
    Open(MakeImage({{FDU_SEC_VERSION, std::vector<uint8_t>(v.begin(), v.end())}}).bytes);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(codec.fdu.VersionText, "FDU v1.3");

    Open(MakeImage({{FDU_SEC_VERSION, std::vector<uint8_t>(200, 'v')}}).bytes);
    EXPECT_EQ(Shown(), std::vector<std::string>{"FDU Version not supported"});
    // 200 characters are cut to 127, which leaves index 127 of the buffer for the closing NUL.
    EXPECT_EQ(codec.fdu.VersionText, std::string(127, 'v'));
    EXPECT_EQ(codec.fdu.VersionBuf[127], '\0');
}

TEST_F(Container, TheHeaderExtensionIsKeptWholeAndWrittenBack)
{
    Open(MakeImage({HeaderExtSection(Counting(23))}).bytes);
    EXPECT_EQ(std::vector<uint8_t>(HeaderExt.begin(), HeaderExt.end()), Counting(23));
    ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
    const auto blocks = SavedBlocks(ReadFileBytes(dir.File("out.fdu")));
    EXPECT_EQ(blocks[1].tag, FDU_SEC_HEADER_EXT);
    EXPECT_EQ(blocks[1].payload, Counting(23));

    // Longer payloads give their first 23 bytes; a shorter one is refused.
    Open(MakeImage({HeaderExtSection(Counting(40, 100))}).bytes);
    EXPECT_EQ(std::vector<uint8_t>(HeaderExt.begin(), HeaderExt.end()), Counting(23, 100));
    Open(MakeImage({HeaderExtSection(Counting(22))}).bytes);
    // 22 bytes are one too few, so the section is refused. The result is zeros and not the
    // 100..122 of the load before, because every load starts with a cleared header extension.
    EXPECT_EQ(std::vector<uint8_t>(HeaderExt.begin(), HeaderExt.end()), Zeros(23));
}

// Nothing of this section is kept that a test could look at, so `ParseBlock` is asked directly.
// Its second argument is the room from the block's header on: 16 + 1596 = 1612 for the full
// payload.
TEST_F(Container, TheOpaqueSectionIsCheckedAndNotKept)
{
    std::vector<uint8_t> payload(1596, 0xAB);
    PutU16(payload.data(), 1836);
    RawImage image = MakeImage({{FDU_SEC_OPAQUE, payload}});
    const uint8_t* block = image.bytes.data() + image.blockOffsets[0];
    EXPECT_TRUE(codec.fdu.ParseBlock(block, image.bytes.size() - image.blockOffsets[0], false));

    PutU16(payload.data(), 1837);
    image = MakeImage({{FDU_SEC_OPAQUE, payload}});
    EXPECT_FALSE(codec.fdu.ParseBlock(image.bytes.data() + image.blockOffsets[0], 1612, false));

    payload.resize(1595);
    // The leading value is made good again, so that the payload of 1595 bytes, one short, is the
    // only thing left to refuse.
    PutU16(payload.data(), 1836);
    image = MakeImage({{FDU_SEC_OPAQUE, payload}});
    EXPECT_FALSE(codec.fdu.ParseBlock(image.bytes.data() + image.blockOffsets[0], 1611, false));
}

// ---------------------------------------------------------------- bounds of a hostile file

TEST_F(Container, AUsedSlotCountAbove64WalksTheSixtyFourSlots)
{
    RawImage image = MakeImage({LnbSection()});
    // The LNB section moves to the last slot; the count claims every slot a u16 can.
    uint8_t* slot0 = image.bytes.data() + RawImage::SlotOffset(0);
    // Slot 0 moves to slot 63 and leaves an empty slot behind, so the LNBs load only if the walk
    // gets to the very last slot. A count of 0xFFFF taken at its word would go on far past the
    // directory's 64.
    std::copy(slot0, slot0 + 92, image.bytes.data() + RawImage::SlotOffset(63));
    std::fill(slot0, slot0 + 92, 0xFF);
    PutU16(image.bytes.data() + 1040, 0xFFFF);
    Open(image.bytes);
    EXPECT_EQ(Lnbs(), 2);
    EXPECT_TRUE(codec.fdu.LastTopBlockValid);

    // What would be a 65th slot, just past the 64, names a good section: it is not read.
    std::vector<uint8_t> payload(5896, 0xFF);
    PutU16(payload.data(), 65);
    std::fill(payload.begin() + 2, payload.begin() + 8, 0);
    const std::vector<uint8_t> lnbs = LnbSection().Bytes();
    std::vector<uint8_t> slot65(92, 0xFF);
    PutU32(slot65.data(), FDU_SEC_LNBS);
    PutU32(slot65.data() + 4, 5896 + 92);
    PutU32(slot65.data() + 8, static_cast<uint32_t>(lnbs.size()));
    payload.insert(payload.end(), slot65.begin(), slot65.end());
    payload.insert(payload.end(), lnbs.begin(), lnbs.end());
    std::vector<uint8_t> file(1024, 0);
    const std::vector<uint8_t> top = RawBlock{FDU_SEC_DIRECTORY, payload}.Bytes();
    file.insert(file.end(), top.begin(), top.end());
    Open(file);
    EXPECT_EQ(Lnbs(), 0);
    EXPECT_TRUE(codec.fdu.LastTopBlockValid);
}

TEST_F(Container, BlocksOutsideTheImageOrTheirDirectoryAreInvalid)
{
    // The directory's length is taken from an image of the same two sections, so it is right for
    // each image built in the loop below.
    const uint32_t dirLength = GetU32(MakeImage({LnbSection(), SatSection()}).bytes.data() + 1028);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, size_t)> patch;
    };
    // The values near 4 GiB test the arithmetic as well as the bound: 0xFFFFFFF0 plus the 16
    // header bytes is 2^32, which would wrap to 0 in 32 bits and look like a block inside the
    // image.
    const Case cases[] = {
        {"offset past the directory",
         [&](std::vector<uint8_t>& f, size_t) { PutU32(f.data() + RawImage::SlotOffset(0) + 4, dirLength + 64); }},
        {"offset far past the image",
         [](std::vector<uint8_t>& f, size_t) { PutU32(f.data() + RawImage::SlotOffset(0) + 4, 0xFFFFFFF0); }},
        {"header across the directory's end",
         [&](std::vector<uint8_t>& f, size_t) { PutU32(f.data() + RawImage::SlotOffset(0) + 4, dirLength - 8); }},
        {"payload past the directory's end",
         [](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at + 4, 0x10000); }},
        {"payload past the image", [](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at + 4, 0xFFFFFFF0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawImage image = MakeImage({LnbSection(), SatSection()});
        // With 0x20000 bytes behind the directory, a payload of 0x10000 still ends inside the
        // file. Such a block is refused only if blocks are held to their directory and not merely
        // to the image.
        image.bytes.resize(image.bytes.size() + 0x20000, 0);  // bytes beyond the directory, inside the file
        c.patch(image.bytes, image.blockOffsets[0]);
        Open(image.bytes);
        EXPECT_EQ(Lnbs(), 0);
        EXPECT_EQ(Satellites(), 1);
    }
}

TEST_F(Container, ADirectoryListedInsideADirectoryIsNotWalked)
{
    const RawImage inner = MakeImage({LnbSection()});
    // The inner directory's block as a section of the outer one.
    const uint8_t* innerDir = inner.bytes.data() + 1024;
    // The nested block is a complete, good directory with an LNB section of its own. If it were
    // walked, `Lnbs()` would be 2.
    RawBlock nested{FDU_SEC_DIRECTORY, std::vector<uint8_t>(innerDir + 16, inner.bytes.data() + inner.bytes.size())};
    Open(MakeImage({nested, SatSection()}).bytes);
    EXPECT_EQ(Lnbs(), 0);
    EXPECT_EQ(Satellites(), 1);
}

TEST_F(Container, APackedTopDirectoryIsWalked)
{
    RawImage plain = MakeImage({LnbSection(), SatSection()});
    // The whole directory payload, sections included, becomes one packed stream. The slots'
    // offsets stay as they are, so they have to be applied to the inflated bytes and not to the
    // file.
    const std::vector<uint8_t> payload(plain.bytes.begin() + 1040, plain.bytes.end());
    RawBlock top{FDU_SEC_DIRECTORY, payload, 1};
    std::vector<uint8_t> file(1024, 0);
    const std::vector<uint8_t> block = top.Bytes();
    file.insert(file.end(), block.begin(), block.end());
    Open(file);
    EXPECT_EQ(Lnbs(), 2);
    EXPECT_EQ(Satellites(), 1);
}

TEST_F(Container, InflatingShortIsInvalidAndInflatingLongKeepsTheDeclaredBytes)
{
    RawBlock shortLnbs = LnbSection();
    shortLnbs.packed = 1;
    // One byte more than the stream yields. The section is then incomplete and skipped without an
    // exception, as the stream itself is sound.
    shortLnbs.declared = static_cast<uint32_t>(shortLnbs.payload.size() + 1);
    RawBlock hugeDeclared = SatSection();
    hugeDeclared.packed = 1;
    hugeDeclared.declared = 0xFFFFFFF0;
    Open(MakeImage({shortLnbs, hugeDeclared}).bytes);
    EXPECT_EQ(Lnbs(), 0);
    EXPECT_EQ(Satellites(), 0);

    // 56 LNB bytes declared as one record: the section reads the first 16 + 28.
    RawBlock longLnbs = LnbSection(1);
    // The payload grows from 44 to 72 bytes while the table still counts one record. Only the
    // declared 44 are kept, so the surplus 0x55 bytes must not disturb the reading.
    longLnbs.payload.resize(16 + 56, 0x55);
    longLnbs.packed = 1;
    longLnbs.declared = 16 + 28;
    RawBlock longExt = HeaderExtSection(Counting(60));
    longExt.packed = 1;
    longExt.declared = 23;
    Open(MakeImage({longLnbs, longExt}).bytes);
    EXPECT_EQ(Lnbs(), 1);
    EXPECT_EQ(std::vector<uint8_t>(HeaderExt.begin(), HeaderExt.end()), Counting(23));
}

TEST_F(Container, AStreamThatDoesNotInflateRaisesAndKeepsTheRowsReadBefore)
{
    // Each patch spoils the packed satellite section's stream (at + 16 .. + Length) or its header.
    using Patch = std::function<void(std::vector<uint8_t>&, size_t)>;
    auto length = [](std::vector<uint8_t>& f, size_t at) { return GetU32(f.data() + at + 4); };
    // A zlib stream is a 2-byte header, the deflate data and a 4-byte check. Cutting 4 bytes
    // therefore takes exactly the check, and cutting 6 also takes the last two bytes of data.
    const std::pair<const char*, Patch> cases[] = {
        {"not a zlib header", [](std::vector<uint8_t>& f, size_t at) { f[at + 16] ^= 0xFF; }},
        {"cut short", [&](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at + 4, length(f, at) - 6); }},
        {"all data but no check", [&](std::vector<uint8_t>& f, size_t at) { PutU32(f.data() + at + 4, length(f, at) - 4); }},
        {"a wrong check", [&](std::vector<uint8_t>& f, size_t at) { f[at + 16 + length(f, at) - 1] ^= 1; }},
        {"a wrong check past the declared bytes",
         [&](std::vector<uint8_t>& f, size_t at) {
             // Only 20 bytes are wanted, but the stream is followed to its end and its check
             // compared, so a wrong last byte still raises.
             PutU32(f.data() + at + 8, 20);
             f[at + 16 + length(f, at) - 1] ^= 1;
         }},
        {"declaring 0", [](std::vector<uint8_t>& f, size_t at) {
             // Declaring 0 does not spare the stream its inflation: a sound one is merely skipped,
             // as in the test of failing sections, while a broken one raises.
             PutU32(f.data() + at + 8, 0);
             f[at + 16] ^= 0xFF;
         }},
        {"declaring 0, cut short", [&](std::vector<uint8_t>& f, size_t at) {
             PutU32(f.data() + at + 8, 0);
             PutU32(f.data() + at + 4, length(f, at) - 4);
         }},
    };
    RawBlock packed = SatSection();
    packed.packed = 1;
    for (const auto& [what, patch] : cases) {
        SCOPED_TRACE(what);
        // The broken section stands between two good ones. The LNB rows read before it stay, and
        // the good satellite section after it is never reached, which is why `Satellites()` is 0:
        // the exception ends the walk.
        RawImage image = MakeImage({LnbSection(), packed, SatSection()});
        patch(image.bytes, image.blockOffsets[1]);
        try {
            Open(image.bytes);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "error");
        }
        EXPECT_EQ(Lnbs(), 2);
        EXPECT_EQ(Satellites(), 0);
        EXPECT_FALSE(codec.fdu.LastTopBlockValid);
        EXPECT_TRUE(Shown().empty());
    }
}

TEST_F(Container, NoSectionUnpacksBeyond4MiBAndNoneIsInflatedThatFar)
{
    constexpr uint32_t k4MiB = 4u << 20;
    // One LNB record, then zeros to `size` bytes: the section reads alike whatever its length.
    auto lnbs = [](size_t size, uint32_t declared = 0) {
        RawBlock b = LnbSection(1);
        b.payload.resize(size, 0);
        b.packed = 1;
        // Left at 0, the built block declares the size its payload really has. A block that
        // declares 0 in the file is made by patching the finished image instead.
        b.declared = declared;
        return b;
    };
    RawBlock brokenHuge = lnbs(100, 0xFFFFFFFF);
    // Both sizes are held to 4 MiB, inclusive: the one declared and the one the stream really
    // yields. A stream of one byte more is refused even when the block asks for only 44 bytes, so
    // a small declaration does not hide a long stream.
    const struct {
        const char* what;
        RawBlock block;
        int rows;
    } cases[] = {
        {"4 MiB declared and inflated", lnbs(k4MiB), 1},
        {"4 MiB + 1 declared and inflated", lnbs(k4MiB + 1), 0},
        {"4 GiB declared", lnbs(100, 0xFFFFFFFF), 0},
        {"44 bytes declared, 4 MiB + 1 inflated", lnbs(k4MiB + 1, 16 + 28), 0},
        {"44 bytes declared, 4 MiB inflated", lnbs(k4MiB, 16 + 28), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(MakeImage({c.block, SatSection()}).bytes);
        EXPECT_EQ(Lnbs(), c.rows);
        EXPECT_EQ(Satellites(), 1);
        EXPECT_TRUE(codec.fdu.LastLoadGood());
        EXPECT_TRUE(Shown().empty());
    }

    // A stream declaring more than 4 MiB is not inflated at all, so a broken one raises nothing.
    RawImage image = MakeImage({brokenHuge, SatSection()});
    // The first byte of the zlib header. In a block of acceptable size the same change makes the
    // load raise.
    image.bytes[image.blockOffsets[0] + 16] ^= 0xFF;
    EXPECT_NO_THROW(Open(image.bytes));
    EXPECT_EQ(Satellites(), 1);
}

TEST_F(Container, ABlockThatSeveralSlotsNameIsReadForEachOfThem)
{
    // TV services carry no Code from the file, so each reading adds its rows.
    std::vector<uint8_t> records(3 * 48, 0);
    for (size_t i = 0; i < 3; ++i) PutU16(records.data() + 48 * i, static_cast<uint32_t>(100 + i));
    RawBlock tv{FDU_SEC_TV, TablePayload(3, 48, records), 1};
    RawBlock shortLnbs = LnbSection();  // declares one byte more than it inflates to: no section
    shortLnbs.packed = 1;
    shortLnbs.declared = static_cast<uint32_t>(shortLnbs.payload.size() + 1);
    RawImage image = MakeImage({tv, SatSection(), shortLnbs, LnbSection()});
    // Slots 4 and 6 name the services again, slot 5 the short LNB section, slot 7 the good LNBs.
    for (const auto& [slot, from] : {std::pair{4, 0}, {5, 2}, {6, 0}, {7, 3}}) {
        std::copy(image.bytes.data() + RawImage::SlotOffset(from), image.bytes.data() + RawImage::SlotOffset(from) + 92,
                  image.bytes.data() + RawImage::SlotOffset(slot));
    }
    // Slot 3 named the good LNB section first. It is emptied so that slot 7 alone leads there,
    // since a second LNB section in one load makes the reader raise.
    PutU32(image.bytes.data() + RawImage::SlotOffset(3) + 4, 0xFFFFFFFF);
    PutU16(image.bytes.data() + 1040, 8);
    Open(image.bytes);

    // Three readings of three services. `N` runs on from 1 to 9 while the ids 100, 101 and 102
    // come round three times, so each slot's reading added its rows in slot order.
    EXPECT_EQ(codec.dm.ServiceTable.RecordCount(), 9);
    std::vector<std::string> ids;
    for (RowHandle row : codec.dm.ServiceTable.Snapshot()) {
        MemTable::RowReader r(codec.dm.ServiceTable, row);
        ids.push_back(codec.dm.ServiceTableN->AsString() + ":" + codec.dm.ServiceTableSvcId->AsString());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1:100", "2:101", "3:102", "4:100", "5:101", "6:102", "7:100", "8:101",
                                             "9:102"}));
    EXPECT_EQ(Satellites(), 1);
    EXPECT_EQ(Lnbs(), 2) << "only the good LNB section, read once";
}

TEST_F(Container, SlotsNamingOneFullSectionStopAtTheLoadsPayloadBudget)
{
    // A packed section of the most services a count can give (3 MiB inflated) named by 63 slots,
    // then a satellite section: without a budget for the whole load this small file would read
    // four million rows. Two readings fit the budget; the small satellite section still does.
    constexpr uint32_t kCount = 65535;
    // 65535 records of 48 bytes and the 16-byte table header are 3,145,696 bytes. Two readings
    // take 6,291,392 of the load's 8 MiB; a third would reach 9,437,088 and is skipped, while the
    // 64 bytes of the satellite section still fit.
    RawBlock tv{FDU_SEC_TV, TablePayload(kCount, 48, std::vector<uint8_t>(48u * kCount, 0)), 1};
    RawImage image = MakeImage({tv, SatSection()});
    auto copySlot = [&](size_t from, size_t to) {
        std::copy(image.bytes.data() + RawImage::SlotOffset(from), image.bytes.data() + RawImage::SlotOffset(from) + 92,
                  image.bytes.data() + RawImage::SlotOffset(to));
    };
    // The satellite slot has to be copied to the end first, because the loop below overwrites slot
    // 1.
    copySlot(1, 63);
    for (size_t slot = 1; slot < 63; ++slot) copySlot(0, slot);
    PutU16(image.bytes.data() + 1040, 64);
    ASSERT_LT(image.bytes.size(), 64u << 10);
    Open(image.bytes);

    EXPECT_EQ(codec.dm.ServiceTable.RecordCount(), 2 * static_cast<int>(kCount));
    EXPECT_EQ(Satellites(), 1);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(Container, ALoadLeavesNothingOfTheDocumentBefore)
{
    TempDir other;
    DocumentSpec spec;
    ASSERT_EQ(codec.SaveGenerated(spec, other.File("full.fdu")), 0u);
    codec.Open(other.File("full.fdu"));
    // Makes sure the first document really had card-share records; otherwise finding none after
    // the second load would prove nothing.
    ASSERT_GT(codec.fdu.CardShareCount, 0u);

    Open(MakeImage({LnbSection()}).bytes);
    EXPECT_EQ(std::vector<uint8_t>(HeaderExt.begin(), HeaderExt.end()), Zeros(23));
    EXPECT_EQ(std::vector<uint8_t>(codec.fdu.FavGroupNames.begin(), codec.fdu.FavGroupNames.end()), Zeros(2048));
    EXPECT_EQ(codec.fdu.CardShareCount, 0u);
    EXPECT_EQ(codec.fdu.FavCounters, (std::array<int, 16>{}));

    ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
    const auto blocks = SavedBlocks(ReadFileBytes(dir.File("out.fdu")));
    EXPECT_EQ(blocks[1].payload, Zeros(23));
    std::vector<uint8_t> groups = Zeros(2067);
    // The group section keeps its size word of 2048 even without any names; all the other bytes of
    // its 2067 are 0.
    PutU16(groups.data(), 2048);
    EXPECT_EQ(blocks[10].payload, groups) << "no group names of the document before";
    EXPECT_EQ(blocks[11].payload, Zeros(16)) << "no card-share records of the document before";
}

// ---------------------------------------------------------------- the saved layout

TEST_F(Container, TheSavedLayout)
{
    TempDir other;
    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, other.File("gen.fdu")), 0u);
    // A file read with something in its leading area and its opaque section.
    std::vector<uint8_t> opaque(1596, 0);
    PutU16(opaque.data(), 1836);
    RawImage read = MakeImage({VersionSection(), {FDU_SEC_OPAQUE, opaque}, LnbSection()});
    // Fills the leading 1024 bytes with something recognisable, so the zeros expected after the
    // save show that they are written fresh and not carried over from the file read.
    std::fill(read.bytes.begin(), read.bytes.begin() + 1024, 0x77);
    Open(read.bytes);
    codec.dm.EmptyTables();
    GenerateDocument(codec.dm, codec.fdu, DocumentSpec{});
    // The load set this to the length of the file read, and a save can pad up to it. With 0 the
    // file ends with its content, which the length check at the end of this test needs.
    codec.fdu.ImageSize = 0;
    ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
    const std::vector<uint8_t> f = ReadFileBytes(dir.File("out.fdu"));

    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 1024), Zeros(1024));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1024, f.begin() + 1028), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xFD}));
    const uint32_t dirLength = GetU32(f.data() + 1028);
    EXPECT_EQ(GetU32(f.data() + 1032), 0u) << "directory Crc";
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1036, f.begin() + 1040), Zeros(4)) << "Packed and reserved";
    EXPECT_EQ(GetU16(f.data() + 1040), 12u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1042, f.begin() + 1048), Zeros(6));
    for (size_t s = 12; s < 64; ++s) {
        const uint8_t* slot = f.data() + RawImage::SlotOffset(s);
        EXPECT_EQ(std::vector<uint8_t>(slot, slot + 92), std::vector<uint8_t>(92, 0xFF)) << "slot " << s;
    }

    const uint32_t order[] = {FDU_SEC_VERSION,  FDU_SEC_HEADER_EXT, FDU_SEC_LNBS,      FDU_SEC_SATELLITES,
                              FDU_SEC_TRANSPONDERS, FDU_SEC_TV,     FDU_SEC_RADIO,     FDU_SEC_SVC_NAMES,
                              FDU_SEC_NET_NAMES, FDU_SEC_ALARMS,    FDU_SEC_FAV_GROUPS, FDU_SEC_CARD_SHARE};
    const auto blocks = SavedBlocks(f);
    // The directory's own 5896 bytes come first: 8 for the count and its padding, then 64 slots of
    // 92.
    size_t expectedOffset = 5896;
    for (size_t s = 0; s < 12; ++s) {
        SCOPED_TRACE(s);
        const SavedBlock& b = blocks[s];
        const uint8_t* slot = f.data() + RawImage::SlotOffset(s);
        EXPECT_EQ(GetU32(slot), order[s]);
        EXPECT_EQ(b.tag, order[s]);
        EXPECT_EQ(std::vector<uint8_t>(slot + 12, slot + 92), std::vector<uint8_t>(80, 0xFF));
        EXPECT_EQ(b.slotOffset, expectedOffset);
        EXPECT_EQ((RawImage::kDirPayload + b.slotOffset) % 4, 0u);
        EXPECT_EQ(b.size, b.length + 16);
        EXPECT_EQ(b.packed, 1);
        EXPECT_EQ(b.declared, b.payload.size());
        const uint8_t* h = f.data() + RawImage::kDirPayload + b.slotOffset;
        EXPECT_EQ(std::vector<uint8_t>(h + 13, h + 16), Zeros(3));
        // Packed with zlib at level 9.
        EXPECT_EQ(Zlib(b.payload), std::vector<uint8_t>(h + 16, h + 16 + b.length));
        const size_t end = b.slotOffset + b.size;
        // Rounds up to the next multiple of 4: an end of 6001 gives 6004 and 6004 stays. As 1040
        // is itself a multiple of 4, the blocks are aligned in the file too. The gap bytes are 0
        // and belong to no block, but they count in the directory's length.
        expectedOffset = (end + 3) & ~size_t{3};
        for (size_t gap = end; gap < expectedOffset; ++gap) EXPECT_EQ(f[RawImage::kDirPayload + gap], 0);
    }
    EXPECT_EQ(dirLength, expectedOffset);
    EXPECT_EQ(f.size(), RawImage::kDirPayload + dirLength);

    // The version block sits at 6936.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 6936, f.begin() + 6940), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0xFD}));
    EXPECT_EQ(GetU32(f.data() + 6936 + 8), 19u);
    EXPECT_EQ(f[6936 + 12], 1);
    EXPECT_EQ(blocks[0].payload, VersionPayload());
}

TEST_F(Container, SectionsPackedOnManyThreadsAreTheBytesOfPackingThemInTurnWhateverThreadsStart)
{
    DocumentSpec spec;
    spec.transponders = 3000;
    spec.tvServices = 4000;
    spec.radioServices = 1500;
    codec.dm.EmptyTables();
    GenerateDocument(codec.dm, codec.fdu, spec);
    // With one thread the sections are packed in turn, which gives the bytes that every other
    // setting is compared with.
    codec.fdu.PackThreads = 1;
    ASSERT_EQ(codec.Save(dir.File("one.fdu")), 0u);
    const std::vector<uint8_t> inTurn = ReadFileBytes(dir.File("one.fdu"));
    for (unsigned threads : {2u, 3u, 12u, 64u, 0u}) {
        SCOPED_TRACE(threads);
        codec.fdu.PackThreads = threads;
        ASSERT_EQ(codec.Save(dir.File("many.fdu")), 0u);
        EXPECT_EQ(ReadFileBytes(dir.File("many.fdu")), inTurn);
    }
    // Threads the system refuses: the first, the second, the third, or all of them out of memory.
    for (const Starter refusing : {Starter{0, 0}, Starter{0, 1}, Starter{0, 2}, Starter{0, 0, true}}) {
        SCOPED_TRACE(refusing.refuseFrom);
        // A copy is needed because the hook counts in the object it came from, and the list's
        // elements are const and are read again below.
        Starter starter = refusing;
        codec.fdu.PackThreads = 6;
        codec.fdu.StartThread = starter.Hook();
        // Overwrites the good file of the turn before, so the comparison below cannot pass on a
        // save that wrote nothing.
        WriteFileBytes(dir.File("many.fdu"), {1, 2, 3});
        EXPECT_EQ(codec.Save(dir.File("many.fdu")), 0u);
        codec.fdu.StartThread = nullptr;
        // Equal to the refused index, so no further start succeeded after the first refusal; the
        // sections left over were packed by the threads there were.
        EXPECT_EQ(starter.started, refusing.refuseFrom);
        EXPECT_EQ(ReadFileBytes(dir.File("many.fdu")), inTurn);
    }
    // And the file reads back as the document that was saved.
    const std::vector<std::string> saved = DumpDocument(codec.dm);
    codec.Open(dir.File("many.fdu"));
    EXPECT_EQ(DumpDocument(codec.dm), saved);
}

TEST_F(Container, AWriterThatRaisesWhileSectionsArePackedWritesNothingAndTheNextSaveWorks)
{
    // The TV section is being packed when the radio writer meets an id that is no hexadecimal.
    DocumentSpec spec;
    spec.tvServices = 6000;
    spec.radioServices = 50;
    codec.dm.EmptyTables();
    GenerateDocument(codec.dm, codec.fdu, spec);
    TDM_Q4n& dm = codec.dm;
    // The filter leaves the radio services, so `Last` finds one of them and the bad id sits in the
    // last radio row.
    dm.ServiceTable.SetFilter("TypCh=0");
    dm.ServiceTable.Last();
    const std::string good = dm.ServiceTablecsProviderId->AsString();
    dm.ServiceTable.Edit();
    dm.ServiceTablecsProviderId->SetAsString("XYZ");
    dm.ServiceTable.Post();
    WriteFileBytes(dir.File("out.fdu"), {1, 2, 3});
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        codec.fdu.PackThreads = threads;
        // The exception has to come out of the save on one thread as on four, after any packing
        // under way has been dealt with, and the target must keep its three bytes.
        EXPECT_THROW(codec.Save(dir.File("out.fdu")), ConvertError);
        EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), (std::vector<uint8_t>{1, 2, 3}));
    }
    // Finds the spoilt row again by its bad id and gives it the old one back, so that the saves
    // below work on a good document.
    ASSERT_TRUE(dm.ServiceTable.Locate("csProviderId", Value(std::string("XYZ"))));
    dm.ServiceTable.Edit();
    dm.ServiceTablecsProviderId->SetAsString(good);
    dm.ServiceTable.Post();
    codec.fdu.PackThreads = 1;
    ASSERT_EQ(codec.Save(dir.File("one.fdu")), 0u);
    codec.fdu.PackThreads = 4;
    ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), ReadFileBytes(dir.File("one.fdu")));
}

TEST_F(Container, TheSavedLengthIsTheFileReadUnlessTheContentIsLonger)
{
    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, dir.File("gen.fdu")), 0u);
    const size_t built = ReadFileBytes(dir.File("gen.fdu")).size();
    // `ImageSize` is the length of the file last read. It sets the saved length only between the
    // content's own size and 1 MiB inclusive; outside that range the content alone is written.
    const struct {
        uint32_t imageSize;
        size_t length;
    } cases[] = {
        {0, built},                     // no file read
        {1040, built},                  // a file shorter than the content
        {300000, 300000},               // zeros to the length read
        {1u << 20, 1u << 20},           // the whole image
        {(1u << 20) + 1, built},        // longer than the image: the content alone
        {0xFFFFFFFF, built},
    };
    for (const auto& c : cases) {
        codec.fdu.ImageSize = c.imageSize;
        ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
        const std::vector<uint8_t> f = ReadFileBytes(dir.File("out.fdu"));
        EXPECT_EQ(f.size(), c.length) << c.imageSize;
        // The content ends where the directory does, 1040 plus its length word. That length does
        // not include the padding, so it stays the same in every case.
        const size_t content = RawImage::kDirPayload + GetU32(f.data() + 1028);
        EXPECT_EQ(content, built);
        EXPECT_TRUE(std::all_of(f.begin() + static_cast<std::ptrdiff_t>(content), f.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(Container, AReloadedFileIsKeptAtItsLength)
{
    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, dir.File("gen.fdu")), 0u);
    std::vector<uint8_t> padded = ReadFileBytes(dir.File("gen.fdu"));
    // Longer than the document's content, so the save has to add the zeros again to give the same
    // bytes back.
    padded.resize(250000, 0);
    Open(padded);
    EXPECT_EQ(codec.fdu.ImageSize, 250000u);
    ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), padded);
}

TEST_F(Container, ADocumentThatDoesNotFitTheImageIsRefusedAndNothingWritten)
{
    // Names and ids that do not compress: more than 1 MiB of packed sections.
    std::mt19937 rng(3);
    TDM_Q4n& dm = codec.dm;
    dm.EmptyTables();
    dm.DisableAllControls();
    for (int i = 0; i < 24000; ++i) {
        dm.ServiceTable.Append();
        std::string name(32, ' ');
        // Characters from 'A' to 'z', 58 of them. 32 such characters carry about 23 bytes of
        // information, so 24000 names pack to no less than some 560,000 bytes; the random numbers
        // below bring the sum over 1 MiB.
        for (char& c : name) c = static_cast<char>('A' + rng() % 58);
        dm.ServiceTableName->SetAsString(name);
        dm.ServiceTableTypCh->SetAsInteger(static_cast<int32_t>(rng() & 1));
        for (Field* f : {dm.ServiceTableSvcId, dm.ServiceTablePmtPid, dm.ServiceTableFavIdx, dm.ServiceTableCaSystemId,
                         dm.ServiceTablecurCaSystem, dm.ServiceTablecwKeyIndex})
            f->SetAsInteger(static_cast<int32_t>(rng()));
        dm.ServiceTable.Post();
    }
    dm.EnableAllControls();
    WriteFileBytes(dir.File("out.fdu"), {1, 2, 3});
    // Code 8, "Creating file failed", comes back as a result and not as an exception. An existing
    // target keeps its bytes and a new one is not created.
    EXPECT_EQ(codec.Save(dir.File("out.fdu")), 8u);
    EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(codec.Save(dir.File("new.fdu")), 8u);
    EXPECT_FALSE(fs::exists(dir.File("new.fdu")));
}

// ---------------------------------------------------------------- saving through a temporary file

namespace {

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    // Hidden names are listed as well, so a temporary file with a leading dot would show up. The
    // order of a folder's entries is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Masks off the file type and leaves the permission bits with setuid, setgid and sticky.
    // `stat` follows links, so for a link this is the mode of its target.
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(Container, SavingReplacesTheFileWholeAndKeepsItsPermissions)
{
    const std::string target = dir.File("list.fdu");
    WriteFileBytes(target, {9, 9, 9});
    // Not the 0644 a new file would get under the usual mask, so finding 0640 afterwards shows
    // that the mode was taken over from the old file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // A reader of the old file keeps reading the old file: it is replaced, never written over.
    std::ifstream before(target, std::ios::binary);

    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, target), 0u);
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_GT(ReadFileBytes(target).size(), 1040u);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"list.fdu"}) << "no temporary file left";
    std::vector<char> old(3);
    // Read only after the save, through the stream opened before it. The descriptor still belongs
    // to the old file, so the three 9s come back; a save that wrote into that file would give
    // other bytes.
    before.read(old.data(), 3);
    EXPECT_EQ(old, (std::vector<char>{9, 9, 9}));
}

TEST_F(Container, ANewFileGetsTheUsualPermissions)
{
    // The mask belongs to the whole process, so it is set to a known value and then put back. A
    // new file asks for 0666, and 0666 without 022 is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, dir.File("new.fdu")), 0u);
    ::umask(mask);
    EXPECT_EQ(Mode(dir.File("new.fdu")), 0644u);
}

TEST_F(Container, SavingWritesThroughASymlinkToItsTarget)
{
    fs::create_directory(dir.File("real"));
    WriteFileBytes(dir.File("real/list.fdu"), {1});
    // A relative link is resolved from the folder it lies in, and `chain.fdu` reaches it by an
    // absolute path, so the save has to follow both kinds one after the other.
    fs::create_symlink("real/list.fdu", dir.File("relative.fdu"));
    fs::create_symlink(dir.File("relative.fdu"), dir.File("chain.fdu"));
    // This link's target does not exist yet. The save has to create `real/fresh.fdu` and leave the
    // link a link, instead of putting a file in its place.
    fs::create_symlink("real/fresh.fdu", dir.File("dangling.fdu"));

    ASSERT_EQ(codec.SaveGenerated(DocumentSpec{}, dir.File("chain.fdu")), 0u);
    const std::vector<uint8_t> saved = ReadFileBytes(dir.File("real/list.fdu"));
    EXPECT_GT(saved.size(), 1040u);
    EXPECT_TRUE(fs::is_symlink(dir.File("chain.fdu")));
    EXPECT_TRUE(fs::is_symlink(dir.File("relative.fdu")));

    ASSERT_EQ(codec.Save(dir.File("dangling.fdu")), 0u);
    EXPECT_TRUE(fs::is_symlink(dir.File("dangling.fdu")));
    EXPECT_EQ(ReadFileBytes(dir.File("real/fresh.fdu")), saved);
    EXPECT_EQ(Entries(dir.File("real")), (std::vector<std::string>{"fresh.fdu", "list.fdu"}));
}

TEST_F(Container, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string target = dir.File("list.fdu");
    WriteFileBytes(target, {4, 5, 6});
    codec.dm.EmptyTables();
    GenerateDocument(codec.dm, codec.fdu, DocumentSpec{});

    // No file may grow beyond 4 KiB: the write of the temporary file fails half-way.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Below the 6936 bytes that come before the first section, so no document could be written
    // whole. Only the soft limit changes, so it can be raised again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is noted and checked later, when the limit and the signal are back to normal, so
    // the assertions do not run under them.
    bool raised = false;
    try {
        codec.Save(target);
    } catch (const std::runtime_error&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, previous);

    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"list.fdu"});
}

TEST_F(Container, ATargetThatCannotBeCreatedRaises)
{
    fs::create_directory(dir.File("folder.fdu"));
    codec.dm.EmptyTables();
    // The first path lies in a folder that does not exist, the second is itself a folder. Both
    // raise with the path in the text, and the folder must survive the attempt.
    for (const std::string& path : {dir.File("missing/list.fdu"), dir.File("folder.fdu")}) {
        try {
            codec.Save(path);
            ADD_FAILURE() << "no exception for " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir.File("folder.fdu")));
}

TEST_F(Container, AFolderThatTakesNoNewFileIsWrittenDirectly)
{
    const std::string folder = dir.File("locked");
    fs::create_directory(folder);
    const std::string target = folder + "/list.fdu";
    WriteFileBytes(target, {7});
    // Lets another user pass through the temporary folder. The target's 0666 then allows writing
    // to the file itself, while the 0555 of its folder allows no new entry, so a temporary file
    // cannot be made there.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    codec.dm.EmptyTables();
    GenerateDocument(codec.dm, codec.fdu, DocumentSpec{});

    // The superuser may create files anywhere: it checks as a user who may not.
    const bool root = ::geteuid() == 0;
    // Changes only the identity used for file access, and only for this thread. Leaving 0 also
    // drops the capabilities that let the superuser pass over permission bits, so the folder's
    // mode really applies.
    if (root) ::setfsuid(65534);
    uint32_t code = 99;
    std::string error;
    try {
        code = codec.Save(target);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The identity comes back before the folder's mode is restored and before the assertions,
    // which need the access rights of the start again.
    if (root) ::setfsuid(0);
    ::chmod(folder.c_str(), 0755);

    EXPECT_EQ(error, "");
    EXPECT_EQ(code, 0u);
    EXPECT_GT(ReadFileBytes(target).size(), 1040u);
    // The directory still holds the one name, so the document went straight into the existing
    // file.
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"list.fdu"});
}

TEST_F(Container, StagingMemoryThatCannotBeMappedIsInsufficientMemoryAndNothingIsWritten)
{
    codec.dm.EmptyTables();
    GenerateDocument(codec.dm, codec.fdu, DocumentSpec{});
    const std::vector<std::string> document = DumpDocument(codec.dm);
    ASSERT_EQ(codec.Save(dir.File("expected.fdu")), 0u);
    // `mmap` can fail with either of these, and both must end as code 5 and not as an exception.
    for (const int error : {ENOMEM, EAGAIN}) {
        SCOPED_TRACE(error);
        WriteFileBytes(dir.File("out.fdu"), {1, 2, 3});
        ReadFaults::mapError = error;
        const FileCalls calls = ReadFaults::Calls();
        uint32_t code = 0;
        {
            ScopedFileCalls scoped(calls);
            code = codec.Save(dir.File("out.fdu"));
        }
        // The fault is a static and would otherwise stay on for the next user of `ReadFaults`.
        ReadFaults::mapError = 0;
        EXPECT_EQ(code, 5u);
        EXPECT_EQ(CFdu::ErrorText(code), "Insufficient memory");
        EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"expected.fdu", "out.fdu"})) << "no temporary file";
        // A failed save leaves the rows in memory untouched, so the user can try again; the save
        // after the loop shows that it then writes the expected bytes.
        EXPECT_EQ(DumpDocument(codec.dm), document);
    }
    // Once memory is there again, the save writes what it would have.
    ASSERT_EQ(codec.Save(dir.File("out.fdu")), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("out.fdu")), ReadFileBytes(dir.File("expected.fdu")));
}

// ---------------------------------------------------------------- worker threads of a load and a save
// A load inflating its sections on workers leaves, raises and shows exactly what the load on the
// calling thread alone does, whatever the file; the blocks inflated ahead stay within the load's
// payload budget; a save or a load whose threads cannot all be started completes on those it has.

namespace {

RawBlock Packed(RawBlock b)
{
    b.packed = 1;
    return b;
}

RawBlock TvServices(uint16_t count)
{
    std::vector<uint8_t> records(48u * count, 0);
    for (uint16_t i = 0; i < count; ++i) PutU16(records.data() + 48u * i, 100u + i);
    return {FDU_SEC_TV, TablePayload(count, 48, records)};
}

// An opaque section of `size` payload bytes: read, counted against the budget, kept nowhere.
RawBlock Opaque(size_t size)
{
    // `size` has to be at least 1596 for the section to be accepted; one byte less is refused.
    std::vector<uint8_t> payload(size, 0);
    PutU16(payload.data(), 1836);
    return {FDU_SEC_OPAQUE, payload};
}

// Spoils the check of the packed block at file offset `at`: its stream inflates to the end, then
// does not check.
void BreakCheck(std::vector<uint8_t>& f, size_t at) { f[at + 16 + GetU32(f.data() + at + 4) - 1] ^= 1; }

// Slot `to` names what slot `from` names.
void CopySlot(RawImage& image, size_t from, size_t to)
{
    std::copy(image.bytes.data() + RawImage::SlotOffset(from), image.bytes.data() + RawImage::SlotOffset(from) + 92,
              image.bytes.data() + RawImage::SlotOffset(to));
}

// Appends `copies` copies of block `b` to the directory, each a block of its own named by the next slot.
void AppendCopies(RawImage& image, size_t b, size_t copies)
{
    // Works on an image whose directory is stored, carries no checksum and runs to the end of the
    // file, because the copies are simply put at the end. The slots after the used ones must be
    // free, 64 in all.
    const size_t at = image.blockOffsets[b];
    const size_t size = 16 + GetU32(image.bytes.data() + at + 4);
    const std::vector<uint8_t> block(image.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     image.bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    size_t slot = GetU16(image.bytes.data() + RawImage::kDirPayload);
    for (size_t i = 0; i < copies; ++i, ++slot) {
        const size_t offset = image.bytes.size();
        image.bytes.insert(image.bytes.end(), block.begin(), block.end());
        // Keeps each block at a multiple of 4, as a save does; the padding is not part of the size
        // written in the slot.
        image.bytes.resize((image.bytes.size() + 3) & ~size_t{3}, 0);
        uint8_t* s = image.bytes.data() + RawImage::SlotOffset(slot);
        PutU32(s, GetU32(block.data()));
        PutU32(s + 4, static_cast<uint32_t>(offset - RawImage::kDirPayload));
        PutU32(s + 8, static_cast<uint32_t>(size));
        // The copies can then be patched like built blocks: with two built and two appended, index
        // 3 is the second copy.
        image.blockOffsets.push_back(offset);
    }
    // Without the new count the walk would stop before the added slots, and without the new length
    // their blocks would lie outside the directory and be refused.
    PutU16(image.bytes.data() + RawImage::kDirPayload, static_cast<uint32_t>(slot));
    PutU32(image.bytes.data() + 1028, static_cast<uint32_t>(image.bytes.size() - RawImage::kDirPayload));
}

// What one load raised, showed and left.
struct Outcome {
    std::string raised;
    std::vector<std::string> shown;
    std::vector<std::string> tables;
    uint64_t payloadRead = 0;
    bool topBlockValid = false;
    bool operator==(const Outcome&) const = default;
};

class LoadThreads : public Container {
protected:
    Outcome Load(const std::vector<uint8_t>& image, unsigned threads, Starter* starter = nullptr)
    {
        // Everything an earlier load could have left is cleared, filters included, since a filter
        // could hide rows. Two outcomes then differ only by the image and the threads.
        messages.Clear();
        codec.dm.ClearFilters();
        codec.dm.EmptyTables();
        codec.fdu.Reset();
        codec.fdu.UnpackThreads = threads;
        codec.fdu.StartThread = starter ? starter->Hook() : nullptr;
        Outcome o;
        try {
            codec.fdu.LoadFromImage(image, "doc.fdu");
        } catch (const std::exception& e) {
            // Any exception becomes part of the outcome. A refused thread start that escaped from
            // the load would therefore show as a difference from the load on one thread.
            o.raised = e.what();
        }
        codec.fdu.StartThread = nullptr;
        o.shown = messages.Texts(Kind::Message);
        o.tables = DumpDocument(codec.dm);
        // Recorded too, so a load on workers must also charge the budget with the same bytes, not
        // merely end with the same rows.
        o.payloadRead = codec.fdu.PayloadRead;
        o.topBlockValid = codec.fdu.LastTopBlockValid;
        return o;
    }
};

}  // namespace

TEST_F(LoadThreads, EveryFileLoadsOnWorkersAsOnTheCallingThreadAlone)
{
    constexpr size_t k3MiB = 3u << 20;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
    {
        DocumentSpec spec;
        spec.transponders = 2000;
        spec.tvServices = 3000;
        spec.radioServices = 1000;
        ASSERT_EQ(codec.SaveGenerated(spec, dir.File("gen.fdu")), 0u);
        files.emplace_back("a saved document", ReadFileBytes(dir.File("gen.fdu")));
    }
    {
        RawImage image = MakeImage({Packed(LnbSection()), Packed(TvServices(400)), Packed(SatSection()),
                                    Packed(SatSection()), Packed(Opaque(2000))});
        // Block 2 is the first satellite section. The LNBs and services before it stay loaded, and
        // workers may have inflated the good sections behind it already, but none of those may
        // leave a trace.
        BreakCheck(image.bytes, image.blockOffsets[2]);
        files.emplace_back("a stream that does not check between packed sections", image.bytes);
    }
    {
        RawImage image = MakeImage({Packed(LnbSection()), Packed(TvServices(400)), Packed(Opaque(2000))});
        image.bytes[image.blockOffsets[1] + 16] ^= 0xFF;
        files.emplace_back("a stream that is no zlib stream", image.bytes);
    }
    files.emplace_back("a reader that raises between packed sections (a second LNB section)",
                       MakeImage({Packed(LnbSection(3)), Packed(TvServices(300)), Packed(LnbSection(2)), Packed(SatSection())}).bytes);
    files.emplace_back("a version that is not supported, then packed sections",
                       MakeImage({Packed({FDU_SEC_VERSION, VersionPayload("FDU v1.4")}), Packed(LnbSection()),
                                  Packed(SatSection())})
                           .bytes);
    {
        // Three sections of 3 MiB: the third is past the budget and skipped; the LNBs moved to
        // the slot after it are read.
        RawImage image = MakeImage({Packed(Opaque(k3MiB)), Packed(SatSection()), Packed(LnbSection())});
        // The two copies take slots 3 and 4. With slot 0 that makes three sections of 3 MiB: 6 MiB
        // fit into the 8 MiB budget and 9 would not. The LNB section moves from slot 2 to slot 5,
        // and the count becomes 6.
        AppendCopies(image, 0, 2);
        CopySlot(image, 2, 5);
        PutU32(image.bytes.data() + RawImage::SlotOffset(2) + 4, 0xFFFFFFFF);
        PutU16(image.bytes.data() + RawImage::kDirPayload, 6);
        files.emplace_back("sections past the payload budget", image.bytes);
    }
    {
        // Past the budget a stream is still inflated to its check, and raises.
        RawImage image = MakeImage({Packed(Opaque(k3MiB)), Packed(LnbSection())});
        AppendCopies(image, 0, 2);
        // Index 3 is the second copy, so the third section of 3 MiB, the one that no longer fits
        // the budget.
        BreakCheck(image.bytes, image.blockOffsets[3]);
        files.emplace_back("a stream that does not check past the payload budget", image.bytes);
    }
    {
        // Slots 3 and 5 name the services again, slots 4 and 6 the short block.
        RawBlock shortLnbs = Packed(LnbSection());
        shortLnbs.declared = static_cast<uint32_t>(shortLnbs.payload.size() + 1);
        RawImage image = MakeImage({Packed(TvServices(200)), Packed(LnbSection()), Packed(SatSection()), shortLnbs});
        // The short block has to be copied out of slot 3 first, because slot 3 is then overwritten
        // with the services.
        CopySlot(image, 3, 4);
        CopySlot(image, 3, 6);
        CopySlot(image, 0, 3);
        CopySlot(image, 0, 5);
        PutU16(image.bytes.data() + RawImage::kDirPayload, 7);
        files.emplace_back("blocks that several slots name", image.bytes);
    }

    for (const auto& [what, image] : files) {
        SCOPED_TRACE(what);
        // The load on the calling thread alone is the reference. No result is written out here for
        // each file; what counts is that every other setting equals this one in exception,
        // messages, rows and budget.
        const Outcome alone = Load(image, 1);
        for (unsigned threads : {2u, 4u, 16u, 0u}) {
            SCOPED_TRACE(threads);
            Starter starter;
            EXPECT_EQ(Load(image, threads, &starter), alone);
            if (threads > 1) {
                EXPECT_GT(starter.started, 0) << "the load ran on workers";
            }
        }
        // Threads the system refuses: the first, the second, or all of them out of memory.
        for (const Starter refusing : {Starter{0, 0}, Starter{0, 1}, Starter{0, 0, true}}) {
            Starter starter = refusing;
            EXPECT_EQ(Load(image, 4, &starter), alone);
            // The refusal has to be met for the case to mean anything, and no start may succeed
            // after it.
            EXPECT_EQ(starter.started, refusing.refuseFrom);
        }
    }
}

TEST_F(LoadThreads, WorkersHoldNoMoreInflatedAheadThanTheBudgetLets)
{
    // A stored block whose checksum the walk takes a while to find wrong, then sixty packed
    // sections of 4 MiB each: two of them fill the load's budget. Inflated ahead all at once while
    // the walk is busy, they would hold 240 MiB.
    constexpr size_t k4MiB = 4u << 20;
    RawBlock slow = LnbSection();
    // Stored and not packed, so the checksum has to run over 48 MiB on the walk before the block
    // can be refused. That gives the workers time to run ahead.
    slow.payload.resize(48u << 20, 0x5A);
    slow.checksum = true;
    RawImage image = MakeImage({slow, Packed(Opaque(k4MiB))});
    // Byte 100 of the payload is changed after its checksum was computed. The block then fails,
    // but only once all of it has been summed.
    image.bytes[image.blockOffsets[0] + 16 + 100] ^= 1;
    AppendCopies(image, 1, 59);

    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps freed memory resident";
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const size_t before = StatusKb("VmRSS");
    // Writing 5 to `clear_refs` asks the kernel to bring the peak down to the present size. If the
    // peak is still over 1 MiB higher, that had no effect, and an older, higher peak would be
    // measured instead of the load's.
    if (StatusKb("VmHWM") > before + 1024) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    codec.fdu.UnpackThreads = 4;
    Starter starter;
    codec.fdu.StartThread = starter.Hook();
    // The image is moved in, not copied. A second copy of its 48 MiB and more would count in the
    // peak and break the limit by itself.
    codec.fdu.LoadFromImage(std::move(image.bytes), "doc.fdu");
    codec.fdu.StartThread = nullptr;
    const size_t peak = StatusKb("VmHWM") - before;

    EXPECT_GT(starter.started, 0);
    // Two sections of 4 MiB fill the 8 MiB exactly. The other 58 are walked without being read.
    EXPECT_EQ(codec.fdu.PayloadRead, 2 * k4MiB);
    // The limit is 40 MiB in KiB, well above the 8 MiB of the budget but far below the 240 MiB of
    // all sixty sections. `before` was taken with the image already in memory, so the image itself
    // does not count.
    EXPECT_LT(peak, 40u << 10) << "KiB above the image at the load's peak";
}
