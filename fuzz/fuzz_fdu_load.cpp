// Loads arbitrary bytes through the codec's load road, then builds a save image of whatever the
// tables hold. The data module is created once; every input starts from emptied tables, as Open
// does. The exceptions the load raises on purpose are outcomes, not findings: a stream that does
// not inflate ("error"), a second section of one kind (duplicate Code) and a timer time past
// 23:59. Anything else escapes and is reported.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "data/headless_main_window.h"
#include "fdu/fdu.h"
#include "platform/messages.h"

namespace {

struct Program {
    SilentMessages messages;
    ScopedMessageHandler guard{messages};
    HeadlessMainWindow window{"/nonexistent/"};
    TDM_Q4n dm{window};
    CFdu fdu;
    FduImage image;
    Program() { DM_Q4n = &dm; }
};

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Program* program = new Program;
    Program& p = *program;

    p.dm.ClearFilters();
    p.dm.EmptyTables();
    p.fdu.Reset();
    try {
        p.fdu.LoadFromImage(std::vector<uint8_t>(data, data + size), "fuzz.fdu");
    } catch (const ConvertError& e) {
        if (!EndsWith(e.what(), "is not a valid date and time")) throw;
    } catch (const TableError& e) {
        if (std::string(e.what()).rfind("Key violation: duplicate Code", 0) != 0) throw;
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()) != "error") throw;
    }

    // The writers walk what the readers left, as a Save after this Open would: pending edits
    // posted (a row refused for its duplicate Code is refused again), filters cleared, reset.
    try {
        for (MemTable* t : p.dm.DocumentTables())
            if (t->State() == TableState::Edit || t->State() == TableState::Insert) t->Post();
    } catch (const TableError& e) {
        if (std::string(e.what()).rfind("Key violation: duplicate Code", 0) != 0) throw;
        return 0;
    }
    p.dm.ClearFilters();
    p.fdu.Reset();
    p.image.bytes.assign(kFduImageCapacity, 0);
    try {
        p.fdu.BuildImage(p.image);
    } catch (const FduImageFull&) {
    }
    return 0;
}
