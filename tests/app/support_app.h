#pragma once
// The window's tests: one QApplication per binary, a program folder, registry and XDG folders of
// each test's own, the window and data module made as main() makes them, the file dialogs and
// message boxes answered through their seams, and documents made by the codec tests' generator.

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "fdu/support_generator.h"
#include "platform/messages.h"

namespace apptest {

using fdutest::Cp;
using fdutest::DocumentSpec;
using fdutest::TempDir;

// The language file shipped beside the executable.
std::string ShippedLanguageFile();

// Runs f with a codec of its own (the headless window, a data module and a document object); the
// window's data module stays the current one.
template <class F>
auto WithCodec(F f)
{
    struct Restore {
        TDM_Q4n* dm;
        ~Restore() { DM_Q4n = dm; }
    } restore{DM_Q4n};
    fdutest::Codec codec;
    return f(codec);
}

// A generated document saved by the codec alone, without disturbing the window's data module.
void WriteGeneratedDocument(const DocumentSpec& spec, const std::string& path);
// What the codec alone writes for the document in `from` (opened, then saved into `to`); its result.
uint32_t CodecResave(const std::string& from, const std::string& to);
// The document tables after the codec alone has opened `path` (DumpDocument form).
std::vector<std::string> CodecDump(const std::string& path);

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);

// The file dialogs answered by the test for as long as the guard lives: each returns the next
// answer of its list (nothing, as a cancel, once the list is used up) and records the folder it
// was started in.
class ScopedFileDialogs {
public:
    ScopedFileDialogs();
    ~ScopedFileDialogs();
    ScopedFileDialogs(const ScopedFileDialogs&) = delete;
    ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;

    std::vector<std::optional<std::string>> openAnswers;
    std::vector<std::optional<std::string>> saveAnswers;
    std::vector<std::string> openStartDirs;
    std::vector<std::string> saveStartDirs;

private:
    FileDialogs saved_;
};

// One run of the program: the window, then the data module, then the show.
class Program {
    std::unique_ptr<TfrmMain> window_;
    std::unique_ptr<TDM_Q4n> module_;

public:
    explicit Program(const MainWindowOptions& options);
    // The data module goes first, then the window, as main()'s scope ends.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TfrmMain& w;
    TDM_Q4n& dm;

    // Asks the window to close, as the user's close does.
    void Close();
};

// Each test's program folder (with its Language folder), registry file and XDG folders, and the
// recorder that answers every message box.
class AppTest : public ::testing::Test {
protected:
    AppTest();

    TempDir temp;
    std::string appDir;  // ends in "/"
    RecordingMessages messages;
    ScopedMessageHandler handler{messages};

    MainWindowOptions Options(std::vector<std::string> arguments = {}) const;
    std::unique_ptr<Program> Start(std::vector<std::string> arguments = {}) const;

    std::string SettingsFile() const { return appDir + "Tivano.ini"; }
    std::string LanguageDir() const { return appDir + "Language/"; }
    std::string ExecutablePath() const { return appDir + "tivano"; }
    std::string RegistryFile() const { return temp.File("registry.ini"); }
    std::string DataHome() const { return temp.File("data"); }
    std::string ConfigHome() const { return temp.File("config"); }
    void InstallShippedLanguage() const;
    void WriteLanguage(const std::string& name, const std::string& text) const;
    // A generated document in the test's folder.
    std::string Document(const DocumentSpec& spec, const std::string& name = "doc.fdu") const;

    std::vector<std::string> Texts(RecordingMessages::Kind kind) const { return messages.Texts(kind); }
};

// ---- driving widgets

// The centre of a grid's cell (row in the view, column by field name) in its viewport.
QPoint CellCentre(DBGrid& grid, int row, const char* field = nullptr);
void ClickRow(DBGrid& grid, int row, Qt::MouseButton button = Qt::LeftButton);
// A drag with the button held: press on view row `from`, the mouse over each row on the way,
// release on view row `to`.
void DragRow(DBGrid& grid, int from, int to, Qt::MouseButton button = Qt::LeftButton);
// A click on a column's title.
void ClickTitle(DBGrid& grid, const char* field);
// A user's click on a tab.
void ClickTab(QTabWidget& tabs, int index);
// The text a grid shows in a cell.
QString CellText(DBGrid& grid, int row, const char* field);
// The shown rows' values of a field, read from the table's view in its current order.
std::vector<std::string> ViewValues(MemTable& table, const char* field);
// Every row's value of a field in the table's current order, the hidden rows included.
std::vector<std::string> OrderValues(MemTable& table, const char* field);
// Lets queued events run.
void Settle();

}  // namespace apptest
