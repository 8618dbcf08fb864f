/*
 * Checks that captions, texts and the main window's placement travel between components and an ini
 * file through FormStorage. Components are registered with the storage first, and a later Save or
 * Restore then moves the values. Each test has a temporary directory of its own, so no stored
 * values carry over from one test to another. The placement tests save from one window and restore
 * into a second, so a match can only have come through the file.
 */
#include "platform/qt/qt_storage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/ini_file.h"
#include "platform/qt/dockable_panel.h"
#include "platform/qt/items.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class QtStorageTest : public ::testing::Test {
protected:

    // Only builds the path. Whether the file exists is up to the test.
    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    // Must stay before dir_, which is initialised from it.
    testsupport::TempDir temp_{"qtstorage"};
    const fs::path dir_ = temp_.Path();
};

// A language file applied to one component of each kind.
TEST_F(QtStorageTest, CaptionsOfEveryKindAreReadTrimmedAndByName)
{
    MenuItem open("TBXItem1", QStringLiteral("Открыть"));
    SubmenuItem view("TBXSubmenuItem1", QStringLiteral("Вид"));
    VisibilityToggleItem toggle("TBXVisibilityToggleItem1", "LNB");
    LabelItem position("TBXLabelItem10", QStringLiteral(" Позиция"));
    LabelItem sound("TBXLabelItem5", "Sound Mode ");
    DockablePanel panel("TBXDockablePanel1", "LNB:");
    QCheckBox monday(QStringLiteral("Пон."));
    monday.setObjectName("DBCheckBoxEh_1");
    QTabWidget tabs;
    // A page has no caption of its own; its text belongs to the tab widget. It is added second, so
    // its tab has to be found by page and not taken to be the first.
    auto* tv = new QWidget;
    tv->setObjectName("TabSheet3");
    tabs.addTab(new QLabel, "other");
    tabs.addTab(tv, QStringLiteral("ТВ Каналы"));

    // No file exists yet. It is written after the components are registered, so the captions must
    // be read at Restore and not before.
    FormStorage language(File("English.lng"), "TfrmMain");
    for (QObject* c : std::initializer_list<QObject*>{&open, &view, &toggle, &position, &sound, &panel, &monday, tv})
        AddCaption(language, *c);
    // Keys are numbered from 0 in the order of registration and join the object name to the
    // property name.
    EXPECT_EQ(language.PropertyKey(0), "TBXItem1_Caption");
    EXPECT_EQ(language.PropertyKey(7), "TabSheet3_Caption");

    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Restore. The lines cover outer spaces, an ampersand, an empty value and a key in another
    // letter case; both label items are left out.
    std::ofstream(File("English.lng")) << "[TfrmMain]\n"
                                          "TBXItem1_Caption=  Open  \n"
                                          "TBXSubmenuItem1_Caption=View & more\n"
                                          "TBXVisibilityToggleItem1_Caption=\n"
                                          "TBXDockablePanel1_Caption=LNB panel\n"
                                          "dbcheckboxeh_1_caption=Mon.\n"
                                          "TabSheet3_Caption=TV\n";
    language.Restore();
    EXPECT_EQ(open.Caption(), "Open");
    EXPECT_EQ(view.Caption(), "View & more");
    // Qt takes a single ampersand in a menu text as a shortcut mark, so the shown text doubles it
    // while Caption() returns the plain form.
    EXPECT_EQ(view.text(), "View && more");
    EXPECT_EQ(toggle.Caption(), "");          // present and empty: empty
    EXPECT_EQ(position.Caption(), QStringLiteral("Позиция"));  // missing: the design text, trimmed
    EXPECT_EQ(sound.Caption(), "Sound Mode");
    EXPECT_EQ(panel.Caption(), "LNB panel");
    EXPECT_EQ(monday.text(), "Mon.");
    EXPECT_EQ(tabs.tabText(1), "TV");
    EXPECT_EQ(tabs.tabText(0), "other");
}

TEST_F(QtStorageTest, TheHiddenEditItemsTextTravelsUnderItsKey)
{
    EditItem curlng("Curlng", "English.lng");
    FormStorage settings(File("Tivano.ini"), "TfrmMain");
    AddText(settings, curlng);
    EXPECT_EQ(settings.PropertyKey(0), "Curlng_Text");
    curlng.SetText(QStringLiteral("Русский.lng"));
    settings.Save();
    // Read back through a separate IniFile, which shows that the text reached the disk, and as
    // UTF-8.
    EXPECT_EQ(IniFile(File("Tivano.ini")).ReadString("TfrmMain", "Curlng_Text", ""), "Русский.lng");
    // Overwritten so that the check below can pass only if Restore brings the text back.
    curlng.SetText("x");
    settings.Restore();
    EXPECT_EQ(curlng.Text(), QStringLiteral("Русский.lng"));
}

TEST_F(QtStorageTest, ComponentsWithoutACaptionOrNameAreRefused)
{
    FormStorage s;
    // It has a name but no caption, while the menu item below has a caption but no name to build a
    // key from.
    QObject plain;
    plain.setObjectName("Timer1");
    EXPECT_THROW(AddCaption(s, plain), std::invalid_argument);
    MenuItem unnamed;
    EXPECT_THROW(AddCaption(s, unnamed), std::invalid_argument);
    // A refused component must leave no half-made entry behind.
    EXPECT_EQ(s.PropertyCount(), 0u);
}

class PlacementTest : public QtStorageTest {
protected:
    // Saves window's placement, then restores it into a fresh window that is shown afterwards.
    void RoundTrip(QMainWindow& window, QMainWindow& again)
    {
        FormStorage out(File("Tivano.ini"), "TfrmMain");
        InstallWindowPlacement(out, window);
        out.Save();
        // A second storage object, so nothing remembered by the first can help the restore.
        FormStorage in(File("Tivano.ini"), "TfrmMain");
        InstallWindowPlacement(in, again);
        // Restored while the window is still hidden, so show() must respect the placement,
        // including a maximised state.
        in.Restore();
        again.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    }
    // The fallback text tells a missing key from one stored with an empty value.
    std::string Key(const std::string& key) const { return IniFile(File("Tivano.ini")).ReadString("TfrmMain", key, "<none>"); }
};

TEST_F(PlacementTest, PositionAndSizeComeBack)
{
    QMainWindow window, again;
    window.setGeometry(217, 368, 700, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken after the window is on screen, because the window system may have adjusted what was
    // asked for.
    const QRect before = window.geometry();
    RoundTrip(window, again);
    EXPECT_EQ(Key("ShowCmd"), "1");
    EXPECT_EQ(Key("Flags"), "0");
    EXPECT_EQ(Key("Visible"), "True");
    EXPECT_EQ(Key("PixelsPerInch"), std::to_string(window.logicalDpiY()));
    EXPECT_NE(Key("NormPos"), "<none>");
    EXPECT_EQ(again.geometry(), before);
    EXPECT_FALSE(again.isMaximized());
}

TEST_F(PlacementTest, AMaximisedWindowComesBackMaximised)
{
    QMainWindow window, again;
    // Set before maximising, so that there is a normal size underneath to be stored.
    window.setGeometry(100, 100, 500, 300);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RoundTrip(window, again);
    EXPECT_EQ(Key("ShowCmd"), "3");
    EXPECT_TRUE(again.isMaximized());
    again.showNormal();
    // Lets the change of state and the resize arrive before the size is read.
    QApplication::processEvents();
    EXPECT_EQ(again.size(), QSize(500, 300));  // the normal size is kept under the maximised one
}

TEST_F(PlacementTest, AWindowClosedInTheTrayComesBackNormal)
{
    QMainWindow window, again;
    window.setGeometry(150, 120, 640, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Minimised first and then hidden. The file records both, as ShowCmd 2 and Visible False, but
    // the restored window must be neither.
    window.setWindowState(Qt::WindowMinimized);
    window.hide();
    RoundTrip(window, again);
    EXPECT_EQ(Key("ShowCmd"), "2");
    EXPECT_EQ(Key("Visible"), "False");
    EXPECT_FALSE(again.isMinimized());
    EXPECT_FALSE(again.isHidden());
    EXPECT_EQ(again.size(), QSize(640, 360));
}

TEST_F(PlacementTest, NoStoredPlacementKeepsTheDesignedOne)
{
    QMainWindow window;
    window.setGeometry(217, 368, 1071, 471);
    // The file is never written, so Restore finds no placement and must leave the geometry alone.
    FormStorage in(File("missing.ini"), "TfrmMain");
    InstallWindowPlacement(in, window);
    in.Restore();
    EXPECT_EQ(window.geometry(), QRect(217, 368, 1071, 471));
}

}  // namespace
