// The document object and the .fdu container: reading the file whole, checking and unpacking its
// blocks, walking the directory and handing each section to its reader; on save, laying out the
// directory, letting the section writers fill the image, packing each section and writing the file.

#include "fdu/fdu.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "data/data_module.h"
#include "platform/messages.h"
#include "platform/replace_file.h"

std::array<uint8_t, kHeaderExtSize> HeaderExt{};

namespace {

constexpr size_t kTopBlockOffset = kFduLeadSize;                          // 1024
constexpr size_t kMinImageSize = kFduLeadSize + kFduBlockHeaderSize;      // 1040
constexpr size_t kDirSlotsOffset = 8;                                     // in the directory payload
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr size_t kWrittenSlots = 12;
constexpr size_t kVersionPayloadSize = 19;
constexpr size_t kOpaquePayloadSize = 16 + 1580;
constexpr uint16_t kOpaqueMark = 1836;
constexpr char kVersion[] = "FDU v1.3";
constexpr uint32_t kMaxUnpackedLength = 4u << 20;  // 4 MiB
constexpr uint64_t kMaxImageLength = 64u << 20;    // 64 MiB
// The section payloads one load hands to the readers, all slots together: twice the longest
// section, eight times the largest image a save writes. Slots naming one block many times, or many
// small packed blocks, cannot turn a small file into millions of rows.
constexpr uint64_t kMaxLoadPayload = 2ull * kMaxUnpackedLength;  // 8 MiB
constexpr int kCompressionLevel = 9;

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

[[noreturn]] void ThrowInflateError() { throw std::runtime_error("error"); }

size_t AlignUp4(size_t v) { return (v + 3) & ~size_t{3}; }

// ---- writing the file

// The whole image is written or the old file is kept (see WriteFileReplacing); a failure raises the
// file stream's exception.
void WriteImageFile(const std::string& path, const uint8_t* data, size_t size)
{
    const WriteResult result = WriteFileReplacing(path, data, size);
    if (result.outcome == WriteOutcome::CannotCreate) throw std::runtime_error("Cannot create file " + path);
    if (result.outcome == WriteOutcome::WriteFailed) throw std::runtime_error("Stream write error");
}

// ---- packing the sections of a save

// Zeroed memory straight from the system: pages nobody writes cost nothing.
class ZeroPages {
public:
    explicit ZeroPages(size_t size) : size_(size)
    {
        void* p = CurrentFileCalls().mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
    }
    ~ZeroPages() { CurrentFileCalls().munmap(data_, size_); }
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    uint8_t* Data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_;
};

// Starts `count` workers running `work` through the document's starter; the threads the system
// refuses are left out, their share done by the calling thread.
void StartWorkers(const CFdu& fdu, unsigned count, std::vector<std::thread>& threads, const std::function<void()>& work)
{
    try {
        for (unsigned i = 0; i < count; ++i) {
            std::thread t = fdu.StartThread ? fdu.StartThread(work) : std::thread(work);
            if (t.joinable()) threads.push_back(std::move(t));
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

// The cores this process may run on: a process bound to one core gets no workers to share it with.
unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Ends the workers of a pool once each has finished what it is doing: what none has begun is left.
void StopWorkers(std::mutex& mutex, bool& stop, std::condition_variable& wake, std::vector<std::thread>& workers)
{
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
}

// Threads beside the calling one for `items` pieces of work: one per further core (or as asked),
// no more than there are pieces beyond the calling thread's first.
unsigned Workers(unsigned asked, size_t items)
{
    if (items == 0) return 0;
    const unsigned threads = asked != 0 ? asked : UsableCores();
    return static_cast<unsigned>(std::min<size_t>(threads - 1, items - 1));
}

// Packs each section as its own zlib stream at level 9, on worker threads while the writers fill
// the next sections. A stream is the same bytes whichever thread makes it. Without workers (one
// core, or none could be started) every section is packed on the calling thread as it comes.
class SectionPacker {
public:
    struct Section {
        const uint8_t* data = nullptr;
        size_t length = 0;
        std::unique_ptr<uint8_t[]> packed;
        size_t packedLength = 0;
        bool failed = false;  // out of memory, or zlib refused
    };

    SectionPacker(const CFdu& fdu, size_t count, unsigned workers) : sections_(count)
    {
        StartWorkers(fdu, workers, workers_, [this] { Work(); });
    }
    ~SectionPacker() { StopWorkers(mutex_, stop_, wake_, workers_); }
    SectionPacker(const SectionPacker&) = delete;
    SectionPacker& operator=(const SectionPacker&) = delete;

    void Submit(size_t s, const uint8_t* data, size_t length)
    {
        sections_[s].data = data;
        sections_[s].length = length;
        if (workers_.empty()) {
            Pack(sections_[s]);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(s);
            ++unfinished_;
        }
        wake_.notify_one();
    }

    // Returns once every section submitted is packed; the calling thread packs its share.
    void Finish()
    {
        std::unique_lock lock(mutex_);
        while (!queue_.empty()) {
            const size_t s = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Pack(sections_[s]);
            lock.lock();
            --unfinished_;
        }
        done_.wait(lock, [this] { return unfinished_ == 0; });
    }

    const Section& operator[](size_t s) const { return sections_[s]; }

private:
    static void Pack(Section& section) noexcept
    {
        uLongf length = compressBound(static_cast<uLong>(section.length));
        section.packed.reset(new (std::nothrow) uint8_t[length]);
        section.failed = !section.packed || compress2(section.packed.get(), &length, section.data,
                                                      static_cast<uLong>(section.length), kCompressionLevel) != Z_OK;
        section.packedLength = section.failed ? 0 : length;
    }

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            const size_t s = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Pack(sections_[s]);
            lock.lock();
            if (--unfinished_ == 0) done_.notify_all();
        }
    }

    std::vector<Section> sections_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<size_t> queue_;
    size_t unfinished_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// ---- inflating the sections of a load

// Whether a block's header is valid and its payload lies within the `available` bytes.
bool HeaderFits(const uint8_t* block, size_t available)
{
    if (available < kFduBlockHeaderSize) return false;
    const uint32_t tag = GetU32(block);
    const uint32_t length = GetU32(block + 4);
    return length != 0 && (tag >> 24) == 0xFD && length <= available - kFduBlockHeaderSize;
}

// Inflates the packed blocks of a directory on worker threads ahead of the walk, which reads the
// sections in slot order on the calling thread. The walk takes each block's copy at its turn: as
// a worker left it, or none when no worker has begun it, and the walk inflates it there as it
// would without workers. So every outcome, a stream that does not inflate raising included,
// comes at its place in the walk. Blocks go to the workers in slot order while the payload the
// load has read, the copies held ahead and the next block's declared length stay within the
// load's budget: a hostile file makes the workers hold no more than its readers may take.
class BlockInflater {
public:
    BlockInflater(const CFdu& fdu, std::vector<const uint8_t*> blocks, unsigned threads)
    {
        jobs_.reserve(blocks.size());
        for (const uint8_t* block : blocks) jobs_.push_back(Job{block, GetU32(block + 8)});
        StartWorkers(fdu, Workers(threads, jobs_.size()), workers_, [this] { Work(); });
    }
    ~BlockInflater() { StopWorkers(mutex_, stop_, wake_, workers_); }
    BlockInflater(const BlockInflater&) = delete;
    BlockInflater& operator=(const BlockInflater&) = delete;

    // Hands the next blocks to the workers, `read` payload bytes having been read so far.
    void Feed(uint64_t read)
    {
        if (workers_.empty()) return;
        bool handed = false;
        {
            std::lock_guard lock(mutex_);
            for (; next_ < jobs_.size(); ++next_) {
                Job& job = jobs_[next_];
                if (read + held_ + job.declared > kMaxLoadPayload) break;
                held_ += job.declared;
                job.held = true;
                job.state = State::Queued;
                queue_.push_back(next_);
                handed = true;
            }
        }
        if (handed) wake_.notify_all();
    }

    // The copy of block j as a worker inflated it (its exception raised here), or none when no
    // worker has begun it: the caller inflates it.
    std::optional<std::vector<uint8_t>> Take(size_t j)
    {
        std::unique_lock lock(mutex_);
        Job& job = jobs_[j];
        if (job.state == State::Waiting || job.state == State::Queued) {
            job.state = State::Taken;
            next_ = std::max(next_, j + 1);
            Release(job);
            return std::nullopt;
        }
        done_.wait(lock, [&job] { return job.state == State::Done; });
        if (job.error) std::rethrow_exception(job.error);
        return std::move(job.copy);
    }

    // The walk has read block j for its last slot: its copy no longer counts as held ahead.
    void Done(size_t j)
    {
        std::lock_guard lock(mutex_);
        Release(jobs_[j]);
    }

private:
    enum class State { Waiting, Queued, Running, Done, Taken };
    struct Job {
        const uint8_t* block;
        uint32_t declared;
        State state = State::Waiting;
        bool held = false;
        std::vector<uint8_t> copy;
        std::exception_ptr error;
    };

    void Release(Job& job)
    {
        if (job.held) held_ -= job.declared;
        job.held = false;
    }

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            Job& job = jobs_[queue_.front()];
            queue_.pop_front();
            if (job.state != State::Queued) continue;  // the walk reached it first
            job.state = State::Running;
            lock.unlock();
            try {
                job.copy = CFdu::UnpackBlock(job.block);
            } catch (...) {
                job.error = std::current_exception();
            }
            lock.lock();
            job.state = State::Done;
            done_.notify_all();
        }
    }

    std::vector<Job> jobs_;
    size_t next_ = 0;     // the first block not yet handed on or taken
    uint64_t held_ = 0;   // declared bytes of the blocks handed on and not yet read for the last time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<size_t> queue_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// ---- the load road, shared by the file and the in-memory door

void BeginLoad(CFdu& fdu)
{
    fdu.FavCounters.fill(0);
    fdu.LastImageRead = false;
    fdu.LastTopBlockValid = false;
    fdu.PayloadRead = 0;
    fdu.ClearLoadState();
}

// The checks of a read image: its size recorded, its block mark, then the file name.
uint32_t AcceptImage(CFdu& fdu, const std::vector<uint8_t>& image, const std::string& path)
{
    if (CFdu::CheckImage(image.data(), image.size()) != 0) return 9;
    fdu.FileName = path;
    return 0;
}

void ParseImage(CFdu& fdu, uint32_t code, std::vector<uint8_t>& image)
{
    if (code != 0) {
        image.clear();
        if (code > 4) ShowMessage(CFdu::ErrorText(code));
        return;
    }
    fdu.LastImageRead = true;
    const bool valid = fdu.ParseBlock(image.data() + kTopBlockOffset, image.size() - kTopBlockOffset, true);
    fdu.LastTopBlockValid = valid;
    // No half-read document stays in the tables.
    if (!valid) DM_Q4n->EmptyTables();
}

}  // namespace

uint32_t CalcCrc32(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = kCrcTable[((crc >> 24) ^ bytes[i]) & 0xFF] ^ (crc << 8);
    return crc;
}

CFdu::CFdu() = default;

CFdu::~CFdu() = default;

void CFdu::Reset()
{
    SvcNamePool.clear();
    NetNamePool.clear();
    SvcNamePoolRead.clear();
    NetNamePoolRead.clear();
    LoadedSvcNames.clear();
    LoadedSvcNamesRead.clear();
    TvCounter = 0;
    RadioCounter = 0;
}

void CFdu::ClearLoadState()
{
    HeaderExt.fill(0);
    ClearTextLoadState();
    ClearSatelliteLoadState();
    ClearServiceLoadState();
    ClearFavouriteLoadState();
}

std::string CFdu::ErrorText(uint32_t code)
{
    switch (code) {
    case 0: return "OK";
    case 2: return "Canceled";
    case 5: return "Insufficient memory";
    case 6: return "No file found";
    case 7: return "File crashed";
    case 8: return "Creating file failed";
    case 9: return "Invalid FDU format";
    case 10: return "Bad checksum";
    case 11: return "FDU Version not supported";
    default: return "Unknown error";
    }
}

// ---- load

void CFdu::LoadFromFile(const std::string& path)
{
    BeginLoad(*this);
    std::vector<uint8_t> image;
    const uint32_t code = ReadImage(path, image);
    ParseImage(*this, code, image);
}

void CFdu::LoadFromImage(std::vector<uint8_t> bytes, const std::string& path)
{
    BeginLoad(*this);
    ImageSize = static_cast<uint32_t>(std::min<uint64_t>(bytes.size(), std::numeric_limits<uint32_t>::max()));
    const uint32_t code = bytes.size() > kMaxImageLength ? 9 : AcceptImage(*this, bytes, path);
    ParseImage(*this, code, bytes);
}

uint32_t CFdu::ReadImage(const std::string& path, std::vector<uint8_t>& image)
{
    // The file's type is known before it is opened: a pipe or a device is never opened, so a
    // pipe without a writer cannot block the open, nor a device act on being opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) throw std::runtime_error("Cannot open file " + path);
    if (!S_ISREG(st.st_mode)) {
        ImageSize = 0;
        return 9;
    }
    const FileCalls& sys = CurrentFileCalls();
    // Not blocking either should the name have become a pipe since; it is then refused below.
    const int fd = sys.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("Cannot open file " + path);
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        sys.close(fd);
        throw std::runtime_error("Cannot open file " + path);
    }
    const uint64_t length = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    ImageSize = static_cast<uint32_t>(std::min<uint64_t>(length, std::numeric_limits<uint32_t>::max()));
    // No document comes near this length: such a file is refused without being read.
    if (!S_ISREG(st.st_mode) || length > kMaxImageLength) {
        sys.close(fd);
        return 9;
    }
    try {
        image.resize(length);
    } catch (const std::bad_alloc&) {
        sys.close(fd);
        return 5;
    }
    size_t got = 0;
    while (got < length) {
        const ssize_t n = sys.read(fd, image.data() + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    sys.close(fd);
    if (got < length) {
        image.clear();
        return 7;
    }
    const uint32_t code = AcceptImage(*this, image, path);
    if (code != 0) image.clear();
    return code;
}

uint32_t CFdu::CheckImage(const uint8_t* image, size_t size)
{
    if (size < kMinImageSize || image[kTopBlockOffset + 3] != 0xFD) return 9;
    return 0;
}

bool CFdu::ParseBlock(const uint8_t* block, size_t available, bool top, std::optional<std::vector<uint8_t>>* inflated)
{
    if (!HeaderFits(block, available)) return false;
    const uint32_t tag = GetU32(block);
    const uint32_t length = GetU32(block + 4);
    const uint32_t crc = GetU32(block + 8);
    const uint8_t packed = block[12];

    if (packed != 0) {
        std::optional<std::vector<uint8_t>> own;
        std::optional<std::vector<uint8_t>>& copy = inflated ? *inflated : own;
        if (!copy) copy = UnpackBlock(block);
        if (copy->empty()) return false;
        return ParseBlock(copy->data(), copy->size(), top);
    }
    if (crc != 0 && CalcCrc32(block + kFduBlockHeaderSize, length) != crc) return false;

    // A section past the load's payload budget is skipped, as an oversized one is.
    if (tag != FDU_SEC_DIRECTORY) {
        if (length > kMaxLoadPayload - PayloadRead) return false;
        PayloadRead += length;
    }

    const FduBlock b{block, block + kFduBlockHeaderSize, tag, length};
    switch (tag) {
    case FDU_SEC_DIRECTORY: return top && ParseDirectory(b);
    case FDU_SEC_VERSION:
        if (!ReadVersion(b)) {
            ShowMessage(ErrorText(11));
            return false;
        }
        return true;
    case FDU_SEC_HEADER_EXT: return ReadHeaderExt(b);
    case FDU_SEC_LNBS: return ReadLnbs(b);
    case FDU_SEC_SATELLITES: return ReadSatellites(b);
    case FDU_SEC_TRANSPONDERS:
    case FDU_SEC_TRANSPONDERS_1:
    case FDU_SEC_TRANSPONDERS_2: return ReadTransponders(b);
    case FDU_SEC_TV:
    case FDU_SEC_RADIO: return ReadServices(b);
    case FDU_SEC_SVC_NAMES:
    case FDU_SEC_NET_NAMES: return ReadNamePool(b);
    case FDU_SEC_ALARMS: return ReadAlarms(b);
    case FDU_SEC_FAV_GROUPS: return ReadFavGroups(b);
    case FDU_SEC_CARD_SHARE: return ReadCardShare(b);
    case FDU_SEC_OPAQUE: return ReadOpaque1580(b);
    default: return false;
    }
}

std::vector<uint8_t> CFdu::UnpackBlock(const uint8_t* block)
{
    if (block[12] != 1) return {};
    const uint32_t length = GetU32(block + 4);
    const uint32_t declared = GetU32(block + 8);
    // No section this system writes is longer than its 1 MiB save image: a larger claim is no
    // section, and is not inflated at all.
    if (declared > kMaxUnpackedLength) return {};

    // Declared is the first estimate of the output; the buffer grows towards it only as far as
    // the stream really inflates, so a false length costs no memory of its own.
    size_t capacity = static_cast<size_t>(std::min<uint64_t>(declared, std::max<uint64_t>(64u << 10, 16ull * length)));
    std::vector<uint8_t> copy(kFduBlockHeaderSize + capacity);
    // The stream is inflated to its end and its check, also past the Declared bytes kept; what
    // comes after them goes here and is dropped.
    std::array<uint8_t, 16u << 10> beyond;

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) ThrowInflateError();
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    zs.next_in = const_cast<Bytef*>(block + kFduBlockHeaderSize);
    zs.avail_in = length;
    size_t kept = 0;       // bytes of the payload, at most Declared
    uint64_t inflated = 0;  // bytes the stream gave
    for (;;) {
        const bool full = kept == declared;
        if (full) {
            zs.next_out = beyond.data();
            zs.avail_out = static_cast<uInt>(beyond.size());
        } else {
            if (kept == capacity) {
                capacity = static_cast<size_t>(std::min<uint64_t>(declared, 2ull * capacity));
                copy.resize(kFduBlockHeaderSize + capacity);
            }
            zs.next_out = copy.data() + kFduBlockHeaderSize + kept;
            zs.avail_out = static_cast<uInt>(capacity - kept);
        }
        const uInt room = zs.avail_out;
        const int r = inflate(&zs, Z_NO_FLUSH);
        const size_t got = room - zs.avail_out;
        inflated += got;
        if (!full) kept += got;
        // Longer than any section: nothing, and the rest is not inflated.
        if (inflated > kMaxUnpackedLength) return {};
        if (r == Z_STREAM_END) break;
        // With room for output, anything but progress is a stream that does not inflate: bad
        // data, a wrong check, a preset dictionary, or input that ends before the stream does.
        if (r != Z_OK) ThrowInflateError();
    }
    // Nothing, or fewer bytes than declared: no block.
    if (kept == 0 || kept < declared) return {};

    std::fill(copy.begin(), copy.begin() + kFduBlockHeaderSize, 0);
    PutU32(copy.data(), GetU32(block));
    PutU32(copy.data() + 4, declared);
    return copy;
}

bool CFdu::ParseDirectory(const FduBlock& block)
{
    const uint32_t used = block.length >= 2 ? GetU16(block.payload) : 0;
    const size_t slots = std::min<size_t>(used, kFduDirSlots);
    // The offsets of the slots walked, kEmptySlot for none.
    std::array<uint32_t, kFduDirSlots> offsets;
    offsets.fill(kEmptySlot);
    std::unordered_map<uint32_t, size_t> named;  // offset -> slots not yet walked that name it
    for (size_t i = 0; i < slots; ++i) {
        const size_t slot = kDirSlotsOffset + i * kFduDirSlotSize;
        // A slot past the payload's end is no slot of this directory.
        if (slot + 8 > block.length) break;
        const uint32_t offset = GetU32(block.payload + slot + 4);
        if (offset == kEmptySlot || offset >= block.length) continue;
        offsets[i] = offset;
        ++named[offset];
    }
    // The blocks that parsing inflates, each once, in the order the walk first reaches them.
    std::vector<const uint8_t*> packed;
    std::unordered_map<uint32_t, size_t> job;  // offset -> its block in `packed`
    for (const uint32_t offset : offsets) {
        if (offset == kEmptySlot || job.count(offset) != 0) continue;
        const uint8_t* at = block.payload + offset;
        if (!HeaderFits(at, block.length - offset) || at[12] != 1 || GetU32(at + 8) > kMaxUnpackedLength) continue;
        job.emplace(offset, packed.size());
        packed.push_back(at);
    }
    BlockInflater inflater(*this, std::move(packed), UnpackThreads);
    // A block that several slots name is inflated once: its copy is kept until its last slot.
    std::unordered_map<uint32_t, std::optional<std::vector<uint8_t>>> inflated;
    for (const uint32_t offset : offsets) {
        if (offset == kEmptySlot) continue;
        inflater.Feed(PayloadRead);
        const size_t left = --named[offset];
        const auto kept = inflated.find(offset);
        std::optional<std::vector<uint8_t>> own;
        std::optional<std::vector<uint8_t>>& copy =
            kept != inflated.end() ? kept->second : left > 0 ? inflated[offset] : own;
        const auto j = job.find(offset);
        if (kept == inflated.end() && j != job.end()) copy = inflater.Take(j->second);
        ParseBlock(block.payload + offset, block.length - offset, false, &copy);
        if (left == 0) {
            inflated.erase(offset);
            if (j != job.end()) inflater.Done(j->second);
        }
    }
    ResolveServiceNames();
    return true;
}

bool CFdu::ReadVersion(const FduBlock& block)
{
    // The text ends at its NUL, or at the payload's end when it has none; 127 characters at most.
    const size_t limit = std::min<size_t>(block.length, VersionBuf.size() - 1);
    size_t n = 0;
    while (n < limit && block.payload[n] != 0) ++n;
    VersionBuf.fill(0);
    std::copy(block.payload, block.payload + n, VersionBuf.begin());
    VersionText.assign(VersionBuf.data(), n);
    return VersionText == kVersion;
}

bool CFdu::ReadHeaderExt(const FduBlock& block)
{
    if (block.length < kHeaderExtSize) return false;
    std::copy(block.payload, block.payload + kHeaderExtSize, HeaderExt.begin());
    return true;
}

bool CFdu::ReadOpaque1580(const FduBlock& block)
{
    return block.length >= kOpaquePayloadSize && GetU16(block.payload) == kOpaqueMark;
}

// ---- save

uint32_t CFdu::SaveToFile(const std::string& path)
{
    FduImage image;
    uint32_t directoryLength = 0;
    try {
        image.bytes.assign(kFduImageCapacity, 0);
        directoryLength = BuildImage(image);
    } catch (const FduImageFull&) {
        return 8;
    } catch (const std::bad_alloc&) {
        return 5;
    }
    // As long as the file last read, and never shorter than the built content.
    const size_t built = kMinImageSize + directoryLength;
    const size_t kept = ImageSize <= kFduImageCapacity ? ImageSize : 0;
    WriteImageFile(path, image.bytes.data(), std::max(built, kept));
    return 0;
}

uint32_t CFdu::BuildImage(FduImage& image)
{
    using Writer = uint8_t* (*)(CFdu&, FduPlace);
    static constexpr std::array<Writer, kWrittenSlots> kWriters = {
        [](CFdu& f, FduPlace p) { return f.WriteVersion(p); },
        [](CFdu& f, FduPlace p) { return f.WriteHeaderExt(p); },
        [](CFdu& f, FduPlace p) { return f.WriteLnbs(p); },
        [](CFdu& f, FduPlace p) { return f.WriteSatellites(p); },
        [](CFdu& f, FduPlace p) { return f.WriteTransponders(p); },
        [](CFdu& f, FduPlace p) { return f.WriteServices(p, 1); },
        [](CFdu& f, FduPlace p) { return f.WriteServices(p, 0); },
        [](CFdu& f, FduPlace p) { return f.WriteNamePool(p, 1); },
        [](CFdu& f, FduPlace p) { return f.WriteNamePool(p, 0); },
        [](CFdu& f, FduPlace p) { return f.WriteAlarms(p); },
        [](CFdu& f, FduPlace p) { return f.WriteFavGroups(p); },
        [](CFdu& f, FduPlace p) { return f.WriteCardShare(p); },
    };

    uint8_t* const base = image.bytes.data();
    const size_t size = image.bytes.size();
    if (size < kMinImageSize + kFduFirstSectionOffset) throw FduImageFull();
    uint8_t* const dir = base + kTopBlockOffset;
    uint8_t* const payload = dir + kFduBlockHeaderSize;
    PutU32(dir, FDU_SEC_DIRECTORY);
    std::fill(payload + kDirSlotsOffset, payload + kFduFirstSectionOffset, 0xFF);

    // Each writer fills a zeroed place of its own, as large as the image could give it. Where a
    // section lands depends on how small the ones before it pack, so the sections are placed, and
    // their fit checked as if each had been written at its place, once all are packed.
    const size_t first = kMinImageSize + kFduFirstSectionOffset;
    const size_t stageCapacity = size - first;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t stride = (stageCapacity + page - 1) / page * page;
    const ZeroPages stage(stride * kWrittenSlots);
    SectionPacker packer(*this, kWrittenSlots, Workers(PackThreads, kWrittenSlots));
    for (size_t s = 0; s < kWrittenSlots; ++s) {
        uint8_t* const block = stage.Data() + s * stride;
        kWriters[s](*this, FduPlace(block, stageCapacity));
        packer.Submit(s, block + kFduBlockHeaderSize, GetU32(block + 4));
    }
    packer.Finish();

    size_t offset = kFduFirstSectionOffset;
    for (size_t s = 0; s < kWrittenSlots; ++s) {
        const size_t at = kMinImageSize + offset;  // file offset of the block
        if (at + kFduBlockHeaderSize > size) throw FduImageFull();
        uint8_t* const block = base + at;
        const size_t capacity = size - at;
        const uint8_t* const staged = stage.Data() + s * stride;
        const uint32_t tag = GetU32(staged);
        const uint32_t length = GetU32(staged + 4);
        if (length > capacity - kFduBlockHeaderSize) throw FduImageFull();
        uint8_t* const slot = payload + kDirSlotsOffset + s * kFduDirSlotSize;
        PutU32(slot, tag);
        PutU32(slot + 4, static_cast<uint32_t>(offset));

        const SectionPacker::Section& packed = packer[s];
        if (packed.failed) throw std::bad_alloc();
        const size_t packedLength = packed.packedLength;
        if (packedLength > capacity - kFduBlockHeaderSize) throw FduImageFull();
        std::copy(staged, staged + kFduBlockHeaderSize, block);
        std::copy(packed.packed.get(), packed.packed.get() + packedLength, block + kFduBlockHeaderSize);
        PutU32(block + 4, static_cast<uint32_t>(packedLength));
        PutU32(block + 8, length);
        block[12] = 1;
        PutU32(slot + 8, static_cast<uint32_t>(packedLength + kFduBlockHeaderSize));
        offset = AlignUp4(offset + kFduBlockHeaderSize + packedLength);
    }
    if (kMinImageSize + offset > size) throw FduImageFull();
    PutU16(payload, kWrittenSlots);
    PutU32(dir + 4, static_cast<uint32_t>(offset));
    return static_cast<uint32_t>(offset);
}

uint8_t* CFdu::WriteVersion(FduPlace place)
{
    place.Reserve(kVersionPayloadSize);
    uint8_t* p = place.Payload();
    std::fill(p, p + kVersionPayloadSize, 0);
    std::copy(kVersion, kVersion + sizeof(kVersion), p);  // the text and its NUL
    p[12] = 13;
    return place.Finish(FDU_SEC_VERSION, kVersionPayloadSize);
}

uint8_t* CFdu::WriteHeaderExt(FduPlace place)
{
    place.Reserve(kHeaderExtSize);
    std::copy(HeaderExt.begin(), HeaderExt.end(), place.Payload());
    return place.Finish(FDU_SEC_HEADER_EXT, kHeaderExtSize);
}
