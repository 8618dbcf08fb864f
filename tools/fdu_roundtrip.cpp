// fdu-roundtrip IN OUT: does to the codec what the window's Open and then Save do, without a
// window: empty the tables, reset, load IN, then reset and save OUT. The save runs also after a
// load that failed or raised, as a Save in the window would. Every message the codec shows and
// every exception text goes to stderr; the exit code is 1 when there was any, else 0.

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "data/data_module.h"
#include "data/headless_main_window.h"
#include "fdu/fdu.h"
#include "platform/messages.h"

namespace {

// The folder of this executable, ending in "/", as the window's AppDir is.
std::string ExecutableFolder(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0, ec);
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Posts a pending edit or insert, as Save does before it writes.
void PostPending(MemTable& table, bool insertToo)
{
    if (table.State() == TableState::Edit || (insertToo && table.State() == TableState::Insert)) table.Post();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: fdu-roundtrip IN OUT\n";
        return 2;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];

    StderrMessages report;
    ScopedMessageHandler guard(report);
    try {
        HeadlessMainWindow window(ExecutableFolder(argv[0]));
        TDM_Q4n dm(window);
        DM_Q4n = &dm;
        CFdu fdu;

        // Open: filters cleared, grids detached, tables emptied, the codec reset and loading.
        try {
            dm.ClearFilters();
            dm.DisableAllControls();
            try {
                dm.EmptyTables();
                fdu.Reset();
                fdu.LoadFromFile(in);
            } catch (...) {
                dm.EnableAllControls();
                throw;
            }
            dm.EnableAllControls();
        } catch (const std::exception& e) {
            report.Report(e.what());
        }

        // Save: pending edits posted, filters cleared, grids detached, the codec reset and writing.
        try {
            PostPending(dm.SatelliteTable, true);
            PostPending(dm.LnbTable, false);
            PostPending(dm.TrTable, true);
            PostPending(dm.ServiceTable, true);
            PostPending(dm.GroupFavTable, false);
            PostPending(dm.FavTable, true);
            PostPending(dm.AlarmTable, true);
            dm.ClearFilters();
            dm.DisableAllControls();
            uint32_t code = 0;
            try {
                fdu.Reset();
                code = fdu.SaveToFile(out);
            } catch (...) {
                dm.EnableAllControls();
                throw;
            }
            dm.EnableAllControls();
            if (code != 0) ShowMessage(CFdu::ErrorText(code));
        } catch (const std::exception& e) {
            report.Report(e.what());
        }
    } catch (const std::exception& e) {
        report.Report(e.what());
    }
    return report.count > 0 ? 1 : 0;
}
