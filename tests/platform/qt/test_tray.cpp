/*
 * Checks that minimising a window hides it when a tray is available, and that restoring brings
 * back the window together with the state and the owned windows it had. A test fixes the
 * availability through SetAvailable, minimises through the fixture, then restores by a direct call
 * or by raising the icon's activated signal itself. No real click on a tray is needed, but a
 * QApplication must exist before the fixture is built, because its members include a widget.
 */
#include "platform/qt/tray.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(400, 300);
        window_.show();
        // A fatal failure in SetUp keeps the test body from running, so a body can rely on a
        // window that is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    void Minimise()
    {
        // Adds the flag to the current state; setting it alone would lose the maximised flag that
        // a restore has to bring back.
        window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
        QApplication::processEvents();
    }

    // Must stay above tray_, which is built from it. Destruction runs in reverse, so the icon goes
    // before its window.
    QMainWindow window_;
    TrayIcon tray_{window_};
};

TEST_F(TrayTest, WithATrayMinimisingHidesTheWindowUntilItIsRestored)
{
    tray_.SetAvailable(true);
    Minimise();
    EXPECT_TRUE(window_.isHidden());
    EXPECT_TRUE(tray_.HiddenInTray());

    tray_.Restore();
    EXPECT_FALSE(window_.isHidden());
    EXPECT_FALSE(window_.isMinimized());
    EXPECT_FALSE(tray_.HiddenInTray());
}

TEST_F(TrayTest, ALeftDoubleClickOnTheIconRestoresOtherClicksDoNot)
{
    tray_.SetAvailable(true);
    Minimise();
    ASSERT_TRUE(window_.isHidden());
    emit tray_.Icon()->activated(QSystemTrayIcon::Trigger);
    emit tray_.Icon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(window_.isHidden());
    emit tray_.Icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window_.isHidden());
    EXPECT_FALSE(window_.isMinimized());
}

TEST_F(TrayTest, AWindowMinimisedFromMaximisedComesBackMaximised)
{
    tray_.SetAvailable(true);
    window_.showMaximized();
    QApplication::processEvents();
    Minimise();
    ASSERT_TRUE(window_.isHidden());
    tray_.Restore();
    EXPECT_TRUE(window_.isMaximized());
    EXPECT_FALSE(window_.isMinimized());
}

TEST_F(TrayTest, WithoutATrayMinimisingLeavesTheWindowOnTheTaskBar)
{
    tray_.SetAvailable(false);
    Minimise();
    EXPECT_FALSE(window_.isHidden());
    EXPECT_FALSE(tray_.HiddenInTray());
}

TEST_F(TrayTest, HintAndPopupMenuGoToTheIcon)
{
    QMenu menu;
    tray_.SetPopupMenu(&menu);
    tray_.SetHint("Tivano for Kelvaro Q40 Norvik");
    EXPECT_EQ(tray_.Icon()->contextMenu(), &menu);
    EXPECT_EQ(tray_.Hint(), "Tivano for Kelvaro Q40 Norvik");
}

TEST_F(TrayTest, RestoringBringsBackTheWindowsItOwnsThatWereMinimisedWithIt)
{
    tray_.SetAvailable(true);
    // A floating panel of the window, one floating from a page inside it (the weekday panel of the
    // timers tab), and one its user closed.
    QWidget floating(&window_, Qt::Tool);
    // The panel below hangs on this page and is a grandchild of the window, so a restore that
    // looked at direct children alone would miss it.
    auto* page = new QWidget(&window_);
    auto* nested = new QWidget(page, Qt::Tool);
    QWidget closed(&window_, Qt::Tool);
    for (QWidget* w : {&floating, nested, &closed}) {
        w->resize(80, 60);
        w->show();
    }
    // Hidden before the minimise, so the restore must tell it from the two panels that were still
    // open.
    closed.hide();
    Minimise();
    ASSERT_TRUE(window_.isHidden());
    // The window manager minimises a window's own windows along with it.
    for (QWidget* w : {&floating, nested}) w->setWindowState(Qt::WindowMinimized);

    tray_.Restore();
    for (QWidget* w : {&floating, nested}) {
        EXPECT_FALSE(w->isMinimized());
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_TRUE(closed.isHidden());
    EXPECT_FALSE(window_.isHidden());
}

TEST_F(TrayTest, RestoringBringsBackAnOpenModalBoxAboveTheWindow)
{
    tray_.SetAvailable(true);
    QMessageBox box(QMessageBox::NoIcon, "Tivano", "Tivano v1.0.3.3 [Norvik]", QMessageBox::Ok, &window_);
    box.setWindowModality(Qt::WindowModal);
    box.open();
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    Minimise();
    ASSERT_TRUE(window_.isHidden());
    box.setWindowState(Qt::WindowMinimized);

    emit tray_.Icon()->activated(QSystemTrayIcon::DoubleClick);
    QApplication::processEvents();
    EXPECT_FALSE(window_.isHidden());
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isMinimized());
    EXPECT_EQ(QApplication::activeModalWidget(), &box);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
}

}  // namespace
