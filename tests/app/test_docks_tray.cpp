// The real window's toolbars, docks, floating panels and tray: hints and the status bar, the spin
// edits' size, the default layout, where floating panels are stored and come back, the columns of the
// left dock area, and closing and restoring from the tray.
#include <QApplication>
#include <QToolBar>
#include <QToolButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/support_app.h"
#include "platform/ini_file.h"

namespace {

using namespace apptest;

using DocksTrayTest = AppTest;

// Minimises the window into the tray, as the user's minimise does where the desktop has one.
void MinimiseIntoTray(TfrmMain& w)
{
    w.TrayIcon1->SetAvailable(true);
    w.TrayIcon1->Show();
    w.showMinimized();
    Settle();
}

// ---------------------------------------------------------------- toolbars

TEST_F(DocksTrayTest, AHoveredToolbarButtonShowsItsHintAsATipAndTheStatusPanelsStay)
{
    auto p = Start();
    TfrmMain& w = p->w;
    for (MenuItem* item : {w.TBXItem1, w.SaveItem, w.FilterItem}) {
        SCOPED_TRACE(item->objectName().toStdString());
        auto* button = qobject_cast<QToolButton*>(w.TBXToolbar3->widgetForAction(item));
        ASSERT_NE(button, nullptr);
        QTest::mouseMove(button, button->rect().center());
        Settle();
        EXPECT_EQ(button->toolTip(), item->Hint());
        EXPECT_TRUE(w.TBXStatusBar1->currentMessage().isEmpty());
        for (QLabel* panel : w.StatusPanels) EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
    }
}

TEST_F(DocksTrayTest, ThePositionEditorsKeepTheirNaturalSizeOnTheirToolbars)
{
    auto p = Start();
    TfrmMain& w = p->w;
    w.PageControl1->setEnabled(true);
    ClickTab(*w.PageControl1, 1);
    for (SpinEditItem* spin : {w.TBXSpinEditItem1, w.TBXSpinEditItem2, w.TBXSpinEditItem3, w.TBXSpinEditItem4}) {
        SCOPED_TRACE(spin->objectName().toStdString());
        EXPECT_EQ(spin->size(), spin->sizeHint());
        EXPECT_EQ(spin->UpButton()->geometry().left(), spin->Editor()->geometry().right() + 1);
    }
}

// ---------------------------------------------------------------- the tray

TEST_F(DocksTrayTest, ClosingFromTheTrayEndsTheProgramAndTakesItsIconAlong)
{
    auto p = Start();
    TfrmMain& w = p->w;
    MinimiseIntoTray(w);
    ASSERT_TRUE(w.TrayIcon1->HiddenInTray());

    // The program's own loop runs; "Закрыть" from the tray menu must end it.
    bool endedByWatchdog = false;
    QTimer::singleShot(0, &w, [&] { w.TBXItem10->trigger(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        endedByWatchdog = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(10000);
    const int result = QApplication::exec();
    EXPECT_FALSE(endedByWatchdog) << "the program went on after its window closed";
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(w.TrayIcon1->Icon()->isVisible());
    EXPECT_TRUE(IniFile(SettingsFile()).SectionExists("SVC_R"));  // the close road ran
}

TEST_F(DocksTrayTest, RestoringFromTheTrayBringsBackTheFloatingPanelsAsTheyWere)
{
    auto p = Start();
    TfrmMain& w = p->w;
    w.TBXDockablePanel1->SetFloatingPosition(QPoint(120, 80));
    w.TBXDockablePanel1->SetFloating(true);
    w.TBXDockablePanel3->SetFloatingPosition(QPoint(300, 90));
    w.TBXDockablePanel3->SetFloating(true);  // the weekday panel, which has no View entry
    Settle();
    ASSERT_TRUE(w.TBXDockablePanel1->isVisible());
    ASSERT_TRUE(w.TBXDockablePanel3->isVisible());

    MinimiseIntoTray(w);
    ASSERT_TRUE(w.TrayIcon1->HiddenInTray());
    // The window manager minimises the window's floating panels along with it.
    for (DockablePanel* panel : {w.TBXDockablePanel1, w.TBXDockablePanel3}) panel->setWindowState(Qt::WindowMinimized);

    w.TBXItem8->trigger();  // "Открыть"
    Settle();
    EXPECT_TRUE(w.isVisible());
    for (DockablePanel* panel : {w.TBXDockablePanel1, w.TBXDockablePanel3}) {
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isMinimized());
        EXPECT_TRUE(panel->Floating());
    }
    EXPECT_EQ(w.TBXDockablePanel1->pos(), QPoint(120, 80));
    EXPECT_TRUE(w.TBXVisibilityToggleItem1->Checked());
}

// ---------------------------------------------------------------- docks

TEST_F(DocksTrayTest, TheDefaultLayoutGivesTheDesignedSizesBack)
{
    auto p = Start();
    TfrmMain& w = p->w;
    Settle();
    const QSize designed4 = w.TBXDockablePanel4->size();
    const QSize designed2 = w.TBXDockablePanel2->size();
    ASSERT_EQ(designed4.width(), 302);
    ASSERT_EQ(designed4.height(), 155);
    ASSERT_EQ(designed2.width(), 249);
    // The user widens both columns and makes the satellite panel taller.
    w.resizeDocks({w.TBXDockablePanel4, w.TBXDockablePanel2}, {380, 300}, Qt::Horizontal);
    w.resizeDocks({w.TBXDockablePanel4}, {190}, Qt::Vertical);
    Settle();
    ASSERT_EQ(w.TBXDockablePanel4->DockedWidth(), 380);
    ASSERT_GT(w.TBXDockablePanel4->SplitHeight(), 170);

    w.TBXItem3->trigger();  // "По умолчанию"
    Settle();
    EXPECT_EQ(w.TBXDockablePanel4->size(), designed4);
    EXPECT_EQ(w.TBXDockablePanel1->width(), 302);
    EXPECT_EQ(w.TBXDockablePanel2->width(), 249);
    EXPECT_EQ(w.TBXDockablePanel4->DockedWidth(), 302);
    EXPECT_EQ(w.TBXDockablePanel4->SplitHeight(), 155);
    EXPECT_EQ(w.TBXDockablePanel2->DockedWidth(), 249);
}

TEST_F(DocksTrayTest, APanelFloatedAndNotMovedIsStoredWhereItWasAndComesBackThere)
{
    QRect floated;
    {
        auto p = Start();
        TfrmMain& w = p->w;
        Settle();
        // Floated by a double-click on its title bar, then left alone.
        DockablePanel* lnb = w.TBXDockablePanel1;
        QTest::mouseDClick(lnb, Qt::LeftButton, Qt::NoModifier, QPoint(lnb->width() / 2, 6));
        Settle();
        ASSERT_TRUE(lnb->Floating());
        floated = lnb->frameGeometry();
        p->Close();
    }
    const IniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc2", ""), "True");
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc2_X", ""), std::to_string(floated.x()));
    EXPECT_EQ(ini.ReadString("TfrmMain", "Doc2_Y", ""), std::to_string(floated.y()));
    EXPECT_NE(floated.topLeft(), QPoint(0, 0));
    const std::string width = ini.ReadString("TfrmMain", "TBXDockablePanel1_FloatingWidth", "");
    const std::string height = ini.ReadString("TfrmMain", "TBXDockablePanel1_FloatingHeight", "");

    auto p = Start();
    DockablePanel* lnb = p->w.TBXDockablePanel1;
    EXPECT_TRUE(lnb->Floating());
    EXPECT_EQ(lnb->pos(), floated.topLeft());
    EXPECT_EQ(std::to_string(lnb->width()), width);
    EXPECT_EQ(std::to_string(lnb->height()), height);
}

// Notes, for each time a floating panel goes on screen, whether its main window's own window was
// already on screen: a window manager takes a panel mapped before its main window for a window of
// its own, not for the main window's tool window, and stacks it below the main window.
class ShowRecorder : public QObject {
public:
    std::vector<bool> mainWindowUp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* panel = qobject_cast<DockablePanel*>(watched);
        if (event->type() == QEvent::Show && panel && panel->isWindow() && frmMain)
            mainWindowUp.push_back(frmMain->windowHandle() && frmMain->windowHandle()->isVisible());
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(DocksTrayTest, APanelFloatingAtStartGoesOnScreenAfterItsMainWindow)
{
    WriteText(SettingsFile(), "[TfrmMain]\nDoc2=True\nDoc2_X=400\nDoc2_Y=300\n");
    ShowRecorder recorder;
    QApplication::instance()->installEventFilter(&recorder);
    auto p = Start();
    QApplication::instance()->removeEventFilter(&recorder);
    ASSERT_TRUE(p->w.TBXDockablePanel1->Floating());
    ASSERT_FALSE(recorder.mainWindowUp.empty());
    EXPECT_TRUE(recorder.mainWindowUp.back());
    EXPECT_TRUE(p->w.TBXDockablePanel1->isVisible());
    EXPECT_EQ(p->w.TBXDockablePanel1->pos(), QPoint(400, 300));
    EXPECT_TRUE(p->w.TBXVisibilityToggleItem1->Checked());
}

TEST_F(DocksTrayTest, AStoredFloatingPlaceOffEveryScreenComesBackOnScreen)
{
    WriteText(SettingsFile(), "[TfrmMain]\nDoc3=True\nDoc3_X=9000\nDoc3_Y=-7000\n");
    auto p = Start();
    DockablePanel* tp = p->w.TBXDockablePanel2;
    ASSERT_TRUE(tp->Floating());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(tp->frameGeometry().topLeft())) << tp->x() << "," << tp->y();
    EXPECT_TRUE(tp->isVisible());
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(DocksTrayTest, AThirdLeftColumnIsStoredAsShownAndComesBackAsItWas)
{
    auto columns = [](TfrmMain& w) {
        // The left area's columns from left to right, each with its panels from top to bottom.
        std::map<int, std::vector<DockablePanel*>> byX;
        for (DockablePanel* panel : {w.TBXDockablePanel4, w.TBXDockablePanel1, w.TBXDockablePanel2})
            byX[panel->geometry().x()].push_back(panel);
        std::vector<std::vector<std::string>> out;
        for (auto& [x, panels] : byX) {
            std::sort(panels.begin(), panels.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
            out.emplace_back();
            for (DockablePanel* panel : panels) out.back().push_back(panel->objectName().toStdString());
        }
        return out;
    };
    std::vector<std::vector<std::string>> before;
    {
        auto p = Start();
        TfrmMain& w = p->w;
        Settle();
        // The user drops the LNB panel at the right of the transponder column.
        w.splitDockWidget(w.TBXDockablePanel2, w.TBXDockablePanel1, Qt::Horizontal);
        Settle();
        before = columns(w);
        p->Close();
    }
    ASSERT_EQ(before.size(), 2u);
    auto p = Start();
    EXPECT_EQ(columns(p->w), before);
}

}  // namespace
