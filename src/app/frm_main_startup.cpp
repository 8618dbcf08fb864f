// Start-up, settings and shut-down: the settings file beside the executable, the file
// association written at every start, the command-line file, the default dock layout, the about
// box and the tray menu.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "platform/qt/grid_layout.h"
#include "platform/registry.h"
#include "platform/value.h"

namespace {

// A stored Boolean: "True" or "False" in any case, or a whole number (0 is false).
bool StoredBool(const std::string& text)
{
    const std::string t = Trim(text);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    int32_t v = 0;
    if (TryStrToInt(t, v)) return v != 0;
    throw ConvertError("'" + text + "' is not a valid boolean value");
}

const char* const kGridSections[5] = {"Sat", "LNB", "Tp", "SVC_Ch", "SVC_R"};

}  // namespace

void TfrmMain::FormCreate()
{
    AppDir_ = options_.appDir;
    if (AppDir_.empty()) AppDir_ = QCoreApplication::applicationDirPath().toStdString();
    if (AppDir_.empty() || AppDir_.back() != '/') AppDir_ += '/';
    FormStorage1.SetIniFileName(AppDir_ + "Tivano.ini");
    FormStorage1.Restore();
    WriteFileAssociation();
}

void TfrmMain::WriteFileAssociation()
{
    XdgFolders folders = XdgFolders::FromEnvironment();
    if (!options_.xdgDataHome.empty()) folders.dataHome = options_.xdgDataHome;
    if (!options_.xdgConfigHome.empty()) folders.configHome = options_.xdgConfigHome;
    Registry reg(options_.registryFile.empty() ? Registry::DefaultFileName(folders) : options_.registryFile);
    std::string exe = options_.executablePath;
    if (exe.empty()) exe = QCoreApplication::applicationFilePath().toStdString();

    reg.SetRootKey(RegistryRoot::ClassesRoot);
    if (!reg.OpenKey("\\.fdu", true)) return;
    reg.WriteString("", "fdu.File");
    const std::string className = reg.ReadString("");
    if (!className.empty() && reg.OpenKey("\\" + className, true)) {
        reg.WriteString("", "Tivano Settings file");
        if (reg.OpenKey("\\" + className + "\\DefaultIcon", true)) reg.WriteString("", exe + ",1");
        if (reg.OpenKey("\\" + className + "\\shell\\open\\command", true))
            reg.WriteString("", "\"" + exe + "\" \"%1\"");
    }
    reg.CloseKey();
    // The desktop's own association follows what was just written, with the program's icon.
    QFile icon(QString::fromLatin1(kProgramIconResource));
    const QByteArray png = icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
    MirrorFduAssociation(reg, folders, std::string_view(png.constData(), static_cast<size_t>(png.size())));
}

DockablePanel* TfrmMain::PanelOf(int docIndex) const
{
    // Doc1 is the satellite panel, Doc2 the LNB panel, Doc3 the transponder panel.
    DockablePanel* panels[3] = {TBXDockablePanel4, TBXDockablePanel1, TBXDockablePanel2};
    return panels[docIndex];
}

void TfrmMain::FormShow()
{
    ApplyLanguage();

    const IniFile ini(FormStorage1.IniFileName());
    DBGrid* grids[5] = {SatDBGrid, LNBDBGrid, TpDBGrid, SVC_TVGridEh, SVC_Rd_Grid};
    for (int i = 0; i < 5; ++i) RestoreColumnsLayout(*grids[i], ini, kGridSections[i]);

    // Positions first, then the floating state: a panel that floats goes to its position.
    for (int d = 0; d < 3; ++d) {
        const int x = StrToInt(FormStorage1.Value(static_cast<size_t>(3 + 2 * d)));
        const int y = StrToInt(FormStorage1.Value(static_cast<size_t>(4 + 2 * d)));
        PanelOf(d)->SetFloatingPosition(QPoint(x, y));
    }
    for (int d = 0; d < 3; ++d) PanelOf(d)->SetFloating(StoredBool(FormStorage1.Value(static_cast<size_t>(d))));

    // Exactly one argument naming an existing file (not a folder) is opened.
    if (options_.arguments.size() == 1) {
        const QFileInfo info(QString::fromStdString(options_.arguments[0]));
        if (info.exists() && info.isFile()) OpenFile(options_.arguments[0]);
    }
}

void TfrmMain::FormClose(IniFile& settings)
{
    DBGrid* grids[5] = {SatDBGrid, LNBDBGrid, TpDBGrid, SVC_TVGridEh, SVC_Rd_Grid};
    for (int i = 0; i < 5; ++i) SaveColumnsLayout(*grids[i], settings, kGridSections[i]);
    for (int d = 0; d < 3; ++d) {
        DockablePanel* p = PanelOf(d);
        FormStorage1.SetValue(static_cast<size_t>(d), p->Floating() ? "True" : "False");
        FormStorage1.SetValue(static_cast<size_t>(3 + 2 * d), std::to_string(p->FloatingPosition().x()));
        FormStorage1.SetValue(static_cast<size_t>(4 + 2 * d), std::to_string(p->FloatingPosition().y()));
    }
    FormStorage1.SaveValues(settings);
}

void TfrmMain::TBXItem3Click(MenuItem*)
{
    Docks->PutIntoDock(TBXDockablePanel4, "TBXMultiDock3");
    TBXDockablePanel4->SetOwnVisible(true);
    Docks->SetDockPos(TBXDockablePanel4, 0);
    Docks->PutIntoDock(TBXDockablePanel2, "TBXMultiDock4");
    TBXDockablePanel2->SetOwnVisible(true);
    Docks->PutIntoDock(TBXDockablePanel1, "TBXMultiDock3");
    TBXDockablePanel1->SetOwnVisible(true);
    // The panels come back at their designed sizes, not at those the user gave them since.
    for (DockablePanel* panel : {TBXDockablePanel4, TBXDockablePanel2, TBXDockablePanel1}) panel->RestoreDesignedSizes();
    Docks->Relayout(this);
}

void TfrmMain::TBXItem9Click(MenuItem*) { ShowMessage("Tivano v1.0.3.3 [Norvik] [https://tivano.example.org]"); }

void TfrmMain::TBXItem8Click(MenuItem*) { TrayIcon1->Restore(); }

void TfrmMain::TBXItem10Click(MenuItem*) { close(); }

void TfrmMain::EndProgram()
{
    // A window closed while hidden in the tray is no last window closed to Qt: the program ends here,
    // and its tray icon goes at once.
    TrayIcon1->Icon()->hide();
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}
