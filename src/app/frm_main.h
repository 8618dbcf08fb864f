#pragma once
// The main window: docks and panels with the satellite, LNB and transponder grids, the main tabs
// with the channel, favourites, timer and card-sharing grids, toolbars, menus, the status bar, the
// settings storages and the tray icon. Its components keep the names of the window's design, also
// as their Qt object names.

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/main_window_seam.h"
#include "fdu/fdu.h"
#include "platform/form_storage.h"
#include "platform/qt/db_controls.h"
#include "platform/qt/dockable_panel.h"
#include "platform/qt/grid_view.h"
#include "platform/qt/items.h"
#include "platform/qt/spin_edit_item.h"
#include "platform/qt/tray.h"

class TDM_Q4n;

// What the window is started with. Empty fields take the running program's values.
struct MainWindowOptions {
    std::string appDir;                  // folder of the settings file and the language folder
    std::string executablePath;          // written into the file association
    std::vector<std::string> arguments;  // the command line, without the program
    std::string registryFile;            // the registry stand-in's file
    std::string xdgDataHome;             // where the association's freedesktop files go
    std::string xdgConfigHome;

    // Every file of the window below one folder (tests, benchmarks, screenshots): the settings
    // and languages in folder/app/, the registry file and the XDG folders beside it.
    static MainWindowOptions InFolder(const std::string& folder, std::vector<std::string> arguments = {})
    {
        MainWindowOptions o;
        o.appDir = folder + "/app/";
        o.executablePath = o.appDir + "tivano";
        o.arguments = std::move(arguments);
        o.registryFile = folder + "/registry.ini";
        o.xdgDataHome = folder + "/data";
        o.xdgConfigHome = folder + "/config";
        return o;
    }
};

// The two file dialogs of the window, replaceable so tests answer them without blocking.
// Each returns the chosen path, or nothing when cancelled.
struct FileDialogs {
    std::function<std::optional<std::string>(QWidget* parent, const std::string& startDir)> open;
    std::function<std::optional<std::string>(QWidget* parent, const std::string& startDir)> save;
};
FileDialogs& CurrentFileDialogs();

class TfrmMain : public QMainWindow, public MainWindowSeam {
    Q_OBJECT

public:
    // Builds the design, then runs the creation handler.
    explicit TfrmMain(MainWindowOptions options = {});
    ~TfrmMain() override;

    // Binds the grids and editors to the data module's data sources (once it exists).
    void ConnectDataModule(TDM_Q4n& dm);

    // ---- the main-window side of the data module
    std::string AppDir() const override { return AppDir_; }
    std::string CurlngText() const override;
    FormStorage& ConstantsStorage() override { return ConstantsStorage_; }
    void SetTBXStatusBar1PanelCaption(int index, const std::string& caption) override;
    void SetTBXSpinEditItemText(int item, const std::string& text) override;
    void ShowServicePlace() override;
    void SetDBCheckBoxEh_Checked(int box, bool checked) override;
    bool TBXDockablePanel3Visible() const override;
    int PageControl1ActivePageIndex() const override;

    // ---- start-up, settings and shut-down
    void FormCreate();
    void FormShow();
    // Writes into the settings file that the close road then writes once.
    void FormClose(IniFile& settings);
    void WriteFileAssociation();
    void TBXItem3Click(MenuItem* sender);
    void TBXItem9Click(MenuItem* sender);
    void TBXItem8Click(MenuItem* sender);
    void TBXItem10Click(MenuItem* sender);
    // Ends the program once the window has closed, by whatever road it closed.
    void EndProgram();

    // ---- languages
    void LanguageSubmenuItemPopup(SubmenuItem* sender, bool fromLink);
    void LanguageItemsClick(MenuItem* sender);
    void ApplyLanguage();

    // ---- file commands
    void TBXItem1Click(MenuItem* sender);
    void OpenFile(const std::string& path);
    void SaveItemClick(MenuItem* sender);
    void SaveAsItemClick(MenuItem* sender);
    void TBXSubmenuItem3Popup(SubmenuItem* sender, bool fromLink);
    void SaveInFleshItemClick(MenuItem* sender);
    void RebuildCardShareSubmenu();
    // Whether the last save road wrote the file.
    bool LastSaveWritten = false;
    // The save road with the document aimed at `path`; the name before comes back afterwards,
    // also after an exception, unless `keepWhenWritten` and the file was written.
    bool SaveUnder(const std::string& path, bool keepWhenWritten);

    // ---- views, filters, highlighting, sorting
    void PageControl1Change();
    void FilterItemClick(MenuItem* sender);
    void ApplySatelliteFilter();
    void ApplyTransponderFilter();
    void ApplyFavouritesFilter();
    void glPageControl2Change();
    void SatDBGridTitleBtnClick(DBGrid* sender, int aCol, GridColumn* column);
    void SatDBGridGetCellParams(DBGrid& sender, GridColumn& column, QFont& font, QColor& background, GridCellState state);
    void LNBDBGridGetCellParams(DBGrid& sender, GridColumn& column, QFont& font, QColor& background, GridCellState state);
    void TpDBGridGetCellParams(DBGrid& sender, GridColumn& column, QFont& font, QColor& background, GridCellState state);
    void SVC_TVGridEhGetCellParams(DBGrid& sender, GridColumn& column, QFont& font, QColor& background,
                                   GridCellState state);
    void SatDBGridKeyDown(DBGrid* sender, int key, Qt::KeyboardModifiers shift);
    void TpDBGridKeyDown(DBGrid* sender, int key, Qt::KeyboardModifiers shift);
    void DBGridEh6KeyUp(DBGrid* sender, int key, Qt::KeyboardModifiers shift);
    void SatDBGridMouseDown(DBGrid* sender);
    void TpDBGridMouseDown(DBGrid* sender);
    void DBGridEh6MouseDown(DBGrid* sender);
    void SVC_TVGridEhMouseDown(DBGrid* sender);
    void DBGridEh9MouseDown(DBGrid* sender);

    // ---- row ordering
    void TpDBGridMouseUp(DBGrid* sender);
    void SVC_TVGridEhMouseUp(DBGrid* sender);
    void DBGridEh6MouseUp(DBGrid* sender);
    void DBGridEh9MouseUp(DBGrid* sender);
    void MoveRowTo(MemTable& table, int from);
    void TBXSpinEditItem1Change(SpinEditItem* sender, const QString& text);
    void TBXSpinEditItem3Change(SpinEditItem* sender, const QString& text);
    void TBXSpinEditItem4Change(SpinEditItem* sender, const QString& text);
    void TBXSpinEditItem1Step(SpinEditItem* sender, int step, double oldValue, double& newValue);
    void TBXSpinEditItem3Step(SpinEditItem* sender, int step, double oldValue, double& newValue);
    void TBXSpinEditItem4Step(SpinEditItem* sender, int step, double oldValue, double& newValue);

    // ---- editing commands
    void TBXItem16Click(MenuItem* sender);
    void TBXItem7Click(MenuItem* sender);
    void TBXItem12Click(MenuItem* sender);
    void TBXItem17Click(MenuItem* sender);
    void TBXItem4Click(MenuItem* sender);
    void TBXItem5Click(MenuItem* sender);
    void TBXItem19Click(MenuItem* sender);
    void TBXItem2Click(MenuItem* sender);
    void TBXItem18Click(MenuItem* sender);
    void TBXItem24Click(MenuItem* sender);
    void TBXItem25Click(MenuItem* sender);
    void tmpProvIdItemClick(MenuItem* sender);
    void TBXItem20Click(MenuItem* sender);
    void TBXItem21Click(MenuItem* sender);
    void DBCheckBoxEh_1Click(QCheckBox* sender);

    // ---- favourites and groups
    void TBXSubmenuItem2Popup(SubmenuItem* sender, bool fromLink);
    void GrFavItemClick(MenuItem* sender);
    void TBXItem6Click(MenuItem* sender);
    void UPItemClick(MenuItem* sender);
    void DownItemClick(MenuItem* sender);

    // ---- members
    CFdu FduFile;
    std::string AppDir_;
    int FavDragFromRecNo = 0;
    int SvcDragFromRecNo = 0;
    int DragFromRecNo = 0;

    // ---- components
    ImageList ImageList1;
    ImageList ImageForSetColumns;
    ImageList ImageList2;

    DockSite* Docks = nullptr;
    QToolBar* TBXToolbar3 = nullptr;
    MenuItem* TBXItem1 = nullptr;
    MenuItem* SaveItem = nullptr;
    MenuItem* SaveAsItem = nullptr;
    SubmenuItem* TBXSubmenuItem3 = nullptr;
    MenuItem* FilterItem = nullptr;
    SubmenuItem* TBXSubmenuItem1 = nullptr;
    MenuItem* TBXItem9 = nullptr;
    SubmenuItem* LanguageSubmenuItem = nullptr;
    VisibilityToggleItem* TBXVisibilityToggleItem3 = nullptr;
    VisibilityToggleItem* TBXVisibilityToggleItem1 = nullptr;
    VisibilityToggleItem* TBXVisibilityToggleItem2 = nullptr;
    MenuItem* TBXItem3 = nullptr;
    EditItem* Curlng = nullptr;

    DockablePanel* TBXDockablePanel4 = nullptr;
    DockablePanel* TBXDockablePanel1 = nullptr;
    DockablePanel* TBXDockablePanel2 = nullptr;
    DockablePanel* TBXDockablePanel3 = nullptr;

    QToolBar* TBXToolbar5 = nullptr;
    LabelItem* TBXLabelItem10 = nullptr;
    SpinEditItem* TBXSpinEditItem3 = nullptr;
    LabelItem* TBXLabelItem7 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh7 = nullptr;
    MenuItem* TBXItem18 = nullptr;
    DBGrid* SatDBGrid = nullptr;

    QToolBar* TBXToolbar4 = nullptr;
    LabelItem* TBXLabelItem8 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh5 = nullptr;
    LabelItem* TBXLabelItem9 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh6 = nullptr;
    DBGrid* LNBDBGrid = nullptr;

    QToolBar* TBXToolbar10 = nullptr;
    LabelItem* TBXLabelItem11 = nullptr;
    SpinEditItem* TBXSpinEditItem4 = nullptr;
    MenuItem* TBXItem22 = nullptr;
    DBGrid* TpDBGrid = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QWidget* TabSheet7 = nullptr;

    QToolBar* TBXToolbar2 = nullptr;
    LabelItem* TBXLabelItem1 = nullptr;
    SpinEditItem* TBXSpinEditItem1 = nullptr;
    LabelItem* TBXLabelItem5 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh1 = nullptr;
    LabelItem* TBXLabelItem6 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh2 = nullptr;
    QToolBar* TBXToolbar8 = nullptr;
    DBCheckBox* DBCheckBoxEh1 = nullptr;
    DBCheckBox* DBCheckBoxEh2 = nullptr;
    DBCheckBox* DBCheckBoxEh3 = nullptr;
    DBCheckBox* DBCheckBoxEh4 = nullptr;
    MenuItem* TBXItem23 = nullptr;
    LabelItem* TBXLabelItem12 = nullptr;
    DBEdit* DBEditEh1 = nullptr;
    LabelItem* TBXLabelItem13 = nullptr;
    DBEdit* DBEditEh2 = nullptr;
    DBGrid* SVC_TVGridEh = nullptr;

    QToolBar* TBXToolbar1 = nullptr;
    LabelItem* TBXLabelItem2 = nullptr;
    SpinEditItem* TBXSpinEditItem2 = nullptr;
    LabelItem* TBXLabelItem3 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh3 = nullptr;
    LabelItem* TBXLabelItem4 = nullptr;
    DBLookupComboBox* DBLookupComboboxEh4 = nullptr;
    QToolBar* TBXToolbar9 = nullptr;
    DBCheckBox* DBCheckBoxEh5 = nullptr;
    DBCheckBox* DBCheckBoxEh6 = nullptr;
    DBCheckBox* DBCheckBoxEh7 = nullptr;
    DBCheckBox* DBCheckBoxEh8 = nullptr;
    DBGrid* SVC_Rd_Grid = nullptr;

    DBGrid* DBGridEh6 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTabWidget* glPageControl2 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QToolBar* TBXToolbar6 = nullptr;
    MenuItem* UPItem = nullptr;
    MenuItem* DownItem = nullptr;
    DBGrid* DBGridEh9 = nullptr;
    QToolBar* TBXToolbar7 = nullptr;
    MenuItem* TBXItem13 = nullptr;
    MenuItem* TBXItem14 = nullptr;
    DBGrid* DBGridEh7 = nullptr;

    QMainWindow* TimersWindow = nullptr;  // holds TBXMultiDock2 at the timers tab's right edge
    DBGrid* DBGridEh1 = nullptr;
    QCheckBox* DBCheckBoxEh_[8] = {};  // DBCheckBoxEh_1 .. DBCheckBoxEh_7 at [1] .. [7]
    DBGrid* DBGridEh2 = nullptr;

    QStatusBar* TBXStatusBar1 = nullptr;
    QLabel* StatusPanels[6] = {};

    SubmenuItem* SatPopupMenu = nullptr;
    MenuItem* TBXItem16 = nullptr;
    MenuItem* TBXItem11 = nullptr;
    MenuItem* TBXItem17 = nullptr;
    MenuItem* TBXItem4 = nullptr;
    SubmenuItem* TpPopupMenu = nullptr;
    MenuItem* TBXItem7 = nullptr;
    MenuItem* TBXItem12 = nullptr;
    MenuItem* TBXItem5 = nullptr;
    MenuItem* TBXItem19 = nullptr;
    SubmenuItem* SVCPopupMenu = nullptr;
    SubmenuItem* TBXSubmenuItem2 = nullptr;
    SubmenuItem* TBXSubmenuItem4 = nullptr;
    SubmenuItem* TBXSubmenuItem5 = nullptr;
    MenuItem* TBXItem24 = nullptr;
    MenuItem* TBXItem25 = nullptr;
    MenuItem* TBXItem15 = nullptr;
    MenuItem* TBXItem2 = nullptr;
    SubmenuItem* FavPopupMenu = nullptr;
    MenuItem* TBXItem6 = nullptr;
    SubmenuItem* AlarmPopupMenu = nullptr;
    MenuItem* TBXItem20 = nullptr;
    MenuItem* TBXItem21 = nullptr;
    SubmenuItem* TBXPopupMenu1 = nullptr;
    MenuItem* TBXItem8 = nullptr;
    MenuItem* TBXItem10 = nullptr;
    TrayIcon* TrayIcon1 = nullptr;

    FormStorage FormStorage1;
    FormStorage FormStorage2;
    FormStorage ConstantsStorage_;

    const MainWindowOptions& Options() const { return options_; }

    // While one lives, what the table rules write into the status bar, the spin edits and the
    // weekday boxes is kept and shown once when the last one ends: a load, a save or a command
    // that changes many rows runs the rules for every row, and only the last text of each is ever
    // seen. A bulk command makes one before its ControlsBracket, so the grids are refreshed first.
    class DisplayBatch {
    public:
        explicit DisplayBatch(TfrmMain& window) : window_(window) { ++window_.displayBatch_; }
        ~DisplayBatch();
        DisplayBatch(const DisplayBatch&) = delete;
        DisplayBatch& operator=(const DisplayBatch&) = delete;

    private:
        TfrmMain& window_;
    };
    // The folder the file dialogs start in: that of the document last opened or saved in this run.
    std::string LastDialogDir;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildDesign();
    void BuildIcons();
    void BuildMainToolbar();
    void BuildPanels();
    void BuildTabs();
    void BuildPopupMenus();
    void BuildStorages();
    void BindEvents();
    DockablePanel* PanelOf(int docIndex) const;

    void ShowSpinEditText(int item, const std::string& text);
    void ShowServicePlaceNow();
    void ShowStatusPanel(int index, const std::string& caption);
    void ShowWeekday(int box, bool checked);
    void FlushDisplay();

    MainWindowOptions options_;
    int displayBatch_ = 0;
    std::optional<std::string> pendingSpinText_[5];
    bool pendingServicePlace_ = false;
    std::optional<std::string> pendingStatus_[6];
    std::optional<bool> pendingWeekday_[8];
    bool shown_ = false;
    bool closing_ = false;
};

// The one main window of the program.
extern TfrmMain* frmMain;

// The program's icon (48 x 48 PNG): the window's, the tray's and the desktop entry's.
inline constexpr const char* kProgramIconResource = ":/icons/tivano.png";

// The window caption until a file is opened.
inline constexpr const char* kDesignCaption = "Tivano for Kelvaro Q40 v1.0.3.3 (soft v1.17.87 and UP )";
