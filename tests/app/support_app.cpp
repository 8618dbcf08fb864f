/*
 * Drives the real main window for tests and makes the files they feed it. Codec helpers go through
 * WithCodec, so a document can be written or dumped while a Program is running. AppTest builds
 * options inside its temporary folder and hands them to Program, which creates the window,
 * connects the data module and waits until the window is active. Click and drag helpers send mouse
 * events at positions worked out from the grid, header or tab bar, then call Settle so that queued
 * reactions have run before the test looks.
 */
#include "app/support_app.h"

#include <QApplication>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/qt/qt_messages.h"
#include "platform/qt/text_codec_qt.h"

namespace apptest {

namespace fs = std::filesystem;

std::string ShippedLanguageFile() { return std::string(TIVANO_SOURCE_DIR) + "/src/app/Language/English.lng"; }

void WriteGeneratedDocument(const DocumentSpec& spec, const std::string& path)
{
    // A non-zero code ends the test by exception here, before anything tries to open a document
    // that was not saved.
    const uint32_t code = WithCodec([&](fdutest::Codec& c) { return c.SaveGenerated(spec, path); });
    if (code != 0) throw std::runtime_error("the generated document was not written");
}

uint32_t CodecResave(const std::string& from, const std::string& to)
{
    return WithCodec([&](fdutest::Codec& c) {
        c.Open(from);
        return c.Save(to);
    });
}

std::vector<std::string> CodecDump(const std::string& path)
{
    return WithCodec([&](fdutest::Codec& c) {
        c.Open(path);
        return fdutest::DumpDocument(c.dm);
    });
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so check that it exists where the
    // difference matters.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // when the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> ReadBytes(const std::string& path) { return fdutest::ReadFileBytes(path); }

// ---------------------------------------------------------------- dialogs

ScopedFileDialogs::ScopedFileDialogs() : saved_(CurrentFileDialogs())
{
    // Answers are used from the front. With {"a", nullopt} the first dialog gets "a", the second a
    // cancel from the list, and the third a cancel because the list is empty.
    auto answer = [](std::vector<std::optional<std::string>>& answers) -> std::optional<std::string> {
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    // The handlers hold this guard's address, so they must not outlive it. The folder is noted
    // before the answer is taken, so cancelled dialogs are recorded too.
    CurrentFileDialogs().open = [this, answer](QWidget*, const std::string& dir) {
        openStartDirs.push_back(dir);
        return answer(openAnswers);
    };
    CurrentFileDialogs().save = [this, answer](QWidget*, const std::string& dir) {
        saveStartDirs.push_back(dir);
        return answer(saveAnswers);
    };
}

ScopedFileDialogs::~ScopedFileDialogs() { CurrentFileDialogs() = saved_; }

// ---------------------------------------------------------------- the program

Program::Program(const MainWindowOptions& options)
    : window_(std::make_unique<TfrmMain>(options)),
      module_(std::make_unique<TDM_Q4n>(*window_)),
      w(*window_),
      dm(*module_)
{
    // The global is set before the module is connected and the window shown, so code run by either
    // step already finds this module.
    DM_Q4n = &dm;
    w.ConnectDataModule(dm);
    w.show();
    // A constructor cannot use gtest's ASSERT macros, so a timeout is recorded as a failure and
    // the test goes on.
    if (!QTest::qWaitForWindowExposed(&w)) ADD_FAILURE() << "the window was not exposed";
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) ADD_FAILURE() << "the window did not become active";
    Settle();
}

Program::~Program()
{
    module_.reset();
    window_.reset();
}

void Program::Close()
{
    // The window and module objects live on until the Program is destroyed, so a test can still
    // inspect them after closing.
    w.close();
    Settle();
}

// ---------------------------------------------------------------- the fixture

AppTest::AppTest() : appDir(temp.File("app") + "/") { fs::create_directories(appDir); }

MainWindowOptions AppTest::Options(std::vector<std::string> arguments) const
{
    return MainWindowOptions::InFolder(temp.Path(), std::move(arguments));
}

std::unique_ptr<Program> AppTest::Start(std::vector<std::string> arguments) const
{
    return std::make_unique<Program>(Options(std::move(arguments)));
}

void AppTest::InstallShippedLanguage() const
{
    fs::create_directories(LanguageDir());
    fs::copy_file(ShippedLanguageFile(), LanguageDir() + "English.lng", fs::copy_options::overwrite_existing);
}

void AppTest::WriteLanguage(const std::string& name, const std::string& text) const { WriteText(LanguageDir() + name, text); }

std::string AppTest::Document(const DocumentSpec& spec, const std::string& name) const
{
    const std::string path = temp.File(name);
    WriteGeneratedDocument(spec, path);
    return path;
}

// ---------------------------------------------------------------- widgets

QPoint CellCentre(DBGrid& grid, int row, const char* field)
{
    int column = 0;
    if (field) {
        GridColumn* c = grid.ColumnByField(field);
        if (!c) throw std::runtime_error(std::string("no column ") + field);
        column = c->Index();
    } else {
        // Without a field the leftmost column on screen is taken; its logical number is needed
        // because the model does not follow moved columns.
        column = grid.horizontalHeader()->logicalIndex(0);
    }
    const QModelIndex index = grid.model()->index(row, column);
    // Scrolling comes first, since visualRect is relative to the viewport and changes with the
    // scroll position.
    grid.scrollTo(index);
    return grid.visualRect(index).center();
}

void ClickRow(DBGrid& grid, int row, Qt::MouseButton button)
{
    QTest::mouseClick(grid.viewport(), button, Qt::NoModifier, CellCentre(grid, row));
    Settle();
}

void DragRow(DBGrid& grid, int from, int to, Qt::MouseButton button)
{
    QTest::mousePress(grid.viewport(), button, Qt::NoModifier, CellCentre(grid, from));
    // Dragging from 3 to 1 gives step -1 and moves over rows 2 and 1. With equal rows the loop is
    // skipped, leaving a press and a release.
    const int step = from < to ? 1 : -1;
    for (int row = from; row != to; row += step) QTest::mouseMove(grid.viewport(), CellCentre(grid, row + step));
    QTest::mouseRelease(grid.viewport(), button, Qt::NoModifier, CellCentre(grid, to));
    Settle();
}

void ClickTitle(DBGrid& grid, const char* field)
{
    GridColumn* c = grid.ColumnByField(field);
    if (!c) throw std::runtime_error(std::string("no column ") + field);
    QHeaderView* header = grid.horizontalHeader();
    // The middle of the section: one starting at 100 and 60 wide gives 130. Near its edges a
    // header may take the press as a resize.
    const int x = header->sectionViewportPosition(c->Index()) + header->sectionSize(c->Index()) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    Settle();
}

void ClickTab(QTabWidget& tabs, int index)
{
    QTabBar* bar = tabs.tabBar();
    // The click goes through the tab bar, so a disabled tab stays unselected, unlike with
    // setCurrentIndex.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    Settle();
}

QString CellText(DBGrid& grid, int row, const char* field)
{
    GridColumn* c = grid.ColumnByField(field);
    if (!c) throw std::runtime_error(std::string("no column ") + field);
    return grid.model()->index(row, c->Index()).data().toString();
}

std::vector<std::string> ViewValues(MemTable& table, const char* field)
{
    std::vector<std::string> out;
    const Field& f = table.FieldByName(field);
    for (int i = 0; i < table.ViewCount(); ++i) {
        // The field is looked up once and read through the reader's row, so the reader must live
        // until AsString has returned.
        MemTable::RowReader reader(table, table.ViewRow(i));
        out.push_back(f.AsString());
    }
    return out;
}

std::vector<std::string> OrderValues(MemTable& table, const char* field)
{
    std::vector<std::string> out;
    const Field& f = table.FieldByName(field);
    // Order rows count from 1 to OrderCount inclusive, while view rows above count from 0.
    for (int r = 1; r <= table.OrderCount(); ++r) {
        MemTable::RowReader reader(table, table.OrderRow(r));
        out.push_back(f.AsString());
    }
    return out;
}

void Settle()
{
    // Neither call waits for new events, so a timer that is not yet due does not fire here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace apptest
