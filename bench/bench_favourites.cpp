// Favourites on the largest document (13,000 channels, 16 groups, thousands of favourites) in the
// window, offscreen: a plain click on a group, which rebuilds every channel's membership mask and
// numbers the groups, and one favourite moved up with the toolbar button, its channel along, the
// shown favourites renumbered. Each is measured as the user's click with the repaint that
// follows, and as the handler alone. The aim: the rebuild under 50 ms, Up under 16 ms.

#include <QToolBar>

#include <algorithm>

#include "support_window.h"

using namespace benchwindow;

namespace {

QPoint RowCentre(DBGrid& grid, int row)
{
    const QModelIndex index = grid.model()->index(row, 0);
    grid.scrollTo(index);
    return grid.visualRect(index).center();
}

// The favourites tab with the group that has the most favourites (after a load its Code is its
// row), and a TV favourite in the middle of its page current.
struct Favourites {
    Fixture& f = TheFixture();
    TfrmMain& w = *f.window;
    int group = 0;

    Favourites()
    {
        f.UseWindow();
        const auto& counters = w.FduFile.FavCounters;
        group = static_cast<int>(std::max_element(counters.begin(), counters.end()) - counters.begin());
        w.PageControl1->setCurrentIndex(2);
        w.glPageControl2->setCurrentIndex(0);
        ClickGroup();
        DBGrid& favs = *w.DBGridEh9;
        QTest::mouseClick(favs.viewport(), Qt::LeftButton, {}, RowCentre(favs, favs.model()->rowCount() / 2));
        f.Repaint();
    }
    void ClickGroup()
    {
        QTest::mouseClick(w.DBGridEh6->viewport(), Qt::LeftButton, {}, RowCentre(*w.DBGridEh6, group));
        f.Repaint();
    }
    void Press(MenuItem& item)
    {
        QTest::mouseClick(w.TBXToolbar6->widgetForAction(&item), Qt::LeftButton);
        f.Repaint();
    }
    void Counters(benchmark::State& state) const
    {
        state.counters["channels"] = f.module->ServiceTable.RecordCount();
        state.counters["favourites shown"] = f.module->FavTable.RecordCount();
    }
};

// Press and release on the current group's row: the full rebuild, then the repaint.
void BM_GroupPlainClick(benchmark::State& state)
{
    Favourites fav;
    for (auto _ : state) fav.ClickGroup();
    fav.Counters(state);
}

void BM_GroupRebuild_Handler(benchmark::State& state)
{
    Favourites fav;
    for (auto _ : state) fav.w.DBGridEh6MouseUp(fav.w.DBGridEh6);
    fav.Counters(state);
}

// Up on a favourite in the middle of the TV page; Down, untimed, puts it back.
void BM_FavouriteUp(benchmark::State& state)
{
    Favourites fav;
    for (auto _ : state) {
        fav.Press(*fav.w.UPItem);
        state.PauseTiming();
        fav.Press(*fav.w.DownItem);
        state.ResumeTiming();
    }
    fav.Counters(state);
}

void BM_FavouriteUp_Handler(benchmark::State& state)
{
    Favourites fav;
    for (auto _ : state) {
        fav.w.UPItemClick(fav.w.UPItem);
        state.PauseTiming();
        fav.w.DownItemClick(fav.w.DownItem);
        state.ResumeTiming();
    }
    fav.Counters(state);
}

}  // namespace

BENCHMARK(BM_GroupPlainClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupRebuild_Handler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FavouriteUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FavouriteUp_Handler)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return Main(argc, argv); }
