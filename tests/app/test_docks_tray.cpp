// The real window's docks, floating panels and tray: the default layout, where floating panels are
// stored and come back, the columns of the left dock area, and closing and restoring from the tray.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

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

}  // namespace
