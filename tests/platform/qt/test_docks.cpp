/*
 * Checks panels that dock, float, hide and come back from a settings file, on a window built with
 * its real docks and panels. Each panel has stored properties (dock name, place in the dock,
 * sizes, floating place, own visibility) beside what Qt's layout shows, and the tests change one
 * side and read the other. Changes come through the site's properties, through Qt's layout calls
 * or through mouse events. The layout settles as events run, so a test usually shows the window,
 * acts, calls Settle and then reads geometry. The storage tests carry properties from one window
 * to another.
 */
#include "platform/qt/dockable_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/form_storage.h"
#include "platform/ini_file.h"
#include "platform/qt/qt_storage.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The window's docks and panels as designed: satellites above LNBs in the first left column,
// transponders in the second, the weekday panel in the timers tab's own window.
struct DockedWindow {
    // The order of these members matters: p3 needs timers as its parent and the other panels need
    // main. The raw pointers own nothing; main deletes the tabs, the inner window and the panels
    // as its children, after site is gone.
    QMainWindow main;
    QTabWidget* tabs = new QTabWidget;
    QMainWindow* timers = new QMainWindow;
    DockSite site;
    DockablePanel* p4 = new DockablePanel("TBXDockablePanel4", "Satellite:", &main);
    DockablePanel* p1 = new DockablePanel("TBXDockablePanel1", "LNB:", &main);
    DockablePanel* p2 = new DockablePanel("TBXDockablePanel2", "Transponders:", &main);
    DockablePanel* p3 = new DockablePanel("TBXDockablePanel3", QStringLiteral("Дни недели"), timers);

    // together: the panels are added in one step, as the window's design adds them.
    explicit DockedWindow(bool together = false)
    {
        main.resize(1071, 471);
        tabs->addTab(new QLabel("tv"), "TV");
        // A QMainWindow is a top-level window by default. As a plain widget it can sit in a tab
        // and still have dock areas of its own.
        timers->setWindowFlags(Qt::Widget);
        timers->setCentralWidget(new QLabel("timers"));
        tabs->addTab(timers, "Timers");
        main.setCentralWidget(tabs);
        for (DockablePanel* p : {p4, p1, p2, p3}) p->setWidget(new QLabel(p->Caption()));
        p3->SetCloseButton(false);
        // The docks are registered first, because a panel can be placed only under a dock name the
        // site knows.
        AddMainWindowDocks(site, &main, timers);
        if (together) {
            // The order within a dock decides the position: p4 becomes 0 and p1 becomes 1 in
            // TBXMultiDock3.
            site.AddPanels({{p4, "TBXMultiDock3"}, {p1, "TBXMultiDock3"}, {p2, "TBXMultiDock4"}, {p3, "TBXMultiDock2"}});
        } else {
            site.AddPanel(p4, "TBXMultiDock3");
            site.AddPanel(p1, "TBXMultiDock3");
            site.AddPanel(p2, "TBXMultiDock4");
            site.AddPanel(p3, "TBXMultiDock2");
        }
    }

    bool Show()
    {
        main.show();
        // Gives false when the window is not exposed in time, so callers assert on it before
        // trusting any geometry.
        return QTest::qWaitForWindowExposed(&main);
    }

    // Lets the window lay itself out.
    void Settle()
    {
        // The first round delivers pending layout requests and posted work, activate makes the
        // layout apply its sizes now, and the second round handles what that has queued.
        QApplication::processEvents();
        main.layout()->activate();
        QApplication::processEvents();
    }
};

// Strictly less is right for touching widgets, since QRect's bottom is the last row inside: a
// panel at y 0 with height 100 ends at 99, its neighbour starts at 100. Geometry is relative to
// the parent, so both must be docked in the same window.
bool Above(QWidget* a, QWidget* b) { return a->geometry().x() == b->geometry().x() && a->geometry().bottom() < b->geometry().top(); }
// Compares horizontally only, so a panel in one column counts as left of one in the next whatever
// their heights.
bool LeftOf(QWidget* a, QWidget* b) { return a->geometry().right() < b->geometry().left(); }

TEST(DockSiteTest, DesignedLayoutNamesTheDocksAndStacksTheLeftColumns)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.Settle();
    EXPECT_EQ(w.p4->CurrentDock(), "TBXMultiDock3");
    EXPECT_EQ(w.p1->CurrentDock(), "TBXMultiDock3");
    EXPECT_EQ(w.p2->CurrentDock(), "TBXMultiDock4");
    EXPECT_EQ(w.p3->CurrentDock(), "TBXMultiDock2");
    EXPECT_EQ(w.p4->DockPos(), 0);
    EXPECT_EQ(w.p1->DockPos(), 1);
    EXPECT_EQ(w.p2->DockPos(), 0);

    for (DockablePanel* p : {w.p4, w.p1, w.p2}) EXPECT_EQ(w.main.dockWidgetArea(p), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.timers->dockWidgetArea(w.p3), Qt::RightDockWidgetArea);
    // TBXMultiDock2 belongs to the inner window, so p3 has another parent and its area is asked of
    // timers, not of main.
    EXPECT_EQ(w.p3->parentWidget(), w.timers);
    EXPECT_TRUE(Above(w.p4, w.p1));
    EXPECT_TRUE(LeftOf(w.p4, w.p2));
    EXPECT_TRUE(LeftOf(w.p1, w.p2));
    EXPECT_FALSE(w.p3->CloseButton());
    EXPECT_TRUE(w.p4->CloseButton());
}

TEST(DockSiteTest, PanelsAddedInOneStepAreLaidOutAsThoseAddedOneByOne)
{
    DockedWindow one;
    DockedWindow together(true);
    ASSERT_TRUE(one.Show());
    ASSERT_TRUE(together.Show());
    one.Settle();
    together.Settle();
    // Pairs the same panel of both windows, so that dock, position and geometry can be compared
    // one to one.
    const std::pair<DockablePanel*, DockablePanel*> pairs[] = {
        {one.p4, together.p4}, {one.p1, together.p1}, {one.p2, together.p2}, {one.p3, together.p3}};
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_EQ(b->CurrentDock(), a->CurrentDock());
        EXPECT_EQ(b->DockPos(), a->DockPos());
        // Each window has its own inner window, so the parents themselves differ. What must agree
        // is whether a panel sits in its own window's timers.
        EXPECT_EQ(b->parentWidget() == together.timers, a->parentWidget() == one.timers);
        EXPECT_EQ(b->geometry(), a->geometry());
        EXPECT_EQ(b->isVisible(), a->isVisible());
        EXPECT_TRUE(b->OwnVisible());
    }
    // A dock name the site does not know leaves that panel out and places the others.
    DockablePanel* stray = new DockablePanel("Stray", "Stray", &together.main);
    // p2 is already in TBXMultiDock4; adding it again moves it behind p4 and p1. The stray panel
    // stays without a dock and is deleted with main, its parent.
    together.site.AddPanels({{stray, "NoSuchDock"}, {together.p2, "TBXMultiDock3"}});
    EXPECT_EQ(stray->CurrentDock(), "");
    EXPECT_EQ(together.site.PanelsIn("TBXMultiDock3"), (std::vector<DockablePanel*>{together.p4, together.p1, together.p2}));
}

// Positions are indices from 0, and setting one reorders the dock. Values out of range are
// clamped: with two panels 198 gives 1 and -3 gives 0.
TEST(DockSiteTest, DockPosOrdersAPanelWithinItsDock)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.p1->SetDockPos(0);
    w.Settle();
    EXPECT_EQ(w.site.PanelsIn("TBXMultiDock3"), (std::vector<DockablePanel*>{w.p1, w.p4}));
    EXPECT_TRUE(Above(w.p1, w.p4));
    w.p1->SetDockPos(198);  // a pixel offset from the other platform's files: past the end is last
    EXPECT_EQ(w.p1->DockPos(), 1);
    w.p1->SetDockPos(-3);
    EXPECT_EQ(w.p1->DockPos(), 0);
}

TEST(DockSiteTest, PutIntoDockMovesDocksFloatingPanelsAndIgnoresUnknownNames)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    // A panel that changes docks goes to the end of the new one, here below p2.
    w.p1->SetCurrentDock("TBXMultiDock4");
    w.Settle();
    EXPECT_EQ(w.site.PanelsIn("TBXMultiDock4"), (std::vector<DockablePanel*>{w.p2, w.p1}));
    EXPECT_EQ(w.site.PanelsIn("TBXMultiDock3"), std::vector<DockablePanel*>{w.p4});
    EXPECT_TRUE(Above(w.p2, w.p1));
    EXPECT_TRUE(LeftOf(w.p4, w.p1));

    w.p1->SetCurrentDock("TBXDock1");  // not a dock of this window
    // The unknown name changes nothing; the panel keeps the dock it had.
    EXPECT_EQ(w.p1->CurrentDock(), "TBXMultiDock4");

    w.p4->SetCurrentDock("TBXMultiDock6");
    w.p2->SetCurrentDock("TBXMultiDock1");
    w.Settle();
    EXPECT_EQ(w.main.dockWidgetArea(w.p4), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.main.dockWidgetArea(w.p2), Qt::TopDockWidgetArea);

    w.p2->SetFloating(true);
    ASSERT_TRUE(w.p2->isFloating());
    // Naming a dock for a floating panel also docks it, so no separate SetFloating(false) is
    // needed.
    w.p2->SetCurrentDock("TBXMultiDock5");
    EXPECT_FALSE(w.p2->isFloating());
    EXPECT_EQ(w.main.dockWidgetArea(w.p2), Qt::BottomDockWidgetArea);

    // Into the timers tab's own window and back.
    w.p1->SetCurrentDock("TBXMultiDock2");
    EXPECT_EQ(w.p1->parentWidget(), w.timers);
    EXPECT_EQ(w.timers->dockWidgetArea(w.p1), Qt::RightDockWidgetArea);
    // p3 already holds position 0 there.
    EXPECT_EQ(w.p1->DockPos(), 1);
    w.p1->SetCurrentDock("TBXMultiDock3");
    EXPECT_EQ(w.p1->parentWidget(), &w.main);
    EXPECT_EQ(w.main.dockWidgetArea(w.p1), Qt::LeftDockWidgetArea);
    // Qt hides a widget when its parent changes. Two such moves must not be mistaken for the user
    // hiding the panel.
    EXPECT_TRUE(w.p1->OwnVisible());
}

TEST(DockSiteTest, FloatingPositionMovesOnlyAFloatingPanel)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.Settle();
    const QRect docked = w.p4->geometry();
    // While the panel is docked these three values are just remembered; the geometry compared
    // below must not change.
    w.p4->SetFloatingPosition(QPoint(420, 260));
    w.p4->SetFloatingWidth(310);
    w.p4->SetFloatingHeight(180);
    w.Settle();
    EXPECT_EQ(w.p4->geometry(), docked);
    EXPECT_FALSE(w.p4->isFloating());

    w.p4->SetFloating(true);
    w.Settle();
    EXPECT_TRUE(w.p4->isFloating());
    EXPECT_EQ(w.p4->pos(), QPoint(420, 260));
    EXPECT_EQ(w.p4->size(), QSize(310, 180));
    EXPECT_EQ(w.p4->CurrentDock(), "TBXMultiDock3");  // the dock it goes back to

    // While it floats, setting the position moves the window at once.
    w.p4->SetFloatingPosition(QPoint(100, 90));
    EXPECT_EQ(w.p4->pos(), QPoint(100, 90));

    w.p4->SetFloating(false);
    w.Settle();
    EXPECT_FALSE(w.p4->isFloating());
    // It returns to its former position 0 above p1, not to the end of the dock, and keeps its last
    // floating place for the next time.
    EXPECT_EQ(w.p4->DockPos(), 0);
    EXPECT_TRUE(Above(w.p4, w.p1));
    EXPECT_EQ(w.p4->FloatingPosition(), QPoint(100, 90));
}

// Floating and visibility are independent: a panel hidden by its own flag can be floated without
// appearing, and when it is shown it comes up at the place set earlier.
TEST(DockSiteTest, AHiddenPanelFloatsHiddenAndShowsWhereItFloats)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.p2->SetOwnVisible(false);
    w.p2->SetFloatingPosition(QPoint(333, 222));
    w.p2->SetFloating(true);
    w.Settle();
    EXPECT_TRUE(w.p2->isFloating());
    EXPECT_FALSE(w.p2->OwnVisible());
    EXPECT_FALSE(w.p2->isVisible());
    w.p2->SetOwnVisible(true);
    w.Settle();
    EXPECT_TRUE(w.p2->isVisible());
    EXPECT_EQ(w.p2->pos(), QPoint(333, 222));
    EXPECT_EQ(w.p2->CurrentDock(), "TBXMultiDock4");
}

TEST(DockSiteTest, DockedSizesReachTheLayout)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    // In a left column DockedWidth is the width of the column and SplitHeight the panel's share of
    // its height.
    w.p2->SetDockedWidth(249);
    w.p4->SetDockedWidth(302);
    w.p4->SetSplitHeight(155);
    w.Settle();
    EXPECT_EQ(w.p2->width(), 249);
    EXPECT_EQ(w.p4->width(), 302);
    EXPECT_EQ(w.p4->height(), 155);
    EXPECT_EQ(w.p1->width(), 302);  // one column, one width
    EXPECT_EQ(w.p2->DockedWidth(), 249);
    EXPECT_EQ(w.p1->DockedWidth(), 302);  // follows the real size while shown docked

    // Docked at the top, the height is DockedHeight and the width SplitWidth.
    w.p1->SetDockedHeight(90);
    // The height was set while p1 stood in a left column, where the split decides it, and takes
    // effect once the panel is at the top.
    w.p1->SetCurrentDock("TBXMultiDock1");
    w.Settle();
    EXPECT_EQ(w.p1->height(), 90);
}

// The second pass feeds in the split height that the first one reported. An error of a few pixels
// per start, such as a title bar or separator counted twice, would show up as a value other than
// 155.
TEST(DockSiteTest, SizesSetBeforeTheFirstShowComeOutExactAndDoNotDrift)
{
    int splitHeight = 0;
    for (int start = 0; start < 2; ++start) {
        DockedWindow w;
        w.p4->SetDockedWidth(302);
        w.p4->SetSplitHeight(start == 0 ? 155 : splitHeight);
        w.p2->SetDockedWidth(249);
        ASSERT_TRUE(w.Show());
        w.Settle();
        EXPECT_EQ(w.p4->width(), 302);
        EXPECT_EQ(w.p4->height(), 155);
        EXPECT_EQ(w.p2->width(), 249);
        EXPECT_GT(w.p1->height(), 155);  // the last panel of the column takes the rest
        splitHeight = w.p4->SplitHeight();  // what the settings would store at close
        EXPECT_EQ(splitHeight, 155);
    }
}

// Moves panels with Qt's own layout calls, behind the site's back, as a drop by the user does.
// After Settle the site must have worked out dock names and positions from the layout alone.
TEST(DockSiteTest, FollowLayoutReadsBackWhereTheUserDroppedAPanel)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.Settle();
    // The user drops the transponder panel between the satellite and LNB panels ...
    w.main.splitDockWidget(w.p4, w.p2, Qt::Vertical);
    w.Settle();
    EXPECT_EQ(w.p2->CurrentDock(), "TBXMultiDock3");
    // p2 was split off below p4 and so lands between p4 and p1, which moves on to position 2. The
    // second column has lost its one panel.
    EXPECT_EQ(w.site.PanelsIn("TBXMultiDock3"), (std::vector<DockablePanel*>{w.p4, w.p2, w.p1}));
    EXPECT_TRUE(w.site.PanelsIn("TBXMultiDock4").empty());

    // ... then beside that column, which makes a second one ...
    w.main.splitDockWidget(w.p1, w.p2, Qt::Horizontal);
    w.Settle();
    EXPECT_EQ(w.p2->CurrentDock(), "TBXMultiDock4");

    // ... and then at the right edge.
    w.main.addDockWidget(Qt::RightDockWidgetArea, w.p2);
    w.Settle();
    // At the right edge of main the dock is TBXMultiDock6; TBXMultiDock2 is also at the right, but
    // in the inner window.
    EXPECT_EQ(w.p2->CurrentDock(), "TBXMultiDock6");
    EXPECT_EQ(w.p2->DockPos(), 0);
}

// Floats a docked panel as a double-click on its title bar does.
void DoubleClickTitle(DockablePanel* panel)
{
    // Six pixels from the top lies on the title bar, and the middle of the width keeps clear of
    // the buttons at its end.
    QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() / 2, 6));
    QApplication::processEvents();
}

// No floating place is stored beforehand, so the properties must take over the place and size Qt
// gave the window although no move by the user reports them.
TEST(DockSiteTest, APanelFloatedAndNotMovedKeepsThePlaceAndSizeItShows)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.Settle();
    DoubleClickTitle(w.p1);
    w.Settle();
    ASSERT_TRUE(w.p1->isFloating());
    EXPECT_EQ(w.p1->FloatingPosition(), w.p1->pos());
    EXPECT_EQ(QSize(w.p1->FloatingWidth(), w.p1->FloatingHeight()), w.p1->size());
    // Without this check, two empty sizes would pass the comparison above.
    EXPECT_FALSE(w.p1->size().isEmpty());
    EXPECT_EQ(DockPropertyText(*w.p1, DockProperty::FloatingWidth), std::to_string(w.p1->width()));
}

TEST(DockSiteTest, APanelDraggedOutKeepsThePlaceAndSizeItWasDroppedAt)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.Settle();
    // The user drags the LNB panel by its title bar out of the window and drops it.
    const QPoint grip(w.p1->width() / 2, 6);
    QTest::mousePress(w.p1, Qt::LeftButton, Qt::NoModifier, grip);
    // The offsets from the grip grow by (40, 10) a step, up to (320, 80), measured from where the
    // panel is at that moment. That passes the distance Qt asks for before it starts a drag, below
    // which the press would stay a click.
    for (int step = 1; step <= 8; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(step * 40, step * 10)),
                         QPointF(w.p1->mapToGlobal(grip + QPoint(step * 40, step * 10))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        // Once the drag has begun a widget may hold the mouse grab, and real moves would go to it.
        // Until then they go to the panel.
        QApplication::sendEvent(QWidget::mouseGrabber() ? QWidget::mouseGrabber() : w.p1, &move);
    }
    QWidget* target = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : w.p1;
    // The release happens where the grip is now. It is mapped by way of global coordinates because
    // the grabbing widget may not be the panel itself.
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(w.p1->mapToGlobal(grip)));
    w.Settle();
    ASSERT_TRUE(w.p1->isFloating());
    EXPECT_EQ(w.p1->FloatingPosition(), w.p1->pos());
    EXPECT_EQ(QSize(w.p1->FloatingWidth(), w.p1->FloatingHeight()), w.p1->size());
}

TEST(DockSiteTest, FloatingAgainComesBackToTheLastFloatingPlaceNotTheDockedOne)
{
    // Docked again by a double-click on its frame, or by the program (the default layout).
    for (bool bySite : {false, true}) {
        SCOPED_TRACE(bySite ? "docked by the program" : "docked by the user");
        DockedWindow w;
        ASSERT_TRUE(w.Show());
        w.Settle();
        DoubleClickTitle(w.p2);
        w.Settle();
        ASSERT_TRUE(w.p2->isFloating());
        // Moved and resized away from where it first floated, so that neither that place nor the
        // docked geometry can pass for the right answer.
        w.p2->move(w.p2->pos() + QPoint(150, 90));  // the user moves it
        w.p2->resize(260, 170);
        w.Settle();
        const QRect floatingPlace = w.p2->geometry();
        // Both ways of docking again must keep the floating place: the site's property and Qt's
        // own setFloating, which the site merely observes.
        if (bySite)
            w.p2->SetCurrentDock("TBXMultiDock4");
        else
            w.p2->setFloating(false);
        w.Settle();
        ASSERT_FALSE(w.p2->isFloating());
        DoubleClickTitle(w.p2);
        w.Settle();
        ASSERT_TRUE(w.p2->isFloating());
        EXPECT_EQ(w.p2->geometry(), floatingPlace);
        EXPECT_EQ(w.p2->FloatingPosition(), w.p2->pos());
    }
}

TEST(DockSiteTest, APanelFloatsAtTheStoredPlaceOfAnEarlierRun)
{
    DockedWindow w;
    // Set before the first show; docking and laying out the window must not overwrite it with the
    // docked place.
    w.p1->SetFloatingPosition(QPoint(400, 250));  // stored at the last close; the panel was docked
    ASSERT_TRUE(w.Show());
    w.Settle();
    DoubleClickTitle(w.p1);
    w.Settle();
    ASSERT_TRUE(w.p1->isFloating());
    EXPECT_EQ(w.p1->pos(), QPoint(400, 250));
}

TEST(DockSiteTest, AFloatingPlaceOffEveryScreenIsBroughtOntoTheNearestOne)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint stored;
        bool kept;
    };
    // The panel is set to 236 by 128. A place is corrected when nothing usable would be on screen:
    // 500 pixels above the top hides it whole. At 40 pixels from the right edge a strip stays
    // visible, so that place is kept as stored.
    const Case cases[] = {
        {screen.bottomRight() + QPoint(4000, 3000), false},  // far beyond the right and bottom edges
        {QPoint(screen.left() - 3000, screen.top() + 40), false},
        {QPoint(screen.left() + 20, screen.top() - 500), false},  // its title bar above the screen
        {QPoint(screen.right() - 40, screen.top() + 30), true},   // partly on screen: left where it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.x() << "," << c.stored.y());
        DockedWindow w;
        w.p2->SetFloatingWidth(236);
        w.p2->SetFloatingHeight(128);
        w.p2->SetFloatingPosition(c.stored);
        // Floated before the window is shown, as a restored panel is, so the correction has to
        // work at start as well.
        w.p2->SetFloating(true);
        ASSERT_TRUE(w.Show());
        w.Settle();
        // The frame is measured, since a window whose contents fit can still have its title bar
        // off the screen.
        const QRect shown = w.p2->frameGeometry();
        if (c.kept) {
            EXPECT_EQ(shown.topLeft(), c.stored);
        } else {
            // With the top left and the bottom right corner on the screen, the whole rectangle is
            // on it.
            EXPECT_TRUE(screen.contains(shown.topLeft())) << shown.x() << "," << shown.y();
            EXPECT_TRUE(screen.contains(shown.bottomRight())) << shown.right() << "," << shown.bottom();
        }
        EXPECT_EQ(w.p2->FloatingPosition(), shown.topLeft());  // what is stored is where it is
    }
}

TEST(DockSiteTest, FloatingPanelsAreToolWindowsOfTheirMainWindow)
{
    DockedWindow w;
    w.p4->SetFloatingPosition(QPoint(200, 150));
    w.p4->SetFloating(true);  // floated at start, as the settings say
    ASSERT_TRUE(w.Show());
    w.Settle();
    DoubleClickTitle(w.p1);  // floated by the user
    // The timers tab is made current first, so that p3 is really showing when it is floated.
    w.tabs->setCurrentIndex(1);
    w.p3->SetFloating(true);  // the weekday panel, from the timers tab's own window
    w.Settle();
    for (DockablePanel* p : {w.p4, w.p1, w.p3}) {
        SCOPED_TRACE(p->objectName().toStdString());
        ASSERT_TRUE(p->isFloating());
        EXPECT_EQ(p->windowType(), Qt::Tool);
        // windowHandle is null until the native window exists, so it is checked before it is used.
        ASSERT_NE(p->windowHandle(), nullptr);
        // p3 is included: its parent is the inner window, which has no native window to belong to
        // as a tab's content, so main must be the owner.
        EXPECT_EQ(p->windowHandle()->transientParent(), w.main.windowHandle());
    }
}

// The x of each column of the left area, and the panels in it from top to bottom.
std::map<int, std::vector<DockablePanel*>> LeftColumns(DockedWindow& w)
{
    // Panels of one column share their left edge, so x serves as the key. The map sorts by it,
    // which makes the first entry the leftmost column. Call this after Settle, when the geometry
    // is final.
    std::map<int, std::vector<DockablePanel*>> columns;
    for (DockablePanel* p : {w.p4, w.p1, w.p2})
        if (w.main.dockWidgetArea(p) == Qt::LeftDockWidgetArea) columns[p->geometry().x()].push_back(p);
    // The panels were collected in a fixed order, so each column is sorted by y to get what is
    // seen from top to bottom.
    for (auto& [x, panels] : columns)
        std::sort(panels.begin(), panels.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return columns;
}

// The left area has names for two columns, so a third made by a drop must be merged into one of
// them. Right of p2 the panel joins the second column below p2; between p4 and p2 it joins the
// first, below p4.
TEST(DockSiteTest, APanelDroppedBesideTheTwoLeftColumnsJoinsTheNearerOne)
{
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop == 0 ? "right of the transponder column" : "beside the satellite panel");
        DockedWindow w;
        ASSERT_TRUE(w.Show());
        w.Settle();
        if (drop == 0)
            w.main.splitDockWidget(w.p2, w.p1, Qt::Horizontal);  // a third column at the right
        else
            w.main.splitDockWidget(w.p4, w.p1, Qt::Horizontal);  // the first column split in two
        w.Settle();
        const auto columns = LeftColumns(w);
        // Two columns must exist before begin and rbegin are read as first and second.
        ASSERT_EQ(columns.size(), 2u);
        // What the site stores is what the window shows: the first column is TBXMultiDock3, the
        // second TBXMultiDock4, each with its panels from top to bottom.
        EXPECT_EQ(columns.begin()->second, w.site.PanelsIn("TBXMultiDock3"));
        EXPECT_EQ(columns.rbegin()->second, w.site.PanelsIn("TBXMultiDock4"));
        if (drop == 0)
            EXPECT_EQ(w.site.PanelsIn("TBXMultiDock4"), (std::vector<DockablePanel*>{w.p2, w.p1}));
        else
            EXPECT_EQ(w.site.PanelsIn("TBXMultiDock3"), (std::vector<DockablePanel*>{w.p4, w.p1}));
    }
}

// Qt's isVisible is false for a widget whose window or tab is not showing. Storing that would hide
// panels at the next start, so the stored value comes from the panel's own flag.
TEST(DockSiteTest, VisibleIsThePanelsOwnFlagWhateverItsWindowShows)
{
    DockedWindow w;
    // Never shown: every panel counts as visible.
    for (DockablePanel* p : {w.p4, w.p1, w.p2, w.p3}) EXPECT_TRUE(p->OwnVisible());
    ASSERT_TRUE(w.Show());
    w.Settle();
    EXPECT_FALSE(w.p3->isVisible());  // on the timers tab, which is not current
    EXPECT_TRUE(w.p3->OwnVisible());
    w.p1->SetOwnVisible(false);
    w.main.hide();  // in the tray
    EXPECT_TRUE(w.p4->OwnVisible());
    EXPECT_FALSE(w.p1->OwnVisible());
    EXPECT_EQ(DockPropertyText(*w.p4, DockProperty::Visible), "True");
    EXPECT_EQ(DockPropertyText(*w.p1, DockProperty::Visible), "False");
}

// The menu entry and the panel follow each other: the entry's check mark tracks hiding by the
// close button or the program, and a click on the entry toggles the panel.
TEST(VisibilityToggle, FollowsTheCloseButtonAndShowsOrHidesThePanel)
{
    DockedWindow w;
    ASSERT_TRUE(w.Show());
    w.Settle();
    VisibilityToggleItem toggle("TBXVisibilityToggleItem1", "LNB");
    int clicks = 0;
    QObject::connect(&toggle, &MenuItem::Clicked, [&] { ++clicks; });
    toggle.SetPanel(w.p1);
    EXPECT_TRUE(toggle.Checked());

    // The name is the one Qt itself gives to a dock widget's close button.
    auto* close = w.p1->findChild<QAbstractButton*>("qt_dockwidget_closebutton");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(w.p1->OwnVisible());
    EXPECT_FALSE(toggle.Checked());
    EXPECT_EQ(clicks, 0);  // the item's handler runs only when it is clicked

    toggle.trigger();  // the user clicks the View menu entry
    EXPECT_TRUE(w.p1->OwnVisible());
    EXPECT_TRUE(toggle.Checked());
    toggle.trigger();
    EXPECT_FALSE(w.p1->OwnVisible());
    // Two triggers give two clicks; the change made by the close button added none.
    EXPECT_EQ(clicks, 2);

    w.p1->SetOwnVisible(true);  // the default layout command shows it
    EXPECT_TRUE(toggle.Checked());
    // Hiding the whole window (the tray) is no hiding of the panel.
    w.main.hide();
    EXPECT_TRUE(toggle.Checked());
}

// The stored properties through a settings file, as the settings storage writes them at close and
// reads them at the next start.
class DockStorageTest : public ::testing::Test {
protected:

    // Says which panel and property a storage entry stands for, so entry i of the storage can be
    // compared with the panel directly.
    struct Stored {
        DockablePanel* panel;
        DockProperty property;
    };

    // The 27 panel properties of the settings file, in their order; what each key stands for goes
    // into *entries.
    std::unique_ptr<FormStorage> StorageFor(DockedWindow& w, std::vector<Stored>* entries = nullptr)
    {
        auto s = std::make_unique<FormStorage>((dir_ / "Tivano.ini").string(), "TfrmMain");
        // Adds to the storage and to the list together, which keeps their indices equal.
        auto add = [&](DockablePanel* p, DockProperty prop) {
            AddDockProperty(*s, *p, prop);
            if (entries) entries->push_back({p, prop});
        };
        // The count is 3 docks, 4 times 3 for visibility, position and floating size, 3 docked
        // widths and 3 times 3 for the other sizes: 27. The floating position and the floating
        // state are not among them.
        for (DockablePanel* p : {w.p2, w.p1, w.p4}) add(p, DockProperty::CurrentDock);
        for (DockProperty prop : {DockProperty::Visible, DockProperty::DockPos, DockProperty::FloatingWidth,
                                  DockProperty::FloatingHeight})
            for (DockablePanel* p : {w.p1, w.p2, w.p4}) add(p, prop);
        for (DockablePanel* p : {w.p4, w.p2, w.p1}) add(p, DockProperty::DockedWidth);
        for (DockProperty prop : {DockProperty::DockedHeight, DockProperty::SplitHeight, DockProperty::SplitWidth})
            for (DockablePanel* p : {w.p1, w.p2, w.p4}) add(p, prop);
        return s;
    }

    // Declared before dir_, which is initialised from its path.
    testsupport::TempDir temp_{"docks"};
    const fs::path dir_ = temp_.Path();
};

TEST_F(DockStorageTest, AFloatedAMovedAndAHiddenPanelComeBack)
{
    std::map<std::string, std::string> written;
    QPoint floatedAt;
    {
        // This window lives in a block of its own, so it is gone before the next one starts. What
        // survives is the settings file, the texts read from it and the floating place.
        DockedWindow w;
        ASSERT_TRUE(w.Show());
        w.Settle();
        w.p2->SetFloatingWidth(236);
        w.p2->SetFloatingHeight(128);
        w.p2->SetFloatingPosition(QPoint(640, 300));
        w.p2->SetFloating(true);
        w.p1->SetCurrentDock("TBXMultiDock6");
        auto* close = w.p4->findChild<QAbstractButton*>("qt_dockwidget_closebutton");
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        w.Settle();
        floatedAt = w.p2->FloatingPosition();
        auto storage = StorageFor(w);
        storage->Save();
        // The file is read back on its own, so the texts are what was really written; a key that
        // was not written would show as "<missing>".
        const IniFile ini(storage->IniFileName());
        for (size_t i = 0; i < storage->PropertyCount(); ++i) {
            const std::string& key = storage->PropertyKey(i);
            written[key] = ini.ReadString("TfrmMain", key, "<missing>");
        }
    }
    EXPECT_EQ(written.size(), 27u);
    // p2 floats at this time, yet the stored dock is the one it goes back to.
    EXPECT_EQ(written["TBXDockablePanel2_CurrentDock"], "TBXMultiDock4");
    EXPECT_EQ(written["TBXDockablePanel1_CurrentDock"], "TBXMultiDock6");
    EXPECT_EQ(written["TBXDockablePanel4_Visible"], "False");
    EXPECT_EQ(written["TBXDockablePanel2_Visible"], "True");
    EXPECT_EQ(written["TBXDockablePanel2_FloatingWidth"], "236");
    EXPECT_EQ(written["TBXDockablePanel2_FloatingHeight"], "128");
    EXPECT_EQ(floatedAt, QPoint(640, 300));

    DockedWindow again;  // restored before it is shown, as at start
    std::vector<Stored> entries;
    auto storage = StorageFor(again, &entries);
    storage->Restore();
    // Place and floating state are not storage entries, so the test passes them on itself, after
    // Restore and before the first show.
    again.p2->SetFloatingPosition(floatedAt);
    again.p2->SetFloating(true);
    ASSERT_TRUE(again.Show());
    again.Settle();

    for (size_t i = 0; i < storage->PropertyCount(); ++i) {
        const std::string& key = storage->PropertyKey(i);
        // A key is the panel's object name, an underscore and the property's name, as in
        // TBXDockablePanel2_CurrentDock.
        EXPECT_EQ(key, entries[i].panel->objectName().toStdString() + "_" + DockPropertyName(entries[i].property));
        // Compared after showing and settling, so a size that the layout had altered would differ
        // from the text stored.
        EXPECT_EQ(DockPropertyText(*entries[i].panel, entries[i].property), written[key]) << key;
    }
    EXPECT_FALSE(again.p4->OwnVisible());
    EXPECT_EQ(again.main.dockWidgetArea(again.p1), Qt::RightDockWidgetArea);
    EXPECT_TRUE(again.p2->isFloating());
    EXPECT_TRUE(again.p2->isVisible());
    EXPECT_EQ(again.p2->pos(), QPoint(640, 300));
    EXPECT_EQ(again.p2->size(), QSize(236, 128));
}

// Text that is no Boolean, no number or no known dock leaves the designed value in place. Other
// spellings do convert: "false" and "0" both hide a panel.
TEST_F(DockStorageTest, ValuesThatDoNotConvertLeaveThePanelAlone)
{
    DockedWindow w;
    IniFile settings((dir_ / "Tivano.ini").string());
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"TBXDockablePanel1_Visible", "maybe"},
             {"TBXDockablePanel1_DockPos", "first"},
             {"TBXDockablePanel1_CurrentDock", "NoSuchDock"},
             {"TBXDockablePanel2_Visible", "false"},
             {"TBXDockablePanel4_Visible", "0"},
             {"TBXDockablePanel2_DockedWidth", "0x100"},
         })
        settings.WriteString("TfrmMain", key, value);
    // The storage opens the file by its name, so the values have to be on disk before it restores.
    settings.UpdateFile();
    StorageFor(w)->Restore();
    EXPECT_TRUE(w.p1->OwnVisible());
    // 1 is the position p1 has by design, below p4.
    EXPECT_EQ(w.p1->DockPos(), 1);
    EXPECT_EQ(w.p1->CurrentDock(), "TBXMultiDock3");
    EXPECT_FALSE(w.p2->OwnVisible());
    EXPECT_FALSE(w.p4->OwnVisible());
    // Hexadecimal text converts: 0x100 is 256. The window was never shown, so this is the value
    // set and not a laid-out width.
    EXPECT_EQ(w.p2->DockedWidth(), 256);
}

}  // namespace
