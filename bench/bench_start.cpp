// From nothing to the largest document on screen, offscreen, beside a plain QTableView showing the
// same TV rows: the window, its data module and the file named on the command line, as main()
// starts them, until the grids are drawn; and a plain grid holding the TV grid's texts of those
// rows, made and shown the same way, once over a QStandardItemModel filled item by item and once
// over a bare model that only hands out the texts. Each start ends with its window closed, untimed.
// The window's start and the QStandardItemModel one are timed again each as the only start of a
// new process, as a real start is.
// Then the paint alone: the shown window drawn again whole, as at its first show, and its four
// grids' cells alone, each beside the same with the cells drawn by the style's own road; and the
// plain grid over the same rows drawn again.

#include <QAbstractTableModel>
#include <QStandardItemModel>
#include <QTableView>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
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

    bool owned = true;  // the folder is this process's, removed at the end

    StartFixture() : StartFixture(NewFolder(), true) {}
    // The document in `dir`: generated there when `generate`, else as another process left it.
    StartFixture(std::string dir, bool generate) : folder(std::move(dir)), file(folder + "/largest.fdu"), owned(generate)
    {
        Codec codec;
        if (generate) {
            std::filesystem::create_directories(folder + "/app");
            if (codec.SaveGenerated(DocumentSpec::Largest(), file) != 0) throw std::runtime_error("save failed");
        }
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
        if (owned) std::filesystem::remove_all(folder, ec);
    }
    static std::string NewFolder()
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        return (base / ("tivano-bench-start-" + std::to_string(::getpid()))).string();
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

// The window, its data module and the file named on the command line, as main() starts them,
// until the grids are drawn. Ended by End(), which the timing leaves out.
struct StartedWindow {
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TDM_Q4n> module;
    bool exposed = false;
    void End()
    {
        DM_Q4n = nullptr;
        module.reset();
        window.reset();
        QCoreApplication::processEvents();
    }
};

StartedWindow StartWindow(const StartFixture& f, PaintCounter& counter)
{
    StartedWindow s;
    s.window = std::make_unique<TfrmMain>(f.Options());
    s.module = std::make_unique<TDM_Q4n>(*s.window);
    DM_Q4n = s.module.get();
    s.window->ConnectDataModule(*s.module);
    for (DBGrid* grid : {s.window->SVC_TVGridEh, s.window->SatDBGrid, s.window->TpDBGrid, s.window->LNBDBGrid})
        grid->viewport()->installEventFilter(&counter);
    s.window->show();
    s.exposed = QTest::qWaitForWindowExposed(s.window.get());
    QCoreApplication::processEvents();
    return s;
}

void BM_StartToShown_Window(benchmark::State& state)
{
    StartFixture& f = TheStartFixture();
    int services = 0;
    PaintCounter counter;
    for (auto _ : state) {
        StartedWindow started = StartWindow(f, counter);
        if (!started.exposed) state.SkipWithError("window not exposed");
        state.PauseTiming();
        services = started.module->ServiceTable.RecordCount();
        started.End();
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

// A plain view over `model`, shown until drawn, then ended with the timing paused where there is one.
bool ShownPlainView(std::unique_ptr<QAbstractItemModel> model, benchmark::State* state = nullptr)
{
    auto view = std::make_unique<QTableView>();
    view->setModel(model.get());
    view->resize(1024, 768);
    view->show();
    const bool exposed = QTest::qWaitForWindowExposed(view.get());
    QCoreApplication::processEvents();
    if (state) state->PauseTiming();
    view.reset();
    model.reset();
    QCoreApplication::processEvents();
    if (state) state->ResumeTiming();
    return exposed;
}

// Shows a plain view over the model `make` builds, until it is drawn.
template <class Make>
void ShowPlainView(benchmark::State& state, Make make)
{
    StartFixture& f = TheStartFixture();
    for (auto _ : state) {
        if (!ShownPlainView(make(f), &state)) state.SkipWithError("view not exposed");
    }
    state.counters["tv_rows"] = static_cast<double>(f.rows.size());
}

// The TV rows' texts in a QStandardItemModel, filled item by item.
std::unique_ptr<QAbstractItemModel> StandardModelOf(const StartFixture& f)
{
    auto model = std::make_unique<QStandardItemModel>(static_cast<int>(f.rows.size()), static_cast<int>(f.titles.size()));
    for (size_t c = 0; c < f.titles.size(); ++c) model->setHorizontalHeaderItem(static_cast<int>(c), new QStandardItem(f.titles[c]));
    for (size_t r = 0; r < f.rows.size(); ++r)
        for (size_t c = 0; c < f.titles.size(); ++c)
            model->setItem(static_cast<int>(r), static_cast<int>(c), new QStandardItem(f.rows[r][c]));
    return model;
}

void BM_StartToShownBound_PlainTableView(benchmark::State& state) { ShowPlainView(state, StandardModelOf); }

// The same two starts, each the first and only one of a process of its own, as a real start is:
// this program runs itself with --start-once=window|plain FOLDER, which makes the application
// object and reads the texts untimed, then times one start and prints its milliseconds. Repeated
// starts in one process meet the caches and the heap the starts before them left.
constexpr const char* kStartOnce = "--start-once=";

int StartOnce(int argc, char** argv)
{
    const std::string_view which = std::string_view(argv[1]).substr(std::strlen(kStartOnce));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    StartFixture f(argv[2], false);
    PaintCounter counter;
    const auto t0 = std::chrono::steady_clock::now();
    bool shown = false;
    std::optional<StartedWindow> started;
    if (which == "window") {
        started = StartWindow(f, counter);
        shown = started->exposed;
    } else if (which == "plain") {
        shown = ShownPlainView(StandardModelOf(f));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (started) started->End();
    if (!shown) return 1;
    std::printf("%.3f\n", ms);
    return 0;
}

// Runs one start in a new process of this program; its milliseconds, or a negative value.
double StartInNewProcess(const char* which, const std::string& folder)
{
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, out[1], 1);
    posix_spawn_file_actions_addclose(&io, out[0]);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string mode = std::string(kStartOnce) + which;
    std::string dir = folder;
    char* args[] = {self.data(), mode.data(), dir.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &io, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&io);
    ::close(out[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
    return std::strtod(text.c_str(), nullptr);
}

void StartFreshProcess(benchmark::State& state, const char* which)
{
    StartFixture& f = TheStartFixture();
    for (auto _ : state) {
        const double ms = StartInNewProcess(which, f.folder);
        if (ms < 0) {
            state.SkipWithError("the start in a new process failed");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_StartToShownFreshProcess_Window(benchmark::State& state) { StartFreshProcess(state, "window"); }
void BM_StartToShownFreshProcessBound_PlainTableView(benchmark::State& state) { StartFreshProcess(state, "plain"); }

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
BENCHMARK(BM_StartToShownFreshProcess_Window)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StartToShownFreshProcessBound_PlainTableView)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PaintShown_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintShown_WindowStyleRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintCells_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintCells_WindowStyleRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintShownBound_PlainTableView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartPart_WindowConstructor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartPart_ConnectDataModule)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]).starts_with(kStartOnce)) return StartOnce(argc, argv);
    return benchwindow::Main(argc, argv);
}
