// Row ordering on the largest document, offscreen, each with the refresh, the locate and the
// repaint of the window that follow: one keystroke in the TV position editor that moves a channel
// from the last of the 9,000 TV places to the first, and one drag of a channel across the TV grid.
// The aim is under 16 ms each, so that typing and dragging feel instant.

#include <QLineEdit>
#include <QTest>

#include "support_window.h"

using namespace benchwindow;

namespace {

void BM_TvEditorKeystrokeLastToFirst(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    TfrmMain& w = *f.window;
    TDM_Q4n& dm = *f.module;
    w.PageControl1->setCurrentIndex(0);
    f.Repaint();
    QLineEdit& edit = *w.TBXSpinEditItem1->Editor();
    const int paints = f.counter.paints;
    for (auto _ : state) {
        state.PauseTiming();
        dm.ServiceTable.Last();  // the last TV channel, place 9,000
        edit.setFocus();
        edit.selectAll();
        f.Repaint();
        state.ResumeTiming();
        QTest::keyClick(&edit, Qt::Key_1);
        f.Repaint();
        state.PauseTiming();
        if (dm.ServiceTable.RecNo() != 1 || dm.ServicePlace() != 1) {
            state.SkipWithError("the channel did not move to the first place");
            break;
        }
        state.ResumeTiming();
    }
    CountPaints(state, f, paints);
    state.counters["tv channels"] = dm.ServiceTable.RecordCount();
    w.PageControl1->setFocus();
    f.Repaint();
}

// Press on the first row shown, the mouse over every row down to the last one shown, release.
void BM_TvGridDragAcross(benchmark::State& state)
{
    Fixture& f = TheFixture();
    f.UseWindow();
    TfrmMain& w = *f.window;
    TDM_Q4n& dm = *f.module;
    w.PageControl1->setCurrentIndex(0);
    DBGrid& grid = *w.SVC_TVGridEh;
    dm.ServiceTable.First();
    f.Repaint();
    QWidget* viewport = grid.viewport();
    const int top = grid.rowAt(0);
    int bottom = grid.rowAt(viewport->height() - 1);
    if (bottom < 0) bottom = grid.model()->rowCount() - 1;
    auto centre = [&](int row) { return grid.visualRect(grid.model()->index(row, 1)).center(); };
    const int paints = f.counter.paints;
    for (auto _ : state) {
        const int from = dm.ServiceTable.RecNo();
        QTest::mousePress(viewport, Qt::LeftButton, {}, centre(top));
        for (int row = top + 1; row <= bottom; ++row) QTest::mouseMove(viewport, centre(row));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(bottom));
        f.Repaint();
        state.PauseTiming();
        if (dm.ServiceTable.RecNo() == from) {
            state.SkipWithError("the channel did not move");
            break;
        }
        dm.ServiceTable.First();
        f.Repaint();
        state.ResumeTiming();
    }
    CountPaints(state, f, paints);
    state.counters["rows passed"] = bottom - top;
}

}  // namespace

BENCHMARK(BM_TvEditorKeystrokeLastToFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TvGridDragAcross)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchwindow::Main(argc, argv); }
