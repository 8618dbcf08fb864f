// The main window's design: every component by its name, caption, hint, icon and start state,
// and which handler serves which event.

#include "app/frm_main.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QTabBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "data/data_module.h"
#include "platform/qt/design_font.h"
#include "platform/qt/grid_layout.h"
#include "platform/qt/qt_messages.h"
#include "platform/qt/qt_storage.h"
#include "platform/qt/text_codec_qt.h"

// Null until a window is constructed. The constructor sets it before any widget is built, and the
// destructor resets it, so code that may run outside the window's life has to test it first.
TfrmMain* frmMain = nullptr;

namespace {

// Captions in this source are UTF-8, many of them Cyrillic, so they go through this helper.
// QString::fromLatin1 would make one character of each byte, and a two-byte Cyrillic letter would
// show as two wrong ones. Object names are plain ASCII and need no such care.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The file dialogs filter "*.fdu" in either case; the save dialog adds ".fdu" to a bare name.
// One filter entry, shown as "*.fdu", matching the extension in either case.
const char* const kFduFilter = "*.fdu (*.fdu *.FDU)";

// Blocks in a modal dialog and gives the chosen path as UTF-8. A cancelled dialog and an empty
// selection both come back as nullopt, so a caller has one case to test for "nothing chosen". The
// path may name a file that does not exist, which the caller finds out when it opens it.
std::optional<std::string> RunOpenDialog(QWidget* parent, const std::string& startDir)
{
    QFileDialog dialog(parent, QString(), QString::fromStdString(startDir), QString::fromLatin1(kFduFilter));
    // Hides the bracketed patterns of kFduFilter, so the user reads "*.fdu" while the dialog still
    // matches both *.fdu and *.FDU.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::AnyFile);  // a name that does not exist is not refused
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

// Same contract as RunOpenDialog: a path in UTF-8, or nullopt when the user cancels. Nothing is
// written here; the function only asks for the name.
std::optional<std::string> RunSaveDialog(QWidget* parent, const std::string& startDir)
{
    QFileDialog dialog(parent, QString(), QString::fromStdString(startDir), QString::fromLatin1(kFduFilter));
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Applies to a name typed without an extension: "list" comes back as "list.fdu", while
    // "list.bak" is returned as typed.
    dialog.setDefaultSuffix(QStringLiteral("fdu"));
    // The dialog itself does not ask before an existing file is chosen, so the path returned may
    // belong to a file that is already there. A question about overwriting has to come from the
    // caller.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

// The design's simple 16 x 16 icons: a rounded square of a colour with a glyph. The square of a
// colour is drawn once and copied under each glyph of that colour.
class IconPainter {
public:
    // Takes the cached square for the colour, or draws and caches it at the first request, then
    // paints the glyph in white on a copy. Asking for the same colour with two glyphs gives two
    // icons from one drawing of the square.
    QIcon Make(const QColor& colour, const QString& glyph)
    {
        auto frame = std::find_if(frames_.begin(), frames_.end(), [&](const auto& f) { return f.first == colour; });
        // insert returns an iterator to the new element, so frame is valid afterwards even when
        // the vector had to move its storage. Calling push_back and keeping the old iterator would
        // leave it dangling.
        if (frame == frames_.end()) frame = frames_.insert(frames_.end(), {colour, Frame(colour)});
        // The glyph is drawn on a copy; the cached square has to stay blank for the next glyph of
        // this colour.
        QPixmap pixmap = frame->second.copy();
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
        // Painting is ended explicitly because the painter would otherwise still be active on the
        // pixmap when QIcon takes it on the next line.
        p.end();
        return QIcon(pixmap);
    }

private:
    // Draws the blank square: transparent corners, the colour as fill and a darker shade of it as
    // the outline.
    static QPixmap Frame(const QColor& colour)
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(colour.darker(140));
        // The half-pixel offset puts the centre of the one-pixel outline on pixel centres. The
        // rectangle runs from 0.5 to 15.5, so with half the pen on either side the drawing covers
        // 0 to 16, the whole pixmap, and no side is cut off.
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        return pixmap;
    }

    // One blank square per colour, searched from the front. QColor can be compared for equality
    // but has no ordering, so it cannot be the key of a std::map as it stands, and with a handful
    // of colours a linear search is enough.
    std::vector<std::pair<QColor, QPixmap>> frames_;
};

// Makes a bar that the user can neither drag nor float, owned by its parent. The icon size equals
// the 16 x 16 pixmaps of IconPainter, so icons are shown without scaling.
QToolBar* MakeToolbar(const QString& name, QWidget* parent)
{
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    return bar;
}

// An edit just wide enough for text and its frame.
void FitText(QLineEdit& edit, const QString& text)
{
    // The width is measured once, with the font the edit has at this moment. The window's font
    // therefore has to be set before the tabs are built, as BuildDesign does; a later change of
    // font would not resize the edit.
    edit.setFixedWidth(edit.fontMetrics().horizontalAdvance(text) + 10);
}

// A bare container whose only label is its object name. The caller gives it a layout and children.
QWidget* Labeled(const QString& name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

}  // namespace

// Hands out a reference to the one pair of dialog functions, created at the first call. Since the
// reference is not const, assigning to its members replaces the dialogs for every later caller,
// for example with functions that return a fixed path and open no window.
FileDialogs& CurrentFileDialogs()
{
    static FileDialogs dialogs{RunOpenDialog, RunSaveDialog};
    return dialogs;
}

// The order matters. The resources are registered first because BuildDesign loads the program icon
// from them; BindEvents dereferences widgets and menu items that BuildDesign creates; FormCreate
// comes last and finds a window that is complete and connected. The data module is not touched
// here: ConnectDataModule attaches it separately.
TfrmMain::TfrmMain(MainWindowOptions options) : options_(std::move(options))
{
    // The library's resources (the program's icon) are linked in statically.
    Q_INIT_RESOURCE(tivano);
    setObjectName(QStringLiteral("frmMain"));
    frmMain = this;
    BuildDesign();
    BindEvents();
    // The creation event comes after the constructor; an exception in it is shown and start-up goes on.
    RunGuarded([this] { FormCreate(); });
}

// closing_ is set by closeEvent, so a window that was closed in the usual way has already saved
// its settings and does not write them a second time here.
TfrmMain::~TfrmMain()
{
    // A window destroyed without having been closed (the program ending through an exception)
    // saves its storage here instead.
    if (!closing_) RunGuarded([this] { FormStorage1.Save(); });
    // Cleared only if it still names this window. If another window has been constructed since,
    // the pointer belongs to that one and stays.
    if (frmMain == this) frmMain = nullptr;
}

// Builds everything in an order set by what each step uses. Icons come first, as menus and
// toolbars point into the image lists. The main toolbar creates the visibility toggles that
// BuildPanels later links to its panels. Tabs precede panels because the weekday panel lives in
// TimersWindow. Storages come after all of these, since they register the finished widgets, and
// the tray icon needs both the icons and TBXPopupMenu1.
void TfrmMain::BuildDesign()
{
    setWindowTitle(U(kDesignCaption));
    move(217, 368);
    resize(1071, 471);
    // The design's 8-point font in the system's own family, at the metrics the design's pixel
    // sizes were made for; grids marked so use 9 points.
    setFont(DesignFont(font(), 8));
    BuildIcons();
    BuildPopupMenus();
    BuildMainToolbar();
    BuildTabs();
    BuildPanels();
    BuildStorages();

    TBXStatusBar1 = new QStatusBar(this);
    TBXStatusBar1->setObjectName(QStringLiteral("TBXStatusBar1"));
    TBXStatusBar1->setSizeGripEnabled(false);
    // Six panels in pairs: even indexes hold a fixed caption, odd indexes the value beside it. The
    // satellite's value is therefore panel 1, the transponder's panel 3 and the channel's panel 5,
    // and these are the indexes to pass to SetTBXStatusBar1PanelCaption.
    const char* captions[6] = {"Sat:", "", "Tp:", "", "Ch:", ""};
    const int widths[6] = {25, 0, 30, 0, 30, 0};
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(U(captions[i]), TBXStatusBar1);
        label->setObjectName(QStringLiteral("TBXStatusBar1Panel%1").arg(i));
        // A width of 0 in the table marks a value panel: it gets a minimum of 50 pixels and may
        // grow with its text, while the caption panels are fixed.
        if (widths[i]) label->setFixedWidth(widths[i]);
        else label->setMinimumWidth(50);
        // Odd panels, the values, get a sunken frame; the captions stay flat.
        if (i % 2) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        TBXStatusBar1->addWidget(label);
        StatusPanels[i] = label;
    }
    setStatusBar(TBXStatusBar1);

    TrayIcon1 = new TrayIcon(*this, this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    // If the window has no icon, the tray shows entry 4 of ImageList1, the one the Open button
    // uses.
    TrayIcon1->SetIcon(windowIcon().isNull() ? ImageList1.Icon(4) : windowIcon());
    TrayIcon1->SetHint(QStringLiteral("Tivano for Kelvaro Q40 (Norvik)"));
    TrayIcon1->SetPopupMenu(TBXPopupMenu1->Menu());
    TrayIcon1->Show();
}

// Fills the three image lists. Items refer to an icon by its position, so inserting or moving an
// entry changes the picture of every item behind it; a new icon belongs at the end. For example,
// 11 in ImageForSetColumns is the red minus of the delete commands, and 2 in ImageList1 is the
// green S of SaveItem.
void TfrmMain::BuildIcons()
{
    const QColor blue(0x2f, 0x6f, 0xb5), green(0x3a, 0x9a, 0x4a), orange(0xd9, 0x82, 0x1e), red(0xc0, 0x39, 0x2b),
        grey(0x6c, 0x75, 0x7d), violet(0x7b, 0x4f, 0xa8), teal(0x1f, 0x8a, 0x8a);
    // Lives for this call only. The 24 icons made below use seven colours, so seven squares are
    // drawn and the rest are copies.
    IconPainter icons;
    auto MakeIcon = [&icons](const QColor& colour, const QString& glyph) { return icons.Make(colour, glyph); };
    // ImageList1: main and panel toolbars.
    ImageList1 = ImageList({MakeIcon(teal, U("▼")), MakeIcon(blue, U("▲")), MakeIcon(green, U("S")),
                            MakeIcon(green, U("…")), MakeIcon(orange, U("O")), MakeIcon(red, U("×")),
                            MakeIcon(violet, U("U"))});
    // ImageForSetColumns: tabs, sub-tabs, popup menus and the favourites toolbars.
    ImageForSetColumns = ImageList({MakeIcon(teal, U("▼")), MakeIcon(teal, U("▲")), MakeIcon(blue, U("+")),
                                    MakeIcon(blue, U("T")), MakeIcon(green, U("C")), MakeIcon(orange, U("★")),
                                    MakeIcon(blue, U("TV")), MakeIcon(violet, U("R")), MakeIcon(orange, U("F")),
                                    MakeIcon(blue, U("t")), MakeIcon(violet, U("r")), MakeIcon(red, U("−")),
                                    MakeIcon(grey, U("·")), MakeIcon(teal, U("⏲")), MakeIcon(grey, U("CS"))});
    // ImageList2: the timer type column (view, record).
    ImageList2 = ImageList({MakeIcon(blue, U("V")), MakeIcon(red, U("●"))});
    setWindowIcon(QIcon(QString::fromLatin1(kProgramIconResource)));
}

// Creates the context menus of the grids and the menu of the tray icon. Items only get a name,
// caption, icon and shortcut here; BindEvents attaches the handlers and gives each grid its menu.
void TfrmMain::BuildPopupMenus()
{
    // An icon of -1 leaves the item without a picture. The item is given the address of the image
    // list, not a single icon, so the list must be a member that is already filled and lives as
    // long as the item; a local list would leave the pointer dangling.
    auto item = [this](const char* name, const char* caption, int icon, const ImageList* images = nullptr) {
        auto* i = new MenuItem(QString::fromLatin1(name), U(caption), this);
        if (icon >= 0) {
            i->SetImages(images ? images : &ImageForSetColumns);
            i->SetImageIndex(icon);
        }
        return i;
    };
    // Shared by the four delete commands for satellites, transponders, channels and favourites.
    // The commands that delete all channels and the one for timers have no shortcut.
    const QKeySequence ctrlDel(Qt::CTRL | Qt::Key_Delete);

    SatPopupMenu = new SubmenuItem(QStringLiteral("SatPopupMenu"), QString(), this);
    TBXItem16 = item("TBXItem16", "Добавить спутник", 2);
    // A separate object from TBXItem7 in the transponder menu, though both have the same caption
    // and run TBXItem7Click. Each is registered on its own for translation, so a language file has
    // to supply both captions.
    TBXItem11 = item("TBXItem11", "Добавить транспондер", 3);
    TBXItem17 = item("TBXItem17", "Удалить спутник", 11);
    TBXItem17->setShortcut(ctrlDel);
    TBXItem4 = item("TBXItem4", "Удалить каналы", -1);
    SatPopupMenu->AddExisting(TBXItem16);
    SatPopupMenu->AddExisting(TBXItem11);
    SatPopupMenu->AddSeparator();
    SatPopupMenu->AddExisting(TBXItem17);
    SatPopupMenu->AddExisting(TBXItem4);

    TpPopupMenu = new SubmenuItem(QStringLiteral("TpPopupMenu"), QString(), this);
    TBXItem7 = item("TBXItem7", "Добавить транспондер", 3);
    TBXItem12 = item("TBXItem12", "Добавить канал", 4);
    TBXItem5 = item("TBXItem5", "Удалить транспондер", 11);
    TBXItem5->setShortcut(ctrlDel);
    TBXItem19 = item("TBXItem19", "Удалить каналы", -1);
    TpPopupMenu->AddExisting(TBXItem7);
    TpPopupMenu->AddExisting(TBXItem12);
    TpPopupMenu->AddSeparator();
    TpPopupMenu->AddExisting(TBXItem5);
    TpPopupMenu->AddExisting(TBXItem19);

    // One menu for two grids: BindEvents attaches it to the TV grid and to the radio grid, so its
    // handlers have to work for either.
    SVCPopupMenu = new SubmenuItem(QStringLiteral("SVCPopupMenu"), QString(), this);
    // Left without entries here. Its Popup signal is connected to TBXSubmenuItem2Popup, which runs
    // when the submenu is about to be used.
    TBXSubmenuItem2 = new SubmenuItem(QStringLiteral("TBXSubmenuItem2"), U("Добавить в группу фаворитов"), this);
    TBXSubmenuItem2->SetImages(&ImageForSetColumns);
    TBXSubmenuItem2->SetImageIndex(5);
    TBXSubmenuItem4 = new SubmenuItem(QStringLiteral("TBXSubmenuItem4"), U("CS"), this);
    TBXSubmenuItem4->SetImages(&ImageForSetColumns);
    TBXSubmenuItem4->SetImageIndex(14);
    TBXSubmenuItem5 = new SubmenuItem(QStringLiteral("TBXSubmenuItem5"), U("Code Page"), this);
    // TBXItem24 and TBXItem25 are not in the caption list of BuildStorages, so these texts do not
    // take part in the caption translation there.
    TBXItem24 = item("TBXItem24", "Cyrillic", -1);
    TBXItem25 = item("TBXItem25", "Clear", -1);
    TBXSubmenuItem5->AddExisting(TBXItem24);
    TBXSubmenuItem5->AddSeparator();
    TBXSubmenuItem5->AddExisting(TBXItem25);
    TBXItem15 = item("TBXItem15", "Добавить канал", 4);
    TBXItem2 = item("TBXItem2", "Удалить канал", 11);
    TBXItem2->setShortcut(ctrlDel);
    SVCPopupMenu->AddExisting(TBXSubmenuItem2);
    SVCPopupMenu->AddExisting(TBXSubmenuItem4);
    SVCPopupMenu->AddExisting(TBXSubmenuItem5);
    SVCPopupMenu->AddSeparator();
    SVCPopupMenu->AddExisting(TBXItem15);
    SVCPopupMenu->AddExisting(TBXItem2);

    // Serves both favourites grids, DBGridEh9 and DBGridEh7.
    FavPopupMenu = new SubmenuItem(QStringLiteral("FavPopupMenu"), QString(), this);
    TBXItem6 = item("TBXItem6", "Удалить фаворит", 11);
    TBXItem6->setShortcut(ctrlDel);
    FavPopupMenu->AddExisting(TBXItem6);

    AlarmPopupMenu = new SubmenuItem(QStringLiteral("AlarmPopupMenu"), QString(), this);
    TBXItem20 = item("TBXItem20", "Добавить таймер", -1);
    TBXItem21 = item("TBXItem21", "Удалить таймер", -1);
    AlarmPopupMenu->AddExisting(TBXItem20);
    AlarmPopupMenu->AddExisting(TBXItem21);

    // The menu of the tray icon; BuildDesign passes it to TrayIcon1, which is why the menus have
    // to exist before the tray icon.
    TBXPopupMenu1 = new SubmenuItem(QStringLiteral("TBXPopupMenu1"), QString(), this);
    TBXItem8 = item("TBXItem8", "Открыть", -1);
    TBXItem10 = item("TBXItem10", "Закрыть", -1);
    TBXPopupMenu1->AddExisting(TBXItem8);
    TBXPopupMenu1->AddSeparator();
    TBXPopupMenu1->AddExisting(TBXItem10);
}

// Creates the main bar and the view submenu. The commands that need a document (save, save as,
// write to a stick, filter) start disabled, in step with PageControl1, which BuildTabs disables
// until a file is opened.
void TfrmMain::BuildMainToolbar()
{
    TBXToolbar3 = MakeToolbar(QStringLiteral("TBXToolbar3"), this);
    addToolBar(Qt::TopToolBarArea, TBXToolbar3);  // TBXDock1

    // The counterpart of the item helper in BuildPopupMenus, with two differences: it sets a hint,
    // and its icon number counts in ImageList1 instead of ImageForSetColumns. The same number
    // gives a different picture in the two lists.
    auto button = [this](const char* name, const char* caption, const char* hint, int icon) {
        auto* i = new MenuItem(QString::fromLatin1(name), U(caption), this);
        i->SetHint(U(hint));
        i->SetImages(&ImageList1);
        i->SetImageIndex(icon);
        return i;
    };
    TBXItem1 = button("TBXItem1", "Открыть", "Open", 4);
    SaveItem = button("SaveItem", "Сохранить", "Save", 2);
    SaveItem->setEnabled(false);
    SaveAsItem = button("SaveAsItem", "Сохранить как...", "Save As...", 3);
    SaveAsItem->setEnabled(false);
    TBXSubmenuItem3 = new SubmenuItem(QStringLiteral("TBXSubmenuItem3"), U("Записать на флешку"), this);
    TBXSubmenuItem3->SetImages(&ImageList1);
    TBXSubmenuItem3->SetImageIndex(6);
    TBXSubmenuItem3->setEnabled(false);
    FilterItem = button("FilterItem", "Фильтр", "Filter", 0);
    // The item flips its own checked state at a click, so FilterItemClick is run for switching the
    // filter on as well as off.
    FilterItem->SetAutoCheck(true);
    FilterItem->setEnabled(false);
    TBXSubmenuItem1 = new SubmenuItem(QStringLiteral("TBXSubmenuItem1"), U("Вид"), this);
    TBXSubmenuItem1->SetHint(U("View"));
    TBXItem9 = new MenuItem(QStringLiteral("TBXItem9"), U("?"), this);

    // Gets no entries here; BindEvents connects its Popup signal to LanguageSubmenuItemPopup.
    LanguageSubmenuItem = new SubmenuItem(QStringLiteral("LanguageSubmenuItem"), U("Language"), this);
    // The three toggles are created without a panel because the panels do not exist yet.
    // BuildPanels links them at its end, so a toggle must not be used before that.
    TBXVisibilityToggleItem3 = new VisibilityToggleItem(QStringLiteral("TBXVisibilityToggleItem3"), U("Спутники:"), this);
    TBXVisibilityToggleItem1 = new VisibilityToggleItem(QStringLiteral("TBXVisibilityToggleItem1"), U("LNB"), this);
    TBXVisibilityToggleItem2 =
        new VisibilityToggleItem(QStringLiteral("TBXVisibilityToggleItem2"), U("Транспондеры:"), this);
    TBXItem3 = new MenuItem(QStringLiteral("TBXItem3"), U("По умолчанию"), this);
    // Added to no menu or toolbar in this method; it serves as the holder of the language file's
    // name. BuildStorages registers its text with FormStorage1, so the choice is kept between
    // runs, and CurlngText hands it to other code. English.lng is the start value.
    Curlng = new EditItem(QStringLiteral("Curlng"), QStringLiteral("English.lng"), this);
    TBXSubmenuItem1->AddExisting(LanguageSubmenuItem);
    TBXSubmenuItem1->AddExisting(TBXVisibilityToggleItem3);
    TBXSubmenuItem1->AddExisting(TBXVisibilityToggleItem1);
    TBXSubmenuItem1->AddExisting(TBXVisibilityToggleItem2);
    TBXSubmenuItem1->AddSeparator();
    TBXSubmenuItem1->AddExisting(TBXItem3);

    AddToToolbar(*TBXToolbar3, *TBXItem1);
    AddToToolbar(*TBXToolbar3, *SaveItem);
    TBXToolbar3->addSeparator();
    AddToToolbar(*TBXToolbar3, *SaveAsItem);
    AddToToolbar(*TBXToolbar3, *TBXSubmenuItem3);
    TBXToolbar3->addSeparator();
    AddToToolbar(*TBXToolbar3, *FilterItem);
    TBXToolbar3->addSeparator();
    AddToToolbar(*TBXToolbar3, *TBXSubmenuItem1, Qt::ToolButtonTextOnly);
    TBXToolbar3->addSeparator();
    AddToToolbar(*TBXToolbar3, *TBXItem9, Qt::ToolButtonTextOnly);
}

// Builds the four dockable panels, each with its content and its designed sizes, then places them
// in docks. TimersWindow from BuildTabs must exist already: it is passed to AddMainWindowDocks and
// is the parent of the weekday panel.
void TfrmMain::BuildPanels()
{
    Docks = new DockSite(this);
    AddMainWindowDocks(*Docks, this, TimersWindow);

    // Sets the three permissions that differ between the panel grids. In the order edit, delete,
    // append: satellites have true, true, false; LNBs true, false, false; transponders true, true,
    // true. Only the transponder grid of the three can therefore append a row by itself; a
    // satellite is added through the menu.
    auto gridOptions = [](bool edit, bool del, bool append) {
        GridOptions o;
        o.allowEdit = edit;
        o.allowDelete = del;
        o.allowAppend = append;
        return o;
    };

    // Satellites.
    TBXDockablePanel4 = new DockablePanel(QStringLiteral("TBXDockablePanel4"), U("Satellite:"), this);
    auto* panel2 = Labeled(QStringLiteral("Panel2"), TBXDockablePanel4);
    panel2->setBackgroundRole(QPalette::Window);
    auto* l2 = new QVBoxLayout(panel2);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->setSpacing(0);
    TBXToolbar5 = MakeToolbar(QStringLiteral("TBXToolbar5"), panel2);
    TBXLabelItem10 = new LabelItem(QStringLiteral("TBXLabelItem10"), U(" Позиция"), this);
    TBXSpinEditItem3 = new SpinEditItem(QStringLiteral("TBXSpinEditItem3"), TBXToolbar5);
    // A range of 0 to 0 leaves nothing to step through. The limits have to be widened before the
    // item can offer a position.
    TBXSpinEditItem3->SetRange(0, 0);
    TBXSpinEditItem3->SetValue(0);
    TBXLabelItem7 = new LabelItem(QStringLiteral("TBXLabelItem7"), U(" LNB "), this);
    DBLookupComboboxEh7 = new DBLookupComboBox(TBXToolbar5);
    DBLookupComboboxEh7->setObjectName(QStringLiteral("DBLookupComboboxEh7"));
    // It shows an LNB's number: narrow, so the panel's toolbar holds every item.
    DBLookupComboboxEh7->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DBLookupComboboxEh7->setMinimumContentsLength(3);
    TBXItem18 = new MenuItem(QStringLiteral("TBXItem18"), U("Clear LNB"), this);
    TBXItem18->SetImages(&ImageList1);
    TBXItem18->SetImageIndex(5);
    TBXToolbar5->addAction(TBXLabelItem10);
    TBXToolbar5->addWidget(TBXSpinEditItem3);
    AddBlankSeparator(*TBXToolbar5);
    TBXToolbar5->addAction(TBXLabelItem7);
    TBXToolbar5->addWidget(DBLookupComboboxEh7);
    AddBlankSeparator(*TBXToolbar5);
    // A toolbar item with an icon shows the icon alone; its caption is the tool tip.
    AddToToolbar(*TBXToolbar5, *TBXItem18, Qt::ToolButtonIconOnly);
    SatDBGrid = new DBGrid(panel2);
    SatDBGrid->setObjectName(QStringLiteral("SatDBGrid"));
    {
        GridOptions o = gridOptions(true, true, false);
        o.titleButtons = o.rowHighlight = o.multiSelect = o.resizableRows = o.incrementalSearch = true;
        o.fontPointSize = 9;
        SatDBGrid->SetOptions(o);
    }
    l2->addWidget(TBXToolbar5);
    l2->addWidget(SatDBGrid, 1);
    TBXDockablePanel4->setWidget(panel2);
    TBXDockablePanel4->SetDockedWidth(302);
    // The satellite and LNB panels go into the same dock, TBXMultiDock3, so each also carries a
    // split height, 155 here and 152 for the LNBs.
    TBXDockablePanel4->SetSplitHeight(155);

    // LNBs.
    TBXDockablePanel1 = new DockablePanel(QStringLiteral("TBXDockablePanel1"), U("LNB:"), this);
    auto* panel1 = Labeled(QStringLiteral("Panel1"), TBXDockablePanel1);
    auto* l1 = new QVBoxLayout(panel1);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->setSpacing(0);
    TBXToolbar4 = MakeToolbar(QStringLiteral("TBXToolbar4"), panel1);
    TBXLabelItem8 = new LabelItem(QStringLiteral("TBXLabelItem8"), U(" Typ LNB "), this);
    DBLookupComboboxEh5 = new DBLookupComboBox(TBXToolbar4);
    DBLookupComboboxEh5->setObjectName(QStringLiteral("DBLookupComboboxEh5"));
    TBXLabelItem9 = new LabelItem(QStringLiteral("TBXLabelItem9"), U("Positioner "), this);
    DBLookupComboboxEh6 = new DBLookupComboBox(TBXToolbar4);
    DBLookupComboboxEh6->setObjectName(QStringLiteral("DBLookupComboboxEh6"));
    TBXToolbar4->addAction(TBXLabelItem8);
    TBXToolbar4->addWidget(DBLookupComboboxEh5);
    AddBlankSeparator(*TBXToolbar4);
    TBXToolbar4->addAction(TBXLabelItem9);
    TBXToolbar4->addWidget(DBLookupComboboxEh6);
    LNBDBGrid = new DBGrid(panel1);
    LNBDBGrid->setObjectName(QStringLiteral("LNBDBGrid"));
    // Editing only: LNB rows can be changed, but neither deleted nor appended from the grid.
    LNBDBGrid->SetOptions(gridOptions(true, false, false));
    l1->addWidget(TBXToolbar4);
    l1->addWidget(LNBDBGrid, 1);
    TBXDockablePanel1->setWidget(panel1);
    TBXDockablePanel1->SetDockedWidth(302);
    TBXDockablePanel1->SetDockedHeight(400);
    TBXDockablePanel1->SetFloatingWidth(500);
    TBXDockablePanel1->SetSplitHeight(152);

    // Transponders.
    TBXDockablePanel2 = new DockablePanel(QStringLiteral("TBXDockablePanel2"), U("Transponders:"), this);
    auto* panel3 = Labeled(QStringLiteral("Panel3"), TBXDockablePanel2);
    auto* l3 = new QVBoxLayout(panel3);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->setSpacing(0);
    TBXToolbar10 = MakeToolbar(QStringLiteral("TBXToolbar10"), panel3);
    TBXLabelItem11 = new LabelItem(QStringLiteral("TBXLabelItem11"), U(" Позиция"), this);
    TBXSpinEditItem4 = new SpinEditItem(QStringLiteral("TBXSpinEditItem4"), TBXToolbar10);
    TBXSpinEditItem4->SetRange(0, 0);
    TBXSpinEditItem4->SetValue(0);
    // Starts hidden and without a caption. It is already in its place on the toolbar, so showing
    // it later needs only a caption and setVisible. TBXItem23 on the TV tab is prepared in the
    // same way.
    TBXItem22 = new MenuItem(QStringLiteral("TBXItem22"), QString(), this);
    TBXItem22->SetBold(true);
    TBXItem22->SetImages(&ImageList1);
    TBXItem22->SetImageIndex(0);
    TBXItem22->setVisible(false);
    TBXToolbar10->addAction(TBXLabelItem11);
    TBXToolbar10->addWidget(TBXSpinEditItem4);
    AddBlankSeparator(*TBXToolbar10);
    AddToToolbar(*TBXToolbar10, *TBXItem22);
    KeepOnToolbar(*TBXToolbar10, *TBXItem22);  // a long satellite name is cut, not hidden
    TpDBGrid = new DBGrid(panel3);
    TpDBGrid->setObjectName(QStringLiteral("TpDBGrid"));
    {
        GridOptions o = gridOptions(true, true, true);
        o.titleButtons = o.rowHighlight = o.multiSelect = o.resizableRows = o.incrementalSearch = true;
        o.fontPointSize = 9;
        TpDBGrid->SetOptions(o);
    }
    l3->addWidget(TBXToolbar10);
    l3->addWidget(TpDBGrid, 1);
    TBXDockablePanel2->setWidget(panel3);
    TBXDockablePanel2->SetDockedWidth(249);
    TBXDockablePanel2->SetDockedHeight(300);
    TBXDockablePanel2->SetFloatingWidth(236);
    TBXDockablePanel2->SetFloatingHeight(128);

    // Weekdays, at the timers tab's right edge.
    TBXDockablePanel3 = new DockablePanel(QStringLiteral("TBXDockablePanel3"), U("Дни недели"), TimersWindow);
    // The view menu has toggles for the other three panels but none for this one, so a user who
    // closed it would have no toggle to bring it back.
    TBXDockablePanel3->SetCloseButton(false);
    auto* days = new QWidget(TBXDockablePanel3);
    // Height for seven rows of 24 pixels below a top margin of 8: 8 + 7 * 24 = 176.
    days->setMinimumSize(59, 8 + 7 * 24);
    // Entry 0 is a filler so that the index is the day's number, 1 for Monday to 7 for Sunday. The
    // same number is used in the object name, in DBCheckBoxEh_ and in SetDBCheckBoxEh_Checked;
    // DBCheckBoxEh_[0] gets no box here.
    const char* dayCaptions[8] = {"", "Пон.", "Втр.", "Срд.", "Чтв.", "Пят.", "Суб.", "Вск."};
    for (int k = 1; k <= 7; ++k) {
        auto* box = new QCheckBox(U(dayCaptions[k]), days);
        box->setObjectName(QStringLiteral("DBCheckBoxEh_%1").arg(k));
        // Row k starts at 8 + (k - 1) * 24: Monday at 8, Tuesday at 32, Sunday at 152, which ends
        // at the 176 set as the minimum height.
        box->move(4, 8 + (k - 1) * 24);
        DBCheckBoxEh_[k] = box;
    }
    TBXDockablePanel3->setWidget(days);
    TBXDockablePanel3->SetDockedWidth(59);
    TBXDockablePanel3->SetDockedHeight(92);

    // Has to follow the size calls above and come before anything that can change a size, such as
    // settings restored through the storage. Otherwise the default layout would give back the
    // changed sizes.
    for (DockablePanel* panel : {TBXDockablePanel4, TBXDockablePanel1, TBXDockablePanel2, TBXDockablePanel3})
        panel->KeepDesignedSizes();  // what the default layout command gives back
    // Docks are named by text, so the compiler does not catch a misspelt name. Satellites are
    // listed before LNBs in the dock that the two share.
    Docks->AddPanels({{TBXDockablePanel4, "TBXMultiDock3"},
                      {TBXDockablePanel1, "TBXMultiDock3"},
                      {TBXDockablePanel2, "TBXMultiDock4"},
                      {TBXDockablePanel3, "TBXMultiDock2"}});

    // The link that BuildMainToolbar had to leave open. The numbers do not run in parallel: toggle
    // 3 controls panel 4, toggle 1 panel 1 and toggle 2 panel 2.
    TBXVisibilityToggleItem3->SetPanel(TBXDockablePanel4);
    TBXVisibilityToggleItem1->SetPanel(TBXDockablePanel1);
    TBXVisibilityToggleItem2->SetPanel(TBXDockablePanel2);
}

// Builds the five pages one after another and adds them to PageControl1 only at the end, where the
// order of the addTab calls fixes their indexes. Widgets get names, sizes and options here; their
// tables are attached in ConnectDataModule.
void TfrmMain::BuildTabs()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);

    // Each page gets a vertical layout without margins, so the code below can rely on layout() not
    // being null. Widgets stand from top to bottom in the order in which they are added.
    auto page = [this](const char* name) {
        auto* w = new QWidget(PageControl1);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        return w;
    };
    auto lookup = [](const char* name, QWidget* parent) {
        auto* c = new DBLookupComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto check = [](const char* name, const char* caption, QWidget* parent) {
        auto* c = new DBCheckBox(QString::fromUtf8(caption), parent);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto label = [this](const char* name, const char* caption) {
        return new LabelItem(QString::fromLatin1(name), U(caption), this);
    };

    // TV channels.
    TabSheet3 = page("TabSheet3");
    TBXToolbar2 = MakeToolbar(QStringLiteral("TBXToolbar2"), TabSheet3);
    TBXLabelItem1 = label("TBXLabelItem1", "#");
    TBXSpinEditItem1 = new SpinEditItem(QStringLiteral("TBXSpinEditItem1"), TBXToolbar2);
    // Channel places count from 1, with 3000 as the upper limit; the radio tab uses the same
    // range.
    TBXSpinEditItem1->SetRange(1, 3000);
    TBXSpinEditItem1->SetValue(1);
    TBXLabelItem5 = label("TBXLabelItem5", "Sound Mode ");
    DBLookupComboboxEh1 = lookup("DBLookupComboboxEh1", TBXToolbar2);
    TBXLabelItem6 = label("TBXLabelItem6", "Typ Ch ");
    DBLookupComboboxEh2 = lookup("DBLookupComboboxEh2", TBXToolbar2);
    TBXToolbar2->addAction(TBXLabelItem1);
    TBXToolbar2->addWidget(TBXSpinEditItem1);
    AddBlankSeparator(*TBXToolbar2);
    TBXToolbar2->addAction(TBXLabelItem5);
    TBXToolbar2->addWidget(DBLookupComboboxEh1);
    AddBlankSeparator(*TBXToolbar2);
    TBXToolbar2->addAction(TBXLabelItem6);
    TBXToolbar2->addWidget(DBLookupComboboxEh2);
    TBXToolbar8 = MakeToolbar(QStringLiteral("TBXToolbar8"), TabSheet3);
    DBCheckBoxEh1 = check("DBCheckBoxEh1", "Ac3", TBXToolbar8);
    DBCheckBoxEh2 = check("DBCheckBoxEh2", "Skip", TBXToolbar8);
    DBCheckBoxEh3 = check("DBCheckBoxEh3", "Cas", TBXToolbar8);
    DBCheckBoxEh4 = check("DBCheckBoxEh4", "Lock", TBXToolbar8);
    // Puts a gap between neighbouring boxes and none after the last. A box added to the list
    // behind DBCheckBoxEh4 would also need this comparison changed. The radio tab repeats the
    // pattern with boxes 5 to 8.
    for (DBCheckBox* c : {DBCheckBoxEh1, DBCheckBoxEh2, DBCheckBoxEh3, DBCheckBoxEh4}) {
        TBXToolbar8->addWidget(c);
        if (c != DBCheckBoxEh4) AddBlankSeparator(*TBXToolbar8);
    }
    TBXToolbar8->addSeparator();
    TBXItem23 = new MenuItem(QStringLiteral("TBXItem23"), QString(), this);
    TBXItem23->SetBold(true);
    TBXItem23->SetImages(&ImageList1);
    TBXItem23->SetImageIndex(0);
    TBXItem23->setVisible(false);
    AddToToolbar(*TBXToolbar8, *TBXItem23);
    KeepOnToolbar(*TBXToolbar8, *TBXItem23);
    TBXLabelItem12 = label("TBXLabelItem12", "csCaSysId");
    TBXToolbar8->addAction(TBXLabelItem12);
    DBEditEh1 = new DBEdit(TBXToolbar8);
    DBEditEh1->setObjectName(QStringLiteral("DBEditEh1"));
    // Eleven characters are four pairs of digits and the three spaces between them, exactly the
    // sample text the width is fitted to below. If the limit changes, the sample should change
    // with it.
    DBEditEh1->SetMaxChars(11);
    FitText(*DBEditEh1, QStringLiteral("00 00 00 00"));
    TBXToolbar8->addWidget(DBEditEh1);
    TBXToolbar8->addSeparator();
    TBXLabelItem13 = label("TBXLabelItem13", "csProviderId");
    TBXToolbar8->addAction(TBXLabelItem13);
    DBEditEh2 = new DBEdit(TBXToolbar8);
    DBEditEh2->setObjectName(QStringLiteral("DBEditEh2"));
    DBEditEh2->SetMaxChars(11);
    FitText(*DBEditEh2, QStringLiteral("00 00 00 00"));
    TBXToolbar8->addWidget(DBEditEh2);
    SVC_TVGridEh = new DBGrid(TabSheet3);
    SVC_TVGridEh->setObjectName(QStringLiteral("SVC_TVGridEh"));
    {
        GridOptions o;
        o.allowEdit = o.allowDelete = o.titleButtons = o.rowHighlight = o.incrementalSearch = true;
        o.background = Qt::white;
        SVC_TVGridEh->SetOptions(o);
    }
    TabSheet3->layout()->addWidget(TBXToolbar2);
    TabSheet3->layout()->addWidget(TBXToolbar8);
    TabSheet3->layout()->addWidget(SVC_TVGridEh);

    // Radio channels.
    TabSheet4 = page("TabSheet4");
    TBXToolbar1 = MakeToolbar(QStringLiteral("TBXToolbar1"), TabSheet4);
    TBXLabelItem2 = label("TBXLabelItem2", " Позиция канала");
    TBXSpinEditItem2 = new SpinEditItem(QStringLiteral("TBXSpinEditItem2"), TBXToolbar1);
    TBXSpinEditItem2->SetRange(1, 3000);
    TBXSpinEditItem2->SetValue(1);
    TBXLabelItem3 = label("TBXLabelItem3", "Sound Mode ");
    DBLookupComboboxEh3 = lookup("DBLookupComboboxEh3", TBXToolbar1);
    TBXLabelItem4 = label("TBXLabelItem4", "Typ Ch ");
    DBLookupComboboxEh4 = lookup("DBLookupComboboxEh4", TBXToolbar1);
    TBXToolbar1->addAction(TBXLabelItem2);
    TBXToolbar1->addWidget(TBXSpinEditItem2);
    AddBlankSeparator(*TBXToolbar1, 10);
    TBXToolbar1->addAction(TBXLabelItem3);
    TBXToolbar1->addWidget(DBLookupComboboxEh3);
    AddBlankSeparator(*TBXToolbar1);
    TBXToolbar1->addAction(TBXLabelItem4);
    TBXToolbar1->addWidget(DBLookupComboboxEh4);
    TBXToolbar9 = MakeToolbar(QStringLiteral("TBXToolbar9"), TabSheet4);
    DBCheckBoxEh5 = check("DBCheckBoxEh5", "Ac3", TBXToolbar9);
    DBCheckBoxEh6 = check("DBCheckBoxEh6", "Skip", TBXToolbar9);
    DBCheckBoxEh7 = check("DBCheckBoxEh7", "Cas", TBXToolbar9);
    DBCheckBoxEh8 = check("DBCheckBoxEh8", "Lock", TBXToolbar9);
    for (DBCheckBox* c : {DBCheckBoxEh5, DBCheckBoxEh6, DBCheckBoxEh7, DBCheckBoxEh8}) {
        TBXToolbar9->addWidget(c);
        if (c != DBCheckBoxEh8) AddBlankSeparator(*TBXToolbar9);
    }
    SVC_Rd_Grid = new DBGrid(TabSheet4);
    SVC_Rd_Grid->setObjectName(QStringLiteral("SVC_Rd_Grid"));
    {
        GridOptions o;
        o.allowEdit = o.allowDelete = o.titleButtons = o.rowHighlight = o.incrementalSearch = true;
        // The TV grid does not set this option: here the selection is not drawn while the focus is
        // elsewhere.
        o.hideSelectionWhenUnfocused = true;
        SVC_Rd_Grid->SetOptions(o);
    }
    TabSheet4->layout()->addWidget(TBXToolbar1);
    TabSheet4->layout()->addWidget(TBXToolbar9);
    TabSheet4->layout()->addWidget(SVC_Rd_Grid);

    // Favourites.
    TabSheet6 = page("TabSheet6");
    Splitter1 = new QSplitter(Qt::Horizontal, TabSheet6);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    DBGridEh6 = new DBGrid(Splitter1);
    DBGridEh6->setObjectName(QStringLiteral("DBGridEh6"));
    {
        GridOptions o;
        o.rowHighlight = o.incrementalSearch = true;
        DBGridEh6->SetOptions(o);
        std::vector<GridColumn> cols{GridColumn("N", 30), GridColumn("Name", 98)};
        // The number column cannot be edited; the name column can, so a group is renamed in the
        // grid itself.
        cols[0].readOnly = true;
        DBGridEh6->SetColumns(std::move(cols));
    }
    glPageControl2 = new QTabWidget(Splitter1);
    glPageControl2->setObjectName(QStringLiteral("glPageControl2"));
    glPageControl2->setFocusPolicy(Qt::NoFocus);  // not a tab stop
    glPageControl2->tabBar()->setFocusPolicy(Qt::NoFocus);
    // The style sheet on the tab bar alone: on the page control every widget of its pages would be
    // polished and drawn through it.
    glPageControl2->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: #DFDFDF; border: none; padding: 3px 10px; font: %1pt \"Microsoft Sans Serif\"; }"
        "QTabBar::tab:selected { background: palette(button); border: 1px solid palette(dark); }")
                                      .arg(DesignPointSize(font(), 8), 0, 'f', 2));
    // Builds one favourites sub-tab. The toolbar and grid parameters are references to pointers:
    // the call assigns the members passed in, such as TBXToolbar6 and DBGridEh9, which are not
    // valid before it. The page is added to glPageControl2 at once, so the order of the calls is
    // the order of the sub-tabs.
    auto favPage = [this](const char* name, const char* caption, int icon, QToolBar*& bar, const char* barName,
                          DBGrid*& grid, const char* gridName, int nWidth, int nameWidth) {
        auto* w = new QWidget(glPageControl2);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        glPageControl2->addTab(w, ImageForSetColumns.Icon(icon), U(caption));
        bar = MakeToolbar(QString::fromLatin1(barName), w);
        grid = new DBGrid(w);
        grid->setObjectName(QString::fromLatin1(gridName));
        GridOptions o;
        o.allowInsert = o.allowDelete = o.allowAppend = true;
        o.clipboardActions = true;
        o.confirmDelete = false;  // the favourites grids delete without the grid's question
        o.rowIndicator = false;
        o.resizableRows = true;
        o.fontPointSize = 9;
        grid->SetOptions(o);
        grid->setMinimumHeight(50);
        std::vector<GridColumn> cols{GridColumn("N", nWidth), GridColumn("SeviceName", nameWidth), GridColumn("SatName")};
        // Service and satellite names are shown for information only. The number in column 0 stays
        // editable.
        cols[1].readOnly = cols[2].readOnly = true;
        grid->SetColumns(std::move(cols));
        l->addWidget(bar);
        l->addWidget(grid, 1);
        return w;
    };
    TabSheet1 = favPage("TabSheet1", "ТВ", 9, TBXToolbar6, "TBXToolbar6", DBGridEh9, "DBGridEh9", 25, 123);
    TabSheet2 = favPage("TabSheet2", "Радио", 10, TBXToolbar7, "TBXToolbar7", DBGridEh7, "DBGridEh7", 35, 122);
    // UPItem and DownItem sit on the TV sub-tab; TBXItem13 and TBXItem14 below are their partners
    // on the radio sub-tab. Each pair shares one handler, so a change of behaviour applies to both
    // sub-tabs.
    UPItem = new MenuItem(QStringLiteral("UPItem"), U("Up"), this);
    UPItem->SetImages(&ImageForSetColumns);
    UPItem->SetImageIndex(1);
    DownItem = new MenuItem(QStringLiteral("DownItem"), U("Down"), this);
    DownItem->SetImages(&ImageForSetColumns);
    DownItem->SetImageIndex(0);
    AddToToolbar(*TBXToolbar6, *UPItem);
    AddToToolbar(*TBXToolbar6, *DownItem);
    // No caption is given, so the item is added with the icon alone.
    TBXItem13 = new MenuItem(QStringLiteral("TBXItem13"), QString(), this);
    TBXItem13->SetImages(&ImageForSetColumns);
    TBXItem13->SetImageIndex(1);
    TBXItem14 = new MenuItem(QStringLiteral("TBXItem14"), QString(), this);
    TBXItem14->SetImages(&ImageForSetColumns);
    TBXItem14->SetImageIndex(0);
    AddToToolbar(*TBXToolbar7, *TBXItem13, Qt::ToolButtonIconOnly);
    AddToToolbar(*TBXToolbar7, *TBXItem14, Qt::ToolButtonIconOnly);
    Splitter1->addWidget(DBGridEh6);
    Splitter1->addWidget(glPageControl2);
    // The groups grid keeps its 195 pixels; the sub-tabs take what the window gives.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({195, 600});
    TabSheet6->layout()->addWidget(Splitter1);

    // Timers: a window of its own inside the tab, so its right edge is a dock (TBXMultiDock2).
    TabSheet5 = page("TabSheet5");
    // A QMainWindow is used for its docking areas: the weekday panel is docked beside the timer
    // grid, which is the central widget.
    TimersWindow = new QMainWindow(TabSheet5);
    // QMainWindow makes itself a window of its own; this one lives inside the tab.
    TimersWindow->setWindowFlags(Qt::Widget);
    TimersWindow->setObjectName(QStringLiteral("TimersWindow"));
    DBGridEh1 = new DBGrid(TimersWindow);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    {
        GridOptions o;
        o.allowInsert = o.allowDelete = o.allowAppend = o.titleButtons = o.multiTitle = true;
        DBGridEh1->SetOptions(o);
    }
    TimersWindow->setCentralWidget(DBGridEh1);
    TabSheet5->layout()->addWidget(TimersWindow);

    // Card sharing, read-only.
    TabSheet7 = page("TabSheet7");
    DBGridEh2 = new DBGrid(TabSheet7);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    {
        GridOptions o;
        // Turned off explicitly, and unlike the timer grid this one gets no insert, delete or
        // append options either.
        o.allowEdit = false;
        o.rowLines = 4;
        o.fontPointSize = 9;
        DBGridEh2->SetOptions(o);
    }
    TabSheet7->layout()->addWidget(DBGridEh2);

    // These five calls define the page indexes that PageControl1ActivePageIndex returns: 0 TV, 1
    // radio, 2 favourites, 3 timers, 4 card sharing. The numbers in the TabSheet names follow
    // another order, so TabSheet3 is page 0 and TabSheet5 is page 3. Moving a call changes the
    // indexes for every user of that method.
    PageControl1->addTab(TabSheet3, ImageForSetColumns.Icon(6), U("ТВ Каналы"));
    PageControl1->addTab(TabSheet4, ImageForSetColumns.Icon(7), U("Радио Каналы"));
    PageControl1->addTab(TabSheet6, ImageForSetColumns.Icon(8), U("Фавориты"));
    PageControl1->addTab(TabSheet5, ImageForSetColumns.Icon(13), U("Таймеры событий"));
    PageControl1->addTab(TabSheet7, ImageForSetColumns.Icon(14), U("CardShare"));
    PageControl1->setCurrentIndex(0);
    // Every tab stays on the bar: captions that do not fit are cut rather than scrolled away.
    PageControl1->tabBar()->setUsesScrollButtons(false);
    PageControl1->tabBar()->setElideMode(Qt::ElideRight);
    PageControl1->setEnabled(false);  // until a file is opened
}

// Registers what is kept or translated; nothing is read or written at this point. FormStorage1
// holds the user's settings, FormStorage2 the captions and ConstantsStorage_ the texts of
// AddLanguageConstants. The objects are passed by reference, so every widget named here must have
// been built.
void TfrmMain::BuildStorages()
{
    // The settings file: placement, 28 stored properties in their restore order, 9 stored values.
    FormStorage1.SetIniSection("TfrmMain");
    FormStorage1.Active = true;
    InstallWindowPlacement(FormStorage1, *this);
    // Restoring goes property by property over the panels and not panel by panel: each panel's
    // dock is registered ahead of any visibility, and position, floating and docked sizes and
    // splits follow. Nine properties for three panels make 27 entries, and the language name below
    // is the 28th.
    const DockProperty order[] = {DockProperty::CurrentDock,    DockProperty::Visible,      DockProperty::DockPos,
                                  DockProperty::FloatingWidth,  DockProperty::FloatingHeight, DockProperty::DockedWidth,
                                  DockProperty::DockedHeight,   DockProperty::SplitHeight,  DockProperty::SplitWidth};
    for (DockProperty p : order) {
        // The usual panel order is 1, 2, 4. Two properties deviate: the dock uses 2, 1, 4 and the
        // docked width 4, 2, 1. The weekday panel is in none of the lists, so its state is not
        // stored here.
        std::vector<DockablePanel*> panels = {TBXDockablePanel1, TBXDockablePanel2, TBXDockablePanel4};
        if (p == DockProperty::CurrentDock) panels = {TBXDockablePanel2, TBXDockablePanel1, TBXDockablePanel4};
        if (p == DockProperty::DockedWidth) panels = {TBXDockablePanel4, TBXDockablePanel2, TBXDockablePanel1};
        for (DockablePanel* panel : panels) AddDockProperty(FormStorage1, *panel, p);
    }
    AddText(FormStorage1, *Curlng);
    // Values without a widget behind them: three flags that default to False and, below, six
    // numbers that default to 0. They are kept as text, so code that uses them has to convert
    // them.
    for (const char* name : {"Doc1", "Doc2", "Doc3"}) FormStorage1.AddValue(name, "False");
    for (const char* name : {"Doc1_X", "Doc1_Y", "Doc2_X", "Doc2_Y", "Doc3_X", "Doc3_Y"}) FormStorage1.AddValue(name, "0");

    // Language files: 56 captions in the storage's order.
    FormStorage2.SetIniSection("TfrmMain");
    // Lets a language file be in UTF-8 or in Windows-1251. Both language storages need the same
    // setting, or one file could be read correctly for the captions and wrongly for the constants.
    FormStorage2.Text = IniText::Utf8OrWindows1251;
    ConstantsStorage_.Text = IniText::Utf8OrWindows1251;
    // The array is of QObject pointers because the entries are of different kinds: menu items,
    // labels, tab pages, panels and check boxes. A new caption that should be translatable has to
    // be added here; TabSheet7, UPItem and DownItem, for example, are not listed.
    QObject* captions[] = {TBXItem1,       SaveAsItem,     SaveItem,       TBXSubmenuItem3, TBXSubmenuItem1,
                           FilterItem,     TBXItem3,       TBXVisibilityToggleItem1, TBXVisibilityToggleItem2,
                           TBXVisibilityToggleItem3, TabSheet1, TabSheet2, TabSheet3, TabSheet4, TabSheet5,
                           TabSheet6,      TBXDockablePanel1, TBXDockablePanel2, TBXDockablePanel3, TBXDockablePanel4,
                           TBXLabelItem10, TBXLabelItem8,  TBXLabelItem9,  TBXLabelItem11, TBXLabelItem1,
                           TBXLabelItem5,  TBXLabelItem6,  TBXLabelItem2,  TBXLabelItem3,  TBXLabelItem4,
                           TBXLabelItem7,  DBCheckBoxEh_[1], DBCheckBoxEh_[2], DBCheckBoxEh_[3], DBCheckBoxEh_[4],
                           DBCheckBoxEh_[5], DBCheckBoxEh_[6], DBCheckBoxEh_[7], TBXItem10, TBXItem11,
                           TBXItem12,      TBXItem15,      TBXItem16,      TBXItem17,      TBXItem18,
                           TBXItem19,      TBXItem2,       TBXItem20,      TBXItem21,      TBXItem4,
                           TBXItem5,       TBXItem6,       TBXItem7,       TBXItem8,       TBXItem9,
                           TBXSubmenuItem2};
    for (QObject* c : captions) AddCaption(FormStorage2, *c);

    AddLanguageConstants(ConstantsStorage_);
}

// Attaches the widgets to the tables, as a step apart from construction. The widgets receive
// addresses of members of dm, so dm has to stay alive for as long as they use them. The window's
// BuildDesign must have run, since every pointer used here is set there.
void TfrmMain::ConnectDataModule(TDM_Q4n& dm)
{
    SatDBGrid->SetDataSource(&dm.SatelliteTable_DataSource);
    LNBDBGrid->SetDataSource(&dm.LnbTable_DataSource);
    TpDBGrid->SetDataSource(&dm.TrTable_DataSource);
    // The TV and radio grids share one source, as do the two favourites grids below. What
    // distinguishes their contents is the state of the table, not the binding.
    SVC_TVGridEh->SetDataSource(&dm.ServiceTable_DataSource);
    SVC_Rd_Grid->SetDataSource(&dm.ServiceTable_DataSource);
    DBGridEh6->SetDataSource(&dm.GroupFavTable_DataSource);
    DBGridEh9->SetDataSource(&dm.FavTable_DataSource);
    DBGridEh7->SetDataSource(&dm.FavTable_DataSource);
    DBGridEh2->SetDataSource(&dm.CardShareTableSource);

    std::vector<GridColumn> timers;
    // The positions matter: the lines below pick columns by index. 4 is ETime, 6 is SvcName and 7
    // is alarmType. Inserting a field before one of them means adjusting those indexes too.
    const std::pair<const char*, int> timerColumns[] = {{"alarmModeName", 50}, {"SDate", 50},        {"STime", 50},
                                                        {"LongTime", 47},      {"ETime", 54},        {"alarmDaysName", 47},
                                                        {"SvcName", 31},       {"alarmType", 30}};
    for (const auto& [field, width] : timerColumns) timers.emplace_back(field, width);
    // The end time is only displayed, and the shaded background marks it as not editable.
    timers[4].readOnly = true;
    timers[4].color = palette().color(QPalette::Midlight);
    // While a service is being chosen the drop-down shows four fields, so that services of the
    // same name can be told apart by satellite and transponder. It is 500 pixels wide although the
    // column itself has only 31.
    timers[6].dropDownFields = {"N", "Name", "SatName", "TpName"};
    timers[6].dropDownWidth = 500;
    // The order of the two icons follows ImageList2: 0 for view, 1 for record.
    timers[7].images = {ImageList2.Icon(0), ImageList2.Icon(1)};
    timers[7].pickListTable = &dm.AlarmType;
    DBGridEh1->SetColumns(std::move(timers));
    DBGridEh1->SetDataSource(&dm.AlarmTableSource);

    // The drop-down's columns before the list, so the list is read once.
    DBLookupComboboxEh7->SetDropDownColumns({"N", "Diseqc10Name", "Diseqc11Name", "Freq", "LowFreq", "HighFreq"}, 400);
    // The satellite's Lnb_Index is matched with the Code of an LNB, while the user sees its N.
    // Code that reads the field gets the key, not the number on the screen.
    DBLookupComboboxEh7->Bind(&dm.SatelliteTable_DataSource, "Lnb_Index", &dm.LnbTable_DataSource, "Code", "N");
    // The common case of a lookup: the row stores the Code of an entry, and the box displays its
    // Name.
    auto bindLookup = [](DBLookupComboBox* box, DataSource* data, const char* field, DataSource* list) {
        box->Bind(data, field, list, "Code", "Name");
    };
    bindLookup(DBLookupComboboxEh5, &dm.LnbTable_DataSource, "Type", &dm.TypLNBMode_DataSource);
    bindLookup(DBLookupComboboxEh6, &dm.LnbTable_DataSource, "Positioner", &dm.PositionerMode_DataSource);
    bindLookup(DBLookupComboboxEh1, &dm.ServiceTable_DataSource, "SoundMode", &dm.SoundMode_DataSource);
    bindLookup(DBLookupComboboxEh3, &dm.ServiceTable_DataSource, "SoundMode", &dm.SoundMode_DataSource);
    bindLookup(DBLookupComboboxEh2, &dm.ServiceTable_DataSource, "TypCh", &dm.ChMode_DataSource);
    bindLookup(DBLookupComboboxEh4, &dm.ServiceTable_DataSource, "TypCh", &dm.ChMode_DataSource);
    // Boxes 1 to 4 on the TV tab and 5 to 8 on the radio tab edit the same four fields of the same
    // source.
    const std::pair<DBCheckBox*, const char*> checks[] = {{DBCheckBoxEh1, "IsAc3"}, {DBCheckBoxEh2, "IsSkip"},
                                                          {DBCheckBoxEh3, "IsCas"}, {DBCheckBoxEh4, "IsLock"},
                                                          {DBCheckBoxEh5, "IsAc3"}, {DBCheckBoxEh6, "IsSkip"},
                                                          {DBCheckBoxEh7, "IsCas"}, {DBCheckBoxEh8, "IsLock"}};
    for (const auto& [box, field] : checks) {
        box->SetDataSource(&dm.ServiceTable_DataSource);
        box->SetDataField(field);
    }
    DBEditEh1->SetDataSource(&dm.ServiceTable_DataSource);
    DBEditEh1->SetDataField("csCaSysId");
    DBEditEh2->SetDataSource(&dm.ServiceTable_DataSource);
    DBEditEh2->SetDataField("csProviderId");
}

// Connects the finished widgets to the handlers, once, at construction. Several items share a
// handler on purpose, and a few handlers have the name of another widget than the one that
// triggers them, so this method is the place to look up what an action runs.
void TfrmMain::BindEvents()
{
    // The item is the sender and also the context object, so the connection ends with the item.
    // The clicked item is passed on as the handler's argument, which lets a shared handler see who
    // called.
    auto click = [](MenuItem* item, auto handler) { QObject::connect(item, &MenuItem::Clicked, item, handler); };
    click(TBXItem1, [this](MenuItem* s) { TBXItem1Click(s); });
    click(SaveItem, [this](MenuItem* s) { SaveItemClick(s); });
    click(SaveAsItem, [this](MenuItem* s) { SaveAsItemClick(s); });
    connect(TBXSubmenuItem3, &SubmenuItem::Popup, this, [this](SubmenuItem* s, bool l) { TBXSubmenuItem3Popup(s, l); });
    click(FilterItem, [this](MenuItem* s) { FilterItemClick(s); });
    connect(LanguageSubmenuItem, &SubmenuItem::Popup, this,
            [this](SubmenuItem* s, bool l) { LanguageSubmenuItemPopup(s, l); });
    click(TBXItem3, [this](MenuItem* s) { TBXItem3Click(s); });
    click(TBXItem9, [this](MenuItem* s) { TBXItem9Click(s); });
    click(TBXItem18, [this](MenuItem* s) { TBXItem18Click(s); });
    click(TBXItem16, [this](MenuItem* s) { TBXItem16Click(s); });
    // Adding a transponder from the satellite menu and from the transponder menu is one operation.
    // TBXItem15 and TBXItem12 share a handler in the same way for adding a channel.
    click(TBXItem11, [this](MenuItem* s) { TBXItem7Click(s); });
    click(TBXItem7, [this](MenuItem* s) { TBXItem7Click(s); });
    click(TBXItem17, [this](MenuItem* s) { TBXItem17Click(s); });
    click(TBXItem4, [this](MenuItem* s) { TBXItem4Click(s); });
    click(TBXItem12, [this](MenuItem* s) { TBXItem12Click(s); });
    click(TBXItem15, [this](MenuItem* s) { TBXItem12Click(s); });
    click(TBXItem5, [this](MenuItem* s) { TBXItem5Click(s); });
    click(TBXItem19, [this](MenuItem* s) { TBXItem19Click(s); });
    click(TBXItem2, [this](MenuItem* s) { TBXItem2Click(s); });
    click(TBXItem24, [this](MenuItem* s) { TBXItem24Click(s); });
    click(TBXItem25, [this](MenuItem* s) { TBXItem25Click(s); });
    connect(TBXSubmenuItem2, &SubmenuItem::Popup, this, [this](SubmenuItem* s, bool l) { TBXSubmenuItem2Popup(s, l); });
    click(TBXItem6, [this](MenuItem* s) { TBXItem6Click(s); });
    click(TBXItem20, [this](MenuItem* s) { TBXItem20Click(s); });
    click(TBXItem21, [this](MenuItem* s) { TBXItem21Click(s); });
    click(TBXItem8, [this](MenuItem* s) { TBXItem8Click(s); });
    click(TBXItem10, [this](MenuItem* s) { TBXItem10Click(s); });
    click(UPItem, [this](MenuItem* s) { UPItemClick(s); });
    click(TBXItem13, [this](MenuItem* s) { UPItemClick(s); });
    click(DownItem, [this](MenuItem* s) { DownItemClick(s); });
    click(TBXItem14, [this](MenuItem* s) { DownItemClick(s); });

    // Handlers that the user's actions run; the program's own changes are made with signals blocked.
    connect(PageControl1, &QTabWidget::currentChanged, this, Guarded([this](int) { PageControl1Change(); }));
    connect(glPageControl2, &QTabWidget::currentChanged, this, Guarded([this](int) { glPageControl2Change(); }));
    for (int k = 1; k <= 7; ++k) {
        QCheckBox* box = DBCheckBoxEh_[k];
        // The clicked signal comes from the user alone. ShowWeekday calls setChecked, which emits
        // toggled but not clicked, so displaying a timer's days does not run this handler and
        // write them back. Connecting toggled would lose that. The lambda captures box by value,
        // because the loop variable is gone when it runs.
        connect(box, &QCheckBox::clicked, this, Guarded([this, box](bool) { DBCheckBoxEh_1Click(box); }));
    }

    SatDBGrid->SetPopupMenu(SatPopupMenu->Menu());
    TpDBGrid->SetPopupMenu(TpPopupMenu->Menu());
    SVC_TVGridEh->SetPopupMenu(SVCPopupMenu->Menu());
    SVC_Rd_Grid->SetPopupMenu(SVCPopupMenu->Menu());
    DBGridEh9->SetPopupMenu(FavPopupMenu->Menu());
    DBGridEh7->SetPopupMenu(FavPopupMenu->Menu());
    DBGridEh1->SetPopupMenu(AlarmPopupMenu->Menu());

    // Adapts a member function to the callback that the grid calls while drawing. Font and colour
    // arrive as references, so the handler changes a cell's look by assigning to them. It runs for
    // cell after cell and should stay quick.
    auto cellParams = [this](DBGrid* grid, void (TfrmMain::*handler)(DBGrid&, GridColumn&, QFont&, QColor&, GridCellState)) {
        grid->SetCellParamsHandler([this, handler](DBGrid& g, GridColumn& c, QFont& f, QColor& b, GridCellState st) {
            (this->*handler)(g, c, f, b, st);
        });
    };
    cellParams(SatDBGrid, &TfrmMain::SatDBGridGetCellParams);
    cellParams(LNBDBGrid, &TfrmMain::LNBDBGridGetCellParams);
    cellParams(TpDBGrid, &TfrmMain::TpDBGridGetCellParams);
    cellParams(SVC_TVGridEh, &TfrmMain::SVC_TVGridEhGetCellParams);
    cellParams(SVC_Rd_Grid, &TfrmMain::SVC_TVGridEhGetCellParams);

    // The four grids share one title handler. It receives the grid as its first argument and has
    // to use that instead of assuming SatDBGrid.
    for (DBGrid* g : {SatDBGrid, TpDBGrid, SVC_TVGridEh, SVC_Rd_Grid})
        connect(g, &DBGrid::titleBtnClick, this,
                Guarded([this](DBGrid* s, int col, GridColumn* c) { SatDBGridTitleBtnClick(s, col, c); }));
    // Despite its name, SatDBGridKeyDown runs when the key is released, and so does
    // TpDBGridKeyDown below. The grid has dealt with the key press by then.
    connect(SatDBGrid, &DBGrid::keyUp, this,
            Guarded([this](DBGrid* s, int k, Qt::KeyboardModifiers m) { SatDBGridKeyDown(s, k, m); }));
    connect(TpDBGrid, &DBGrid::keyUp, this,
            Guarded([this](DBGrid* s, int k, Qt::KeyboardModifiers m) { TpDBGridKeyDown(s, k, m); }));
    connect(DBGridEh6, &DBGrid::keyUp, this,
            Guarded([this](DBGrid* s, int k, Qt::KeyboardModifiers m) { DBGridEh6KeyUp(s, k, m); }));
    // Drops the button, the modifiers and the position, so these handlers learn only which grid
    // was pressed and cannot tell a left click from a right one. The handler is copied into the
    // connection, since the helper's parameter does not outlive the call.
    auto down = [this](DBGrid* g, auto handler) {
        connect(g, &DBGrid::mouseDown, this,
                Guarded([handler](DBGrid* s, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { handler(s); }));
    };
    auto up = [this](DBGrid* g, auto handler) {
        connect(g, &DBGrid::mouseUp, this,
                Guarded([handler](DBGrid* s, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { handler(s); }));
    };
    down(SatDBGrid, [this](DBGrid* s) { SatDBGridMouseDown(s); });
    // Satellites and transponders use the same handler for the release, but each has its own for
    // the press.
    up(SatDBGrid, [this](DBGrid* s) { TpDBGridMouseUp(s); });
    down(TpDBGrid, [this](DBGrid* s) { TpDBGridMouseDown(s); });
    up(TpDBGrid, [this](DBGrid* s) { TpDBGridMouseUp(s); });
    for (DBGrid* g : {SVC_TVGridEh, SVC_Rd_Grid}) {
        down(g, [this](DBGrid* s) { SVC_TVGridEhMouseDown(s); });
        up(g, [this](DBGrid* s) { SVC_TVGridEhMouseUp(s); });
    }
    down(DBGridEh6, [this](DBGrid* s) { DBGridEh6MouseDown(s); });
    up(DBGridEh6, [this](DBGrid* s) { DBGridEh6MouseUp(s); });
    for (DBGrid* g : {DBGridEh9, DBGridEh7}) {
        down(g, [this](DBGrid* s) { DBGridEh9MouseDown(s); });
        up(g, [this](DBGrid* s) { DBGridEh9MouseUp(s); });
    }

    // Items 1 and 2 are the channel place on the TV and the radio tab; ShowServicePlaceNow writes
    // one number into both, and accordingly they share their handlers. Items 3 and 4 are the
    // satellite and transponder positions, with handlers of their own.
    TBXSpinEditItem1->OnChange = [this](SpinEditItem* s, const QString& t) { TBXSpinEditItem1Change(s, t); };
    TBXSpinEditItem2->OnChange = [this](SpinEditItem* s, const QString& t) { TBXSpinEditItem1Change(s, t); };
    TBXSpinEditItem3->OnChange = [this](SpinEditItem* s, const QString& t) { TBXSpinEditItem3Change(s, t); };
    TBXSpinEditItem4->OnChange = [this](SpinEditItem* s, const QString& t) { TBXSpinEditItem4Change(s, t); };
    // The last argument is a reference: the step handler can replace the value that the step is
    // about to reach.
    TBXSpinEditItem1->OnStep = [this](SpinEditItem* s, int st, double o, double& n) { TBXSpinEditItem1Step(s, st, o, n); };
    TBXSpinEditItem2->OnStep = [this](SpinEditItem* s, int st, double o, double& n) { TBXSpinEditItem1Step(s, st, o, n); };
    TBXSpinEditItem3->OnStep = [this](SpinEditItem* s, int st, double o, double& n) { TBXSpinEditItem3Step(s, st, o, n); };
    TBXSpinEditItem4->OnStep = [this](SpinEditItem* s, int st, double o, double& n) { TBXSpinEditItem4Step(s, st, o, n); };
}

// ---------------------------------------------------------------- the data module's side

std::string TfrmMain::CurlngText() const { return Curlng->Text().toStdString(); }

// Shows the caption at once, or only notes it while a display batch is open. In a batch a later
// caption replaces an earlier one for the same panel, so setting "A" and then "B" on panel 1 draws
// just "B" at the end. An index outside 0 to 5 is ignored.
void TfrmMain::SetTBXStatusBar1PanelCaption(int index, const std::string& caption)
{
    if (index < 0 || index >= 6) return;
    if (displayBatch_ > 0) pendingStatus_[index] = caption;
    else ShowStatusPanel(index, caption);
}

// Works like the status captions, for the spin items numbered 1 to 4. Any other number is ignored,
// and this check protects the array access in ShowSpinEditText.
void TfrmMain::SetTBXSpinEditItemText(int item, const std::string& text)
{
    if (item < 1 || item > 4) return;
    if (displayBatch_ > 0) pendingSpinText_[item] = text;
    else ShowSpinEditText(item, text);
}

// A batch records only that the place is to be shown, not its value. The number is asked for when
// the batch ends, so the place reflects the table's final row, and many calls during one batch
// cost a single query.
void TfrmMain::ShowServicePlace()
{
    if (displayBatch_ > 0) pendingServicePlace_ = true;
    else ShowServicePlaceNow();
}

// Accepts days 1 to 7 and ignores the rest. In a batch an unchecked state has to be remembered as
// well, so pendingWeekday_ can tell "no change" from "false".
void TfrmMain::SetDBCheckBoxEh_Checked(int box, bool checked)
{
    if (box < 1 || box > 7) return;
    if (displayBatch_ > 0) pendingWeekday_[box] = checked;
    else ShowWeekday(box, checked);
}

void TfrmMain::ShowStatusPanel(int index, const std::string& caption) { StatusPanels[index]->setText(QString::fromUtf8(caption)); }

// Expects an item from 1 to 4. Entry 0 is null and only keeps the index equal to the item's
// number.
void TfrmMain::ShowSpinEditText(int item, const std::string& text)
{
    SpinEditItem* items[5] = {nullptr, TBXSpinEditItem1, TBXSpinEditItem2, TBXSpinEditItem3, TBXSpinEditItem4};
    items[item]->SetText(QString::fromUtf8(text));
}

// Without a data module the place shown is 0. Both tabs are updated, whichever is in front, so
// neither has an old number after a change of tab.
void TfrmMain::ShowServicePlaceNow()
{
    const std::string place = std::to_string(DM_Q4n ? DM_Q4n->ServicePlace() : 0);
    ShowSpinEditText(1, place);
    ShowSpinEditText(2, place);
}

void TfrmMain::ShowWeekday(int box, bool checked) { DBCheckBoxEh_[box]->setChecked(checked); }

// Shows what a batch has collected. Each slot is emptied by std::exchange before its value is
// shown, so a value appears once and the next batch starts with nothing pending.
void TfrmMain::FlushDisplay()
{
    for (int i = 0; i < 6; ++i)
        if (pendingStatus_[i]) ShowStatusPanel(i, *std::exchange(pendingStatus_[i], std::nullopt));
    for (int i = 1; i <= 4; ++i)
        if (pendingSpinText_[i]) ShowSpinEditText(i, *std::exchange(pendingSpinText_[i], std::nullopt));
    // Comes after the spin texts and therefore wins for items 1 and 2. If a batch holds the text
    // "5" for item 1 and a request for the place, and the place is 12, both items end up at 12,
    // whichever was asked for first.
    if (std::exchange(pendingServicePlace_, false)) ShowServicePlaceNow();
    for (int i = 1; i <= 7; ++i)
        if (pendingWeekday_[i]) ShowWeekday(i, *std::exchange(pendingWeekday_[i], std::nullopt));
}

// Batches can be nested: only the one that brings the count to zero updates the display. With two
// open, ending the inner one takes the count from 2 to 1 and shows nothing; ending the outer one
// shows everything. Because this happens in a destructor, a batch also ends when its scope is left
// by an exception.
TfrmMain::DisplayBatch::~DisplayBatch()
{
    if (--window_.displayBatch_ == 0) window_.FlushDisplay();
}

// Asks for the panel's own state. QWidget::isVisible would not do here, since it is false for any
// widget on a tab that is not in front.
bool TfrmMain::TBXDockablePanel3Visible() const { return TBXDockablePanel3->OwnVisible(); }

// The index follows the order of the addTab calls in BuildTabs, with 0 for TV channels.
int TfrmMain::PageControl1ActivePageIndex() const { return PageControl1->currentIndex(); }

// ---------------------------------------------------------------- window events

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored, and does not count as the first show.
    if (shown_ || event->spontaneous()) return;
    // The show handler runs once, at the first show (not after the window comes back from the tray).
    shown_ = true;
    // shown_ is already true here, so a show event that arrives while FormShow is running does not
    // start it again, and a handler that fails is not repeated at the next show.
    RunGuarded([this] { FormShow(); });
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Saves once, however many close events arrive. The flag also tells the destructor that the
    // settings have been dealt with.
    if (!closing_) {
        closing_ = true;
        // The storage's changes first, then the close handler's, made on one copy of the settings
        // file that is written once at the end; a failure is shown, and the window closes all the same.
        IniFile settings(FormStorage1.IniFileName(), FormStorage1.Text);
        // Each step has a guard of its own, so an exception in one does not keep the next from
        // running: if the storage fails, FormClose still makes its changes and the file is still
        // written with what was collected.
        RunGuarded([&] { FormStorage1.Save(settings); });
        RunGuarded([&] { FormClose(settings); });
        // The settings file is written once, whole, for the whole close.
        RunGuarded([&] { settings.UpdateFile(); });
    }
    // The base class handles the event before its state is read. The program is ended only if the
    // event is still accepted after that; otherwise the window stays open and the program goes on.
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) EndProgram();
}
