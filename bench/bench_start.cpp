// From nothing to the largest document on screen, offscreen, beside a plain QTableView showing the
// same TV rows: the window, its data module and the file named on the command line, as main()
// starts them, until the grids are drawn; and a plain grid holding the TV grid's texts of those
// rows, made and shown the same way, once over a QStandardItemModel filled item by item and once
// over a bare model that only hands out the texts. Each start ends with its window closed, untimed.
// Then the paint alone: the shown window drawn again whole, as at its first show, and its four
// grids' cells alone, each beside the same with the cells drawn by the style's own road; and the
// plain grid over the same rows drawn again.

#include <QAbstractTableModel>
#include <QStandardItemModel>
#include <QTableView>

#include <vector>

#include "platform/qt/grid_delegate.h"
#include "support_window.h"

using namespace benchwindow;

namespace {

struct StartFixture {
    SilentMessages quiet;
    ScopedMessageHandler guard{quiet};
    std::string folder;
    std::string file;
    std::vector<std::vector<QString>> rows;  // the TV grid's texts, row by row
    std::vector<QString> titles;

    StartFixture()
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder = (base / ("tivano-bench-start-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder + "/app");
        file = folder + "/largest.fdu";
        Codec codec;
        if (codec.SaveGenerated(DocumentSpec::Largest(), file) != 0) throw std::runtime_error("save failed");
        codec.Open(file);
        MemTable& svc = codec.dm.ServiceTable;
        svc.SetFilter("TypCh=1");
        std::vector<Field*> shown;
        for (const auto& f : svc.Fields())
            if (f->Visible()) {
                shown.push_back(f.get());
                titles.push_back(QString::fromStdString(f->DisplayLabel()));
            }
        for (RowHandle row : svc.Snapshot()) {
            MemTable::RowReader reader(svc, row);
            std::vector<QString>& texts = rows.emplace_back();
            for (Field* f : shown) texts.push_back(QString::fromLatin1(f->AsString()));
        }
    }
    ~StartFixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    MainWindowOptions Options() const
    {
        return MainWindowOptions::InFolder(folder, {file});
    }
};

StartFixture& TheStartFixture()
{
    static StartFixture fixture;
    return fixture;
}

void BM_StartToShown_Window(benchmark::State& state)
{
    StartFixture& f = TheStartFixture();
    int services = 0;
    PaintCounter counter;
    for (auto _ : state) {
        auto window = std::make_unique<TfrmMain>(f.Options());
        auto module = std::make_unique<TDM_Q4n>(*window);
        DM_Q4n = module.get();
        window->ConnectDataModule(*module);
        for (DBGrid* grid : {window->SVC_TVGridEh, window->SatDBGrid, window->TpDBGrid, window->LNBDBGrid})
            grid->viewport()->installEventFilter(&counter);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) state.SkipWithError("window not exposed");
        QCoreApplication::processEvents();
        state.PauseTiming();
        services = module->ServiceTable.RecordCount();
        DM_Q4n = nullptr;
        module.reset();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["tv_rows"] = services;
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

// The first two parts of that start on their own: the window's constructor (its design and the
// creation event), and the data module made and bound to the window's components.
void BM_StartPart_WindowConstructor(benchmark::State& state)
{
    StartFixture& f = TheStartFixture();
    for (auto _ : state) {
        auto window = std::make_unique<TfrmMain>(f.Options());
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_StartPart_ConnectDataModule(benchmark::State& state)
{
    StartFixture& f = TheStartFixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TfrmMain>(f.Options());
        state.ResumeTiming();
        auto module = std::make_unique<TDM_Q4n>(*window);
        DM_Q4n = module.get();
        window->ConnectDataModule(*module);
        state.PauseTiming();
        DM_Q4n = nullptr;
        module.reset();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// A table model over the texts, as plain as a grid's model gets.
class TextModel : public QAbstractTableModel {
public:
    TextModel(const std::vector<std::vector<QString>>& rows, const std::vector<QString>& titles)
        : rows_(rows), titles_(titles)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(titles_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole) return {};
        return rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole) return {};
        if (o == Qt::Horizontal) return titles_[static_cast<size_t>(section)];
        return section + 1;
    }

private:
    std::vector<std::vector<QString>> rows_;
    const std::vector<QString>& titles_;
};

// Shows a plain view over the model `make` builds, until it is drawn.
template <class Make>
void ShowPlainView(benchmark::State& state, Make make)
{
    StartFixture& f = TheStartFixture();
    for (auto _ : state) {
        std::unique_ptr<QAbstractItemModel> model = make(f);
        auto view = std::make_unique<QTableView>();
        view->setModel(model.get());
        view->resize(1024, 768);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) state.SkipWithError("view not exposed");
        QCoreApplication::processEvents();
        state.PauseTiming();
        view.reset();
        model.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["tv_rows"] = static_cast<double>(f.rows.size());
}

void BM_StartToShownBound_PlainTableView(benchmark::State& state)
{
    ShowPlainView(state, [](const StartFixture& f) {
        auto model = std::make_unique<QStandardItemModel>(static_cast<int>(f.rows.size()), static_cast<int>(f.titles.size()));
        for (size_t c = 0; c < f.titles.size(); ++c) model->setHorizontalHeaderItem(static_cast<int>(c), new QStandardItem(f.titles[c]));
        for (size_t r = 0; r < f.rows.size(); ++r)
            for (size_t c = 0; c < f.titles.size(); ++c)
                model->setItem(static_cast<int>(r), static_cast<int>(c), new QStandardItem(f.rows[r][c]));
        return model;
    });
}

void BM_StartToShownBound_BareTableView(benchmark::State& state)
{
    // The rows copied in, as a load would.
    ShowPlainView(state, [](const StartFixture& f) { return std::make_unique<TextModel>(f.rows, f.titles); });
}

// Draws `widget` and all its children whole, as its first show does (a repaint of a shown window
// offscreen would leave its children undrawn).
void RepaintWhole(QWidget& widget) { benchmark::DoNotOptimize(widget.grab()); }

// A grid's cells drawn whole by the style, given the whole cell for the text as the grid's own
// delegate gives it.
class StyleRoadDelegate : public GridDelegate {
public:
    using GridDelegate::GridDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        constexpr auto kBeside = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        if (!(opt.features & kBeside)) opt.features &= ~QStyleOptionViewItem::HasDisplay;
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }
};

// The shown window drawn whole, or only its four grids' cells, drawn by the grids' own delegate or
// by the style's road.
void PaintWindow(benchmark::State& state, bool styleRoad, bool cellsOnly)
{
    StartFixture& f = TheStartFixture();
    TfrmMain window(f.Options());
    TDM_Q4n module(window);
    DM_Q4n = &module;
    window.ConnectDataModule(module);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("window not exposed");
    QCoreApplication::processEvents();
    PaintCounter counter;
    std::vector<std::unique_ptr<StyleRoadDelegate>> delegates;
    const std::vector<DBGrid*> grids{window.SVC_TVGridEh, window.SatDBGrid, window.TpDBGrid, window.LNBDBGrid};
    for (DBGrid* grid : grids) {
        grid->viewport()->installEventFilter(&counter);
        if (styleRoad) grid->setItemDelegate(delegates.emplace_back(std::make_unique<StyleRoadDelegate>(*grid)).get());
    }
    if (cellsOnly) {
        for (auto _ : state)
            for (DBGrid* grid : grids) RepaintWhole(*grid->viewport());
    } else {
        for (auto _ : state) RepaintWhole(window);
    }
    state.counters["tv_rows"] = module.ServiceTable.RecordCount();
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    DM_Q4n = nullptr;
}

void BM_PaintShown_Window(benchmark::State& state) { PaintWindow(state, false, false); }

void BM_PaintShown_WindowStyleRoad(benchmark::State& state) { PaintWindow(state, true, false); }

void BM_PaintCells_Window(benchmark::State& state) { PaintWindow(state, false, true); }

void BM_PaintCells_WindowStyleRoad(benchmark::State& state) { PaintWindow(state, true, true); }

void BM_PaintShownBound_PlainTableView(benchmark::State& state)
{
    StartFixture& f = TheStartFixture();
    TextModel model(f.rows, f.titles);
    QTableView view;
    view.setModel(&model);
    view.resize(1024, 768);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) state.SkipWithError("view not exposed");
    QCoreApplication::processEvents();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    for (auto _ : state) RepaintWhole(view);
    state.counters["tv_rows"] = static_cast<double>(f.rows.size());
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_StartToShown_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartToShownBound_PlainTableView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartToShownBound_BareTableView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintShown_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintShown_WindowStyleRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintCells_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintCells_WindowStyleRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintShownBound_PlainTableView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartPart_WindowConstructor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartPart_ConnectDataModule)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return benchwindow::Main(argc, argv); }
