// The window on the largest document, offscreen: Open and Save through the window beside the
// codec's own load and save of the same file in the same run, and the switches a user makes on it
// (TV/radio tab, the satellite clicked with the Filter on, the Filter command), each with the
// repaint of the window that follows.
//
// The window's Open and the codec's load both empty the tables of the document before; the
// difference between them is what the window adds (filters, the grids' reattaching, the tab
// filter, the card-sharing submenu, the repaint).

#include <QTabWidget>

#include "support_window.h"

using namespace benchwindow;

namespace {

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

int main(int argc, char** argv) { return benchwindow::Main(argc, argv); }
