#pragma once
// The window's benchmarks: the real window, offscreen, on the largest generated document, with the
// codec of the same run beside it, and a count of the grids' paints.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QTest>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "fdu/support_generator.h"
#include "platform/messages.h"
#include "platform/qt/qt_messages.h"

namespace benchwindow {

using fdutest::Codec;
using fdutest::DocumentSpec;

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

    // The document generated from `spec`, in a folder named after `name`.
    explicit Fixture(const DocumentSpec& spec = DocumentSpec::Largest(), const std::string& name = "window")
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = (base / ("tivano-bench-" + name + "-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder + "/app");
        file = folder + "/largest.fdu";
        codec = std::make_unique<Codec>();
        if (codec->SaveGenerated(spec, file) != 0) throw std::runtime_error("save failed");

        // The window as main() makes it, with its settings, registry and XDG folders in the bench's folder.
        window = std::make_unique<TfrmMain>(MainWindowOptions::InFolder(folder));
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
inline std::unique_ptr<Fixture> theFixture;

inline Fixture& TheFixture()
{
    if (!theFixture) theFixture = std::make_unique<Fixture>();
    return *theFixture;
}

// Paints of the TV, radio and satellite grids per iteration, counted from `before`.
inline void CountPaints(benchmark::State& state, const Fixture& f, int before)
{
    state.counters["paints"] = benchmark::Counter(f.counter.paints - before, benchmark::Counter::kAvgIterations);
}

// The main of a window benchmark: offscreen unless told otherwise, the fixture (and what `cleanup`
// ends) ended before the application object.
inline int Main(int argc, char** argv, void (*cleanup)() = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (cleanup) cleanup();
    theFixture.reset();
    return 0;
}

}  // namespace benchwindow
