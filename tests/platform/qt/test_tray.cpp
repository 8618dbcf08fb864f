/*
 * Puts a shown main window through minimising, restoring and icon clicks, and checks whether the
 * tray object hides it or leaves it on the task bar. Each test starts with a fresh, exposed window
 * and its own tray object, then calls SetAvailable before it minimises, as that choice decides
 * which of the two happens.
 */
#include "platform/qt/tray.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(400, 300);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    void Minimise()
    {
        // Adding the flag keeps a maximised state next to the minimised one, which the maximised
        // test relies on. The queued events must run before the window's state is checked.
        window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
        QApplication::processEvents();
    }

    QMainWindow window_;
    // Built from window_, so it must stay declared after it; it is then also destroyed first.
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
    // Emitting the signal directly needs no real mouse or visible icon.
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

}  // namespace
