// The window on the largest document, offscreen: Open and Save through the window beside the
// codec's own load and save of the same file in the same run, and the switches a user makes on it
// (TV/radio tab, the satellite clicked with the Filter on, the Filter command), each with the
// repaint of the window that follows.
//
// The window's Open and the codec's load both empty the tables of the document before; the
// difference between them is what the window adds (filters, the grids' reattaching, the tab
// filter, the card-sharing submenu, the repaint).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "fdu/support_generator.h"
#include "platform/messages.h"
#include "platform/qt/qt_messages.h"

using namespace fdutest;

namespace {

// Counts the paints of the grids it watches, to show that the drawing took place.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Fixture {
    PaintCounter counter;
    SilentMessages quiet;
    ScopedMessageHandler guard{quiet};
    std::string folder;
    std::string file;
    std::unique_ptr<Codec> codec;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TDM_Q4n> module;

    Fixture()
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = (base / ("tivano-bench-window-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder + "/app");
        file = folder + "/largest.fdu";
        codec = std::make_unique<Codec>();
        if (codec->SaveGenerated(DocumentSpec::Largest(), file) != 0) throw std::runtime_error("save failed");

        // The window as main() makes it, with its settings, registry and XDG folders in the bench's folder.
        MainWindowOptions o;
        o.appDir = folder + "/app/";
        o.executablePath = folder + "/app/tivano";
        o.registryFile = folder + "/registry.ini";
        o.xdgDataHome = folder + "/data";
        o.xdgConfigHome = folder + "/config";
        window = std::make_unique<TfrmMain>(o);
        module = std::make_unique<TDM_Q4n>(*window);
        UseWindow();
        window->ConnectDataModule(*module);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) throw std::runtime_error("window not exposed");
        window->SVC_TVGridEh->viewport()->installEventFilter(&counter);
        window->SVC_Rd_Grid->viewport()->installEventFilter(&counter);
        window->SatDBGrid->viewport()->installEventFilter(&counter);
        window->OpenFile(file);
        Repaint();
    }
    ~Fixture()
    {
        module.reset();
        window.reset();
        codec.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The codec reaches its tables through the one data module pointer.
    void UseWindow() { DM_Q4n = module.get(); }
    void UseCodec() { DM_Q4n = &codec->dm; }

    // What the user sees after a change: the pending events run, the changed widgets among them
    // drawn.
    void Repaint() { QCoreApplication::processEvents(); }

};

// Made at the first benchmark, ended before the application object.
std::unique_ptr<Fixture> theFixture;

Fixture& TheFixture()
{
    if (!theFixture) theFixture = std::make_unique<Fixture>();
    return *theFixture;
}

// Paints of the TV, radio and satellite grids per iteration, counted from `before`.
void CountPaints(benchmark::State& state, const Fixture& f, int before)
{
    state.counters["paints"] = benchmark::Counter(f.counter.paints - before, benchmark::Counter::kAvgIterations);
}

void BM_CodecOpenLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseCodec();
    for (auto _ : state) f.codec->Open(f.file);
    state.counters["services"] = f.codec->dm.ServiceTable.RecordCount();
    f.UseWindow();
}

void BM_WindowOpenLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    const int paints = f.counter.paints;
    for (auto _ : state) {
        f.window->OpenFile(f.file);
        f.Repaint();
    }
    CountPaints(state, f, paints);
    state.counters["services"] = f.module->ServiceTable.RecordCount();
}

void BM_CodecSaveLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseCodec();
    const std::string out = f.folder + "/codec-saved.fdu";
    for (auto _ : state)
        if (f.codec->Save(out) != 0) state.SkipWithError("save failed");
    f.UseWindow();
}

void BM_WindowSaveLargest(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    f.window->FduFile.FileName = f.folder + "/window-saved.fdu";
    const int paints = f.counter.paints;
    for (auto _ : state) {
        f.window->SaveItem->Click();
        f.Repaint();
        if (!f.window->LastSaveWritten) state.SkipWithError("save failed");
    }
    CountPaints(state, f, paints);
}

// The user's click on the other main tab, the TV and radio tabs by turns.
void BM_TabSwitchTvRadio(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    int tab = 0;
    const int paints = f.counter.paints;
    for (auto _ : state) {
        tab = 1 - tab;
        f.window->PageControl1->setCurrentIndex(tab);
        f.Repaint();
    }
    CountPaints(state, f, paints);
    f.window->PageControl1->setCurrentIndex(0);
    f.Repaint();
}

// With the Filter on, a click on another satellite: transponders and channels narrowed to it.
void BM_SatelliteFilterClick(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    DBGrid& grid = *f.window->SatDBGrid;
    if (!f.window->FilterItem->Checked()) f.window->FilterItem->Click();
    const QPoint rows[2] = {grid.visualRect(grid.model()->index(0, 1)).center(),
                            grid.visualRect(grid.model()->index(1, 1)).center()};
    int r = 0;
    const int paints = f.counter.paints;
    for (auto _ : state) {
        r = 1 - r;
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, rows[r]);
        f.Repaint();
    }
    CountPaints(state, f, paints);
    state.counters["services shown"] = f.module->ServiceTable.ViewCount();
    f.window->FilterItem->Click();
    f.Repaint();
}

// The Filter command switched on and off by turns.
void BM_FilterCommandToggle(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    const int paints = f.counter.paints;
    for (auto _ : state) {
        f.window->FilterItem->trigger();
        f.Repaint();
    }
    CountPaints(state, f, paints);
    if (f.window->FilterItem->Checked()) f.window->FilterItem->Click();
    f.Repaint();
}

}  // namespace

BENCHMARK(BM_CodecOpenLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowOpenLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecSaveLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSaveLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabSwitchTvRadio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SatelliteFilterClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterCommandToggle)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theFixture.reset();
    return 0;
}
