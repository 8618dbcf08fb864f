#pragma once
// Dockable panels, the named docks that hold them, and the View-menu items that show and hide them.
//
// A DockSite maps dock names to areas of main windows: docks that share one area of one window are
// its columns (left and right areas) or rows (top and bottom), in the order they were added. The
// site keeps, per dock, its panels in order and lays the Qt dock areas out from that; a panel's
// CurrentDock is the name of the dock holding it and its DockPos its index there. When the user drags
// a panel into a dock, the site reads the new place back from the window's layout.
//
// Sizes: DockedWidth and SplitHeight are the panel's width and height while docked left or right,
// DockedHeight and SplitWidth its height and width while docked at the top or bottom, FloatingWidth
// and FloatingHeight its size while floating; each follows the panel's real size while it is shown in
// that state, and is kept while it is not. The floating position and size are those the panel last
// had while floating, however it came to float; floating again (not by a drag) puts it back there,
// brought onto the nearest screen when that place lies off every screen.
//
// The docks of one area keep as many columns (rows) as the area has docks: a panel the user drops
// beside them joins the nearest one, so the stored layout is the one on screen.

#include <QDockWidget>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "items.h"

class DockSite;

class DockablePanel : public QDockWidget {
    Q_OBJECT
public:
    DockablePanel(const QString& name, const QString& caption, QWidget* parent = nullptr);
    ~DockablePanel() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    // Whether the title bar has a close button (the panel can always float and move).
    bool CloseButton() const;
    void SetCloseButton(bool on);

    // The panel's own visibility flag: true unless the panel itself was hidden (by the program or its
    // close button), whether or not its window or tab is on screen now.
    bool OwnVisible() const;
    void SetOwnVisible(bool on) { setVisible(on); }

    bool Floating() const { return isFloating(); }
    // Floating: leaves its dock for its floating position and size. Docked: back into CurrentDock at
    // DockPos.
    void SetFloating(bool on);

    // The screen point of the floating panel's top left; a docked panel does not move.
    QPoint FloatingPosition() const { return floatingPos_; }
    void SetFloatingPosition(const QPoint& pos);

    int FloatingWidth() const { return floatingSize_.width(); }
    int FloatingHeight() const { return floatingSize_.height(); }
    void SetFloatingWidth(int width);
    void SetFloatingHeight(int height);
    int DockedWidth() const { return dockedWidth_; }
    int DockedHeight() const { return dockedHeight_; }
    int SplitWidth() const { return splitWidth_; }
    int SplitHeight() const { return splitHeight_; }
    void SetDockedWidth(int width);
    void SetDockedHeight(int height);
    void SetSplitWidth(int width);
    void SetSplitHeight(int height);
    // Takes the sizes set now as the panel's designed ones; RestoreDesignedSizes gives them back.
    void KeepDesignedSizes();
    void RestoreDesignedSizes();

    DockSite* Site() const { return site_; }
    // The name of the dock holding the panel ("" outside a site); a floating panel names the dock it
    // goes back to.
    std::string CurrentDock() const;
    // Puts the panel into the named dock (docking it when it floats); an unknown name changes nothing.
    void SetCurrentDock(const std::string& name);
    int DockPos() const;
    void SetDockPos(int pos);

signals:
    // The own visibility flag changed (the program, the close button, the visibility toggle).
    void OwnVisibilityChanged(bool visible);

protected:
    bool event(QEvent* event) override;

private:
    friend class DockSite;

    void NoteVisibility();
    void NoteSize();
    void ApplyFloatingGeometry();
    void BecameFloating(bool floating);
    void NoteFloatingGeometry();

    DockSite* site_ = nullptr;
    bool lastOwnVisible_ = true;
    QPoint floatingPos_;
    bool floatingPlaceKnown_ = false;
    QSize floatingSize_{0, 0};
    int dockedWidth_ = 0;
    int dockedHeight_ = 0;
    int splitWidth_ = 0;
    int splitHeight_ = 0;
    struct DesignedSizes {
        QSize floating;
        int dockedWidth = 0, dockedHeight = 0, splitWidth = 0, splitHeight = 0;
    } designed_;
};

class DockSite : public QObject {
    Q_OBJECT
public:
    explicit DockSite(QObject* parent = nullptr);
    ~DockSite() override;

    // Adds a named dock in area of window. Nested docks are allowed in window, tabbed docks not.
    void AddDock(const std::string& name, QMainWindow* window, Qt::DockWidgetArea area);
    bool HasDock(const std::string& name) const;
    QMainWindow* DockWindow(const std::string& name) const;
    Qt::DockWidgetArea DockArea(const std::string& name) const;

    // Makes panel the site's, last in the named dock (which must exist).
    void AddPanel(DockablePanel* panel, const std::string& dockName);
    // The same for several panels in their order, each window they go to laid out once at the end.
    void AddPanels(const std::vector<std::pair<DockablePanel*, std::string>>& panels);
    // Moves panel to the end of the named dock and docks it when it floats; a panel already in that
    // dock keeps its place. An unknown name changes nothing.
    void PutIntoDock(DockablePanel* panel, const std::string& name);
    // Moves panel to index pos of its dock (the end when pos is past it; 0 when negative).
    void SetDockPos(DockablePanel* panel, int pos);

    std::string DockOf(const DockablePanel* panel) const;
    int DockPosOf(const DockablePanel* panel) const;
    std::vector<DockablePanel*> PanelsIn(const std::string& name) const;

    // Lays the dock areas of window out from the site's docks (floating panels stay afloat), then
    // applies the panels' docked and split sizes.
    void Relayout(QMainWindow* window);
    // Records where the user's drag left panel: its area, and between docks sharing that area the
    // column (or row) it now stands in and its place there, read from the window's layout.
    void FollowLayout(DockablePanel* panel);

    bool Relaying() const { return relaying_ > 0; }
    // Whether window has stored sizes to apply at its next show.
    bool SizesPending(const QMainWindow* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Dock {
        std::string name;
        QPointer<QMainWindow> window;
        Qt::DockWidgetArea area;
        std::vector<DockablePanel*> panels;
    };

    friend class DockablePanel;

    Dock* Find(const std::string& name);
    const Dock* Find(const std::string& name) const;
    Dock* Holding(const DockablePanel* panel);
    const Dock* Holding(const DockablePanel* panel) const;
    void Forget(DockablePanel* panel);
    void ApplySizes(QMainWindow* window);
    void UserMoved(DockablePanel* panel);
    void RemapFloatingPanels(QMainWindow* window);

    std::vector<std::unique_ptr<Dock>> docks_;
    std::set<QMainWindow*> watched_;
    std::set<QMainWindow*> pending_;
    int relaying_ = 0;
    int applying_ = 0;
};

// The place for a window of size at pos: pos itself when its top strip (where a title bar is) lies on
// a screen's available area, else the nearest such area's nearest place for it.
QPoint OnScreen(const QPoint& pos, const QSize& size);

// Adds the window's docks: TBXMultiDock1 top, TBXMultiDock3 and TBXMultiDock4 left (two columns side
// by side, in that order), TBXMultiDock6 right, TBXMultiDock5 bottom, and TBXMultiDock2 the right area
// of timersWindow (a main window nested in the timers tab).
void AddMainWindowDocks(DockSite& site, QMainWindow* mainWindow, QMainWindow* timersWindow);

// A View-menu item that is checked while its panel is visible (own flag) and shows or hides it when
// clicked; hiding the panel by its close button unchecks it.
class VisibilityToggleItem : public MenuItem {
    Q_OBJECT
public:
    VisibilityToggleItem(const QString& name, const QString& caption, QObject* owner = nullptr);

    DockablePanel* Panel() const { return panel_; }
    void SetPanel(DockablePanel* panel);

private:
    QPointer<DockablePanel> panel_;
    QMetaObject::Connection follow_;
};
