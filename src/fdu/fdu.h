#pragma once
// The document object: reads a .fdu file into the data module's tables and writes them back.
// One instance exists, held by the main window for its whole life.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fdu/fdu_format.h"

// The payload of the last header-extension section read, written back by every save.
inline constexpr size_t kHeaderExtSize = 23;
extern std::array<uint8_t, kHeaderExtSize> HeaderExt;

class CFdu {
public:
    CFdu();
    virtual ~CFdu();
    CFdu(const CFdu&) = delete;
    CFdu& operator=(const CFdu&) = delete;

    // ---- members, in the documented order
    uint32_t ImageSize = 0;           // length of the file last read; also the length written
    uint32_t CardShareCount = 0;      // card-share records kept from the last card-share section (<= 20)
    std::array<char, 128> VersionBuf{};  // NUL-terminated version text of the last version section
    std::array<uint8_t, 2048> FavGroupNames{};  // 16 group-name slots of 128 bytes
    std::vector<std::string> SvcNamePool;     // service names collected while saving (index = NameIndex)
    std::vector<std::string> NetNamePool;     // network names collected while saving
    std::vector<std::string> LoadedSvcNames;  // service names read from the service-name pool
    int TvCounter = 0;     // last N given to a TV service while loading
    int RadioCounter = 0;  // last N given to a radio service while loading
    std::string FileName;     // the document's file
    std::string VersionText;  // VersionBuf as text
    std::array<int, 16> FavCounters{};  // per-group favourite counters, by group Code
    // Threads that pack the sections of a save, the calling one included; 0: one per core.
    unsigned PackThreads = 0;
    // Threads that inflate the packed sections of a load, the calling one included; 0: one per core.
    unsigned UnpackThreads = 0;
    // Starts each worker thread of a load or a save; empty: std::thread. When a start raises
    // std::system_error (as std::thread does when the system gives no thread) or std::bad_alloc,
    // the work goes on with the threads started so far, the calling one at least.
    std::function<std::thread(std::function<void()>)> StartThread;

    // ---- public operations
    void Reset();
    void LoadFromFile(const std::string& path);
    // 0 written, 5 no image, 8 the document does not fit the image (nothing written).
    uint32_t SaveToFile(const std::string& path);
    static std::string ErrorText(uint32_t code);

    // The outcome of the last load: whether the image was read and whether its top block was valid.
    bool LastImageRead = false;
    bool LastTopBlockValid = false;
    bool LastLoadGood() const { return LastImageRead && LastTopBlockValid; }
    // Section payload bytes handed to the readers during the current load (bounded at 8 MiB).
    uint64_t PayloadRead = 0;

    // ---- container (fdu.cpp)
    // The load road for bytes already in memory (the fuzz target's door): what LoadFromFile does
    // once the file has been read whole, `path` standing for the file's name.
    void LoadFromImage(std::vector<uint8_t> bytes, const std::string& path);
    // 0 with the file's bytes in `image`, 5 no buffer, 7 short read, 9 not a .fdu image: also,
    // without reading it, a file that is not a regular file (pipe, device, socket) or is longer
    // than 64 MiB. Throws std::runtime_error "Cannot open file <path>" when the file cannot be
    // opened or is a folder.
    uint32_t ReadImage(const std::string& path, std::vector<uint8_t>& image);
    static uint32_t CheckImage(const uint8_t* image, size_t size);
    // `block` has `available` readable bytes: its header and payload must lie within them.
    // Only the top block may be a directory. `inflated`, when given, keeps the inflated copy of a
    // packed block for the next parse of the same block (and is used when it holds one).
    bool ParseBlock(const uint8_t* block, size_t available, bool top,
                    std::optional<std::vector<uint8_t>>* inflated = nullptr);
    // The inflated copy of a packed block (header and Declared payload bytes), or empty for none:
    // nothing inflated, fewer bytes than declared, or more than 4 MiB declared or inflated.
    // `block` is a checked header whose Length payload bytes follow it.
    // Throws std::runtime_error "error" for a stream that does not inflate to its end and check,
    // whatever its declared length up to 4 MiB. Touches no member: the load's workers call it.
    static std::vector<uint8_t> UnpackBlock(const uint8_t* block);
    bool ParseDirectory(const FduBlock& block);
    bool ReadVersion(const FduBlock& block);
    bool ReadHeaderExt(const FduBlock& block);
    bool ReadOpaque1580(const FduBlock& block);
    // Lays out the whole file in the zeroed image; returns the directory's payload length.
    // Throws FduImageFull when the document does not fit.
    uint32_t BuildImage(FduImage& image);
    uint8_t* WriteVersion(FduPlace place);
    uint8_t* WriteHeaderExt(FduPlace place);

    // ---- receiver text and CA names (fdu_text.cpp)
    // Receiver text (ISO 8859-5 with DVB codes) of at most n bytes to table text (Windows-1251).
    // `read`, when given, receives the bytes the text was read from (without the emphasis codes)
    // when encoding the text would not give them back, and is emptied otherwise.
    static std::string DecodeText(const uint8_t* text, size_t n, std::string* read = nullptr);
    // Table text to receiver text: at most 127 characters, then zeros to 128 bytes. `read`, when
    // not empty, holds the bytes a name was read from (BytesRead), which are given back instead.
    static std::array<uint8_t, 128> EncodeText(std::string_view text, std::string_view read = {});
    static std::string_view CaSystemName(uint32_t id);

    // The names of one table read from bytes that encoding their text would not give back
    // (0xAA, 0xAF, 0xF0-0xF3, 0xF5, 0xF8-0xFF read unchanged), by the Code of the row each was
    // read into: the text as the row holds it, and the bytes read, one per character. A writer
    // that finds a row's text unchanged writes the bytes read, whatever the order of rows,
    // pools and sections. A load empties them; Reset keeps them.
    struct ReadName {
        std::string text;
        std::string bytes;
    };
    using ReadNames = std::unordered_map<int32_t, ReadName>;
    ReadNames SatNamesRead, NetNamesRead, SvcNamesRead, GroupNamesRead;
    // Ties the name read into row `code` to the bytes DecodeText gave for it (none: a plain
    // reading, which drops an earlier one), both cut to the field's `limit` characters.
    static void KeepReadName(ReadNames& names, int32_t code, std::string_view text, std::string_view bytes,
                             size_t limit);
    // The bytes read for row `code` while its text is still `text`; empty otherwise.
    static std::string_view BytesRead(const ReadNames& names, int32_t code, std::string_view text);
    void ClearTextLoadState();

    // ---- satellites, LNBs, transponders (fdu_satellites.cpp)
    // Readers: false, with no row added, for another record size or a count (cut to the reader's
    // limit) the payload cannot hold. A Code already held (a second section of a kind) raises the
    // table's duplicate-key error; the refused row is dropped. Writers renumber N (satellites,
    // transponders) in the table's current order and fill the position maps.
    bool ReadSatellites(const FduBlock& block);
    bool ReadLnbs(const FduBlock& block);
    bool ReadTransponders(const FduBlock& block);
    uint8_t* WriteSatellites(FduPlace place);
    uint8_t* WriteLnbs(FduPlace place);
    uint8_t* WriteTransponders(FduPlace place);

    // Position maps between row Codes and record positions; a load empties both before it reads
    // (ClearSatelliteLoadState), a save does not.
    // SatOrdinalMap, on save: satellite Code -> the 0-based position at which WriteSatellites wrote
    //   that satellite in this save. Holds every satellite of the table; read it through SatOrdinal.
    std::unordered_map<int32_t, int32_t> SatOrdinalMap;
    // TpIndexMap: two uses that never share a member.
    //   ordinal, on save: transponder Code -> the 0-based position at which WriteTransponders wrote
    //     that transponder in this save. Holds every transponder of the table; read it through TpOrdinal.
    //   satIndex, on load: transponder record index (0..8999) -> the SatIdx word of that record in the
    //     file being loaded; 0 where the record gave no row (empty, beyond the count, not read).
    //     Read it through TpSatIndex.
    struct TpIndexMapType {
        std::unordered_map<int32_t, int32_t> ordinal;
        std::vector<uint16_t> satIndex = std::vector<uint16_t>(9000);
    };
    TpIndexMapType TpIndexMap;
    // Bounds-checked reads of the maps: 0 for a Code or record index the map does not hold.
    int32_t SatOrdinal(int64_t code) const;
    int32_t TpOrdinal(int64_t code) const;
    uint16_t TpSatIndex(int64_t recordIndex) const;

    // ---- services and name pools (fdu_services.cpp)
    // Beside the pools, by entry: the bytes read for the name of the row whose entry it is, while
    // that name is unchanged (empty: the entry is encoded; the writers of the rows fill them); and
    // the bytes entry i of LoadedSvcNames was read from, where encoding would not give them back.
    // Reset empties them with the pools.
    std::vector<std::string> SvcNamePoolRead, NetNamePoolRead;
    std::unordered_map<size_t, std::string> LoadedSvcNamesRead;
    bool ReadServices(const FduBlock& block);
    bool ReadNamePool(const FduBlock& block);
    void ResolveServiceNames();
    uint8_t* WriteServices(FduPlace place, int kind);
    uint8_t* WriteNamePool(FduPlace place, int kind);

    // ---- favourite groups, favourites, card sharing (fdu_favourites.cpp)
    bool ReadFavGroups(const FduBlock& block);
    bool ReadCardShare(const FduBlock& block);
    // Derives the favourites of the current ServiceTable row from its membership bits 0..15.
    void AddFavourites(uint32_t mask);
    // Bit (bit mod 32) of mask.
    bool IsInFavGroup(int bit, uint32_t mask) const;
    uint8_t* WriteFavGroups(FduPlace place);
    uint8_t* WriteCardShare(FduPlace place);
    // The records of the card-sharing section read last, exactly as read (CardShareCount of them).
    static constexpr size_t kCardShareMax = 20;
    static constexpr size_t kCardShareRecordSize = 124;
    std::array<std::array<uint8_t, kCardShareRecordSize>, kCardShareMax> CardShareRaw{};

    // ---- timers (fdu_alarms.cpp)
    // False for a count the payload cannot hold. A time past 23:59 raises ConvertError
    // "'H:M' is not a valid date and time"; that timer is dropped, those before it stay.
    bool ReadAlarms(const FduBlock& block);
    uint8_t* WriteAlarms(FduPlace place);

    // Per-load state of the section families (cleared when a load begins, never by Reset):
    // HeaderExt and the names kept by the text conversion here, then each family's own.
    void ClearLoadState();
    // Satellites, LNBs, transponders: empties SatOrdinalMap and zeroes TpIndexMap (fdu_satellites.cpp).
    void ClearSatelliteLoadState();
    // Services: empties LoadedSvcNames and zeroes the two service counters (fdu_services.cpp).
    void ClearServiceLoadState();
    // Favourites and card sharing: zeroes FavGroupNames, FavCounters, CardShareRaw and
    // CardShareCount (fdu_favourites.cpp).
    void ClearFavouriteLoadState();
};
