// The editing commands' bulk deletes through the real window, offscreen, each with the repaint
// that follows: deleting the satellite that carries the most channels, with the Filter command on
// and off, and deleting that satellite's channels alone. The document is the largest one the
// format holds (8000 transponders, 13,000 channels, their favourites), first as generated (its
// busiest satellite carrying some dozens of channels), then with its transponders on three
// satellites, so that the busiest carries thousands. Every iteration opens the document afresh
// and clicks the satellite, outside the measured time.

#include <map>

#include "support_window.h"

using namespace benchwindow;

namespace {

DocumentSpec Crowded()
{
    DocumentSpec s = DocumentSpec::Largest();
    s.satellites = 3;
    return s;
}

// The largest document as generated is the shared fixture's; the crowded one has its own.
std::unique_ptr<Fixture> theCrowded;

Fixture& Bench(bool crowded)
{
    if (crowded && !theCrowded) theCrowded = std::make_unique<Fixture>(Crowded(), "editing-crowded");
    Fixture& b = crowded ? *theCrowded : TheFixture();
    Fixture* const others[] = {theFixture.get(), theCrowded.get()};
    for (Fixture* other : others)
        if (other && other != &b) other->window->hide();
    b.window->show();
    b.UseWindow();
    return b;
}

// The view row of the satellite with the most channels, and how many it has.
std::pair<int, int> BusiestSatellite(TDM_Q4n& dm)
{
    std::map<int, int> perSatellite;
    dm.ServiceTable.SetFilter("");
    for (RowHandle r : dm.ServiceTable.Snapshot()) {
        const MemTable::RowReader reader(dm.ServiceTable, r);
        ++perSatellite[dm.ServiceTableSatIdx->AsInteger()];
    }
    int best = 0, count = -1;
    for (auto [sat, n] : perSatellite)
        if (n > count) best = sat, count = n;
    for (int i = 0; i < dm.SatelliteTable.ViewCount(); ++i) {
        const MemTable::RowReader reader(dm.SatelliteTable, dm.SatelliteTable.ViewRow(i));
        if (dm.SatelliteTableCode->AsInteger() == best) return {i, count};
    }
    throw std::runtime_error("no busiest satellite");
}

// Opens the document, sets the Filter command and clicks the busiest satellite, as a user would
// before the command; returns its channel count.
int Prepare(Fixture& b, bool filter)
{
    TfrmMain& w = *b.window;
    w.OpenFile(b.file);
    if (w.FilterItem->Checked() != filter) w.FilterItem->trigger();
    const auto [row, channels] = BusiestSatellite(*b.module);
    w.PageControl1Change();  // the view the tab sets, after the count above
    DBGrid& grid = *w.SatDBGrid;
    const QModelIndex cell = grid.model()->index(row, 1);
    grid.scrollTo(cell);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, grid.visualRect(cell).center());
    b.Repaint();
    return channels;
}

// state.range(0): 1 for the crowded document; range(1): 1 with the Filter command on.
void Run(benchmark::State& state, MenuItem* TfrmMain::*command)
{
    Fixture& b = Bench(state.range(0) != 0);
    const bool filter = state.range(1) != 0;
    int channels = 0, favourites = 0;
    const int paints = b.counter.paints;
    for (auto _ : state) {
        state.PauseTiming();
        channels = Prepare(b, filter);
        b.module->FavTable.SetFilter("");
        favourites = b.module->FavTable.RecordCount();
        state.ResumeTiming();
        ((*b.window).*command)->trigger();
        b.Repaint();
        state.PauseTiming();
        b.module->FavTable.SetFilter("");
        favourites -= b.module->FavTable.RecordCount();
        state.ResumeTiming();
    }
    state.counters["channels deleted"] = channels;
    state.counters["favourites deleted"] = favourites;
    CountPaints(state, b, paints);
}

void BM_DeleteBusiestSatellite(benchmark::State& state) { Run(state, &TfrmMain::TBXItem17); }
void BM_DeleteBusiestSatellitesChannels(benchmark::State& state) { Run(state, &TfrmMain::TBXItem4); }

}  // namespace

BENCHMARK(BM_DeleteBusiestSatellite)
    ->ArgNames({"crowded", "filter"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteBusiestSatellitesChannels)
    ->ArgNames({"crowded", "filter"})
    ->ArgsProduct({{1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Main(argc, argv, [] { theCrowded.reset(); });
}
