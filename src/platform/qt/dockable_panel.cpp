#include "dockable_panel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

namespace {

// In a left or right area the panels of a dock are stacked top to bottom and share a width; in a
// top or bottom area they stand side by side and share a height.
bool IsVerticalArea(Qt::DockWidgetArea area) { return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea; }

// A floating panel still has its main window as parent, so this finds the window for it too; the
// result is null when the parent is no main window.
QMainWindow* WindowOf(const QDockWidget* panel) { return qobject_cast<QMainWindow*>(panel->parentWidget()); }

constexpr Qt::DockWidgetArea kAreas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea,
                                         Qt::BottomDockWidgetArea};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// DockablePanel

DockablePanel::DockablePanel(const QString& name, const QString& caption, QWidget* parent) : QDockWidget(caption, parent)
{
    setObjectName(name);
    SetCloseButton(true);
    lastOwnVisible_ = OwnVisible();
    connect(this, &QDockWidget::dockLocationChanged, this, [this] {
        if (site_ && !site_->Relaying()) site_->UserMoved(this);
    });
    connect(this, &QDockWidget::topLevelChanged, this, &DockablePanel::BecameFloating);
}

DockablePanel::~DockablePanel()
{
    // The dock lists hold plain pointers, so the panel has to leave them before it is gone.
    if (site_) site_->Forget(this);
}

bool DockablePanel::CloseButton() const { return features().testFlag(QDockWidget::DockWidgetClosable); }

void DockablePanel::SetCloseButton(bool on)
{
    // The flags are rebuilt as a whole, so the panel stays movable and floatable whichever way the
    // close button is set.
    QDockWidget::DockWidgetFeatures f = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    if (on) f |= QDockWidget::DockWidgetClosable;
    setFeatures(f);
}

// The panel's own setting, whatever the state of its window: isVisible() would be false for a
// panel that is merely inside a hidden window.
bool DockablePanel::OwnVisible() const
{
    // A widget never shown nor hidden counts as hidden in Qt until its window first shows; the panel
    // is visible then all the same.
    return !isHidden() || !testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void DockablePanel::ApplyFloatingGeometry()
{
    if (floatingSize_.width() > 0 && floatingSize_.height() > 0)
        resize(floatingSize_);
    else if (floatingSize_.width() > 0)
        resize(floatingSize_.width(), height());
    else if (floatingSize_.height() > 0)
        resize(width(), floatingSize_.height());
    move(OnScreen(floatingPos_, frameGeometry().size()));
    NoteFloatingGeometry();
}

void DockablePanel::NoteFloatingGeometry()
{
    floatingPos_ = pos();
    floatingSize_ = size();
    floatingPlaceKnown_ = true;
}

void DockablePanel::BecameFloating(bool floating)
{
    // The site's own floating places the panel itself; a drag places it where it is dropped (its moves
    // are noted as they come).
    if (!floating || (site_ && site_->Relaying()) || windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) return;
    if (floatingPlaceKnown_)
        ApplyFloatingGeometry();
    else
        NoteFloatingGeometry();
}

// Qt picks a geometry of its own while it floats the panel. With a site, the raised counter keeps
// event() from recording that geometry over floatingPos_ and floatingSize_, which
// ApplyFloatingGeometry needs right afterwards.
void DockablePanel::SetFloating(bool on)
{
    if (on == isFloating()) return;
    // Not a move of the user's: the site places the panel itself.
    if (site_) ++site_->relaying_;
    setFloating(on);
    // Lowered before Relayout, because ApplySizes returns at once while the counter is above zero.
    if (site_) --site_->relaying_;
    if (on)
        ApplyFloatingGeometry();
    else if (site_ && WindowOf(this))
        site_->Relayout(WindowOf(this));
}

void DockablePanel::SetFloatingPosition(const QPoint& pos)
{
    floatingPos_ = pos;
    // The stored default (0, 0) is no place the panel has had.
    floatingPlaceKnown_ = floatingPlaceKnown_ || !pos.isNull();
    if (isFloating()) move(OnScreen(pos, frameGeometry().size()));
}

void DockablePanel::SetFloatingWidth(int width)
{
    floatingSize_.setWidth(width);
    // A width of 0 or less is stored as unset and leaves the panel's present size alone.
    if (isFloating() && width > 0) resize(width, height());
}

void DockablePanel::SetFloatingHeight(int height)
{
    floatingSize_.setHeight(height);
    if (isFloating() && height > 0) resize(width(), height);
}

void DockablePanel::SetDockedWidth(int width)
{
    dockedWidth_ = width;
    // A floating panel just keeps the value for its next docking. For a docked one the whole
    // window is sized again, since panels share its space.
    if (site_ && !isFloating() && WindowOf(this)) site_->ApplySizes(WindowOf(this));
}

void DockablePanel::SetDockedHeight(int height)
{
    dockedHeight_ = height;
    if (site_ && !isFloating() && WindowOf(this)) site_->ApplySizes(WindowOf(this));
}

void DockablePanel::SetSplitWidth(int width)
{
    // The panel's share along a top or bottom dock, where dockedHeight_ gives the dock's
    // thickness; in a left or right dock dockedWidth_ and splitHeight_ take these roles.
    splitWidth_ = width;
    if (site_ && !isFloating() && WindowOf(this)) site_->ApplySizes(WindowOf(this));
}

void DockablePanel::SetSplitHeight(int height)
{
    splitHeight_ = height;
    if (site_ && !isFloating() && WindowOf(this)) site_->ApplySizes(WindowOf(this));
}

void DockablePanel::KeepDesignedSizes()
{
    designed_ = {floatingSize_, dockedWidth_, dockedHeight_, splitWidth_, splitHeight_};
}

void DockablePanel::RestoreDesignedSizes()
{
    floatingSize_ = designed_.floating;
    dockedWidth_ = designed_.dockedWidth;
    dockedHeight_ = designed_.dockedHeight;
    splitWidth_ = designed_.splitWidth;
    splitHeight_ = designed_.splitHeight;
    if (site_ && !isFloating() && WindowOf(this)) site_->ApplySizes(WindowOf(this));
}

std::string DockablePanel::CurrentDock() const { return site_ ? site_->DockOf(this) : std::string(); }

void DockablePanel::SetCurrentDock(const std::string& name)
{
    if (site_) site_->PutIntoDock(this, name);
}

int DockablePanel::DockPos() const { return site_ ? site_->DockPosOf(this) : 0; }

void DockablePanel::SetDockPos(int pos)
{
    if (site_) site_->SetDockPos(this, pos);
}

// Reports a change against the last state reported, so repeated show or hide events with the same
// outcome emit nothing. Relayout calls this itself at its end, because the events on its way were
// ignored.
void DockablePanel::NoteVisibility()
{
    if (site_ && site_->Relaying()) return;  // the layout hides and shows panels on its way
    const bool visible = OwnVisible();
    if (visible == lastOwnVisible_) return;
    lastOwnVisible_ = visible;
    emit OwnVisibilityChanged(visible);
}

// Records a size the user gave the panel, so that ApplySizes can restore it later. A panel of 200
// by 350 in the left area stores 200 as dockedWidth_ and 350 as splitHeight_; the same panel in
// the top area stores 350 as dockedHeight_ and 200 as splitWidth_.
void DockablePanel::NoteSize()
{
    if (!isVisible() || (site_ && (site_->Relaying() || site_->applying_ > 0))) return;
    if (isFloating()) {
        floatingSize_ = size();
        return;
    }
    QMainWindow* window = WindowOf(this);
    if (!window || (site_ && site_->SizesPending(window))) return;  // the stored sizes are still to come
    const Qt::DockWidgetArea area = window->dockWidgetArea(this);
    if (area == Qt::NoDockWidgetArea) return;
    if (IsVerticalArea(area)) {
        dockedWidth_ = width();
        splitHeight_ = height();
    } else {
        dockedHeight_ = height();
        splitWidth_ = width();
    }
}

bool DockablePanel::event(QEvent* event)
{
    const bool result = QDockWidget::event(event);
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent: NoteVisibility(); break;
    case QEvent::Resize: NoteSize(); break;
    case QEvent::Show:
        // A floating panel comes on screen: dragged out, shown again, or floated by a double-click.
        // Its place and size are noted once the float has settled where it is going.
        if (isFloating() && !(site_ && site_->Relaying()))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isFloating() && isVisible()) NoteFloatingGeometry();
                },
                Qt::QueuedConnection);
        break;
    case QEvent::Move:
        if (isFloating() && isVisible() && !(site_ && site_->Relaying())) {
            floatingPos_ = pos();
            floatingPlaceKnown_ = true;
        }
        break;
    default: break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// DockSite

DockSite::DockSite(QObject* parent) : QObject(parent) {}

// Panels may outlive the site; with site_ cleared their setters merely store values and their
// destructors do not call back here.
DockSite::~DockSite()
{
    for (const auto& d : docks_)
        for (DockablePanel* p : d->panels) p->site_ = nullptr;
}

// The order of the calls matters: docks of one area become columns, or rows, in the order they
// were added, and FollowLayout relies on the same order to tell them apart.
void DockSite::AddDock(const std::string& name, QMainWindow* window, Qt::DockWidgetArea area)
{
    // This replaces Qt's default options, so panels cannot be tabbed; nesting is needed for docks
    // that stand beside each other in one area.
    window->setDockOptions(QMainWindow::AllowNestedDocks);
    // A window with several docks gets the event filter once, as insert reports true just for a
    // new entry.
    if (watched_.insert(window).second) window->installEventFilter(this);
    // The docks are allocated singly, so a Dock pointer stays valid when the vector grows.
    docks_.push_back(std::make_unique<Dock>(Dock{name, window, area, {}}));
}

DockSite::Dock* DockSite::Find(const std::string& name)
{
    for (const auto& d : docks_)
        if (d->name == name) return d.get();
    return nullptr;
}

const DockSite::Dock* DockSite::Find(const std::string& name) const { return const_cast<DockSite*>(this)->Find(name); }

// A panel is listed in one dock at most, so the first match is the answer; null means it is in
// none.
DockSite::Dock* DockSite::Holding(const DockablePanel* panel)
{
    for (const auto& d : docks_)
        if (std::find(d->panels.begin(), d->panels.end(), panel) != d->panels.end()) return d.get();
    return nullptr;
}

const DockSite::Dock* DockSite::Holding(const DockablePanel* panel) const
{
    return const_cast<DockSite*>(this)->Holding(panel);
}

bool DockSite::HasDock(const std::string& name) const { return Find(name) != nullptr; }

QMainWindow* DockSite::DockWindow(const std::string& name) const
{
    const Dock* d = Find(name);
    return d ? d->window.data() : nullptr;
}

Qt::DockWidgetArea DockSite::DockArea(const std::string& name) const
{
    const Dock* d = Find(name);
    return d ? d->area : Qt::NoDockWidgetArea;
}

void DockSite::Forget(DockablePanel* panel)
{
    // The panel's site_ is not touched: AddPanel sets it right afterwards, and a panel being
    // destroyed has no more use for it.
    if (Dock* d = Holding(panel)) d->panels.erase(std::find(d->panels.begin(), d->panels.end(), panel));
}

void DockSite::AddPanel(DockablePanel* panel, const std::string& dockName) { AddPanels({{panel, dockName}}); }

void DockSite::AddPanels(const std::vector<std::pair<DockablePanel*, std::string>>& panels)
{
    std::vector<QMainWindow*> windows;
    for (const auto& [panel, dockName] : panels) {
        Dock* d = Find(dockName);
        if (!d || !d->window) continue;
        if (panel->site_ && panel->site_ != this) panel->site_->Forget(panel);
        panel->site_ = this;
        if (Dock* old = Holding(panel)) old->panels.erase(std::find(old->panels.begin(), old->panels.end(), panel));
        d->panels.push_back(panel);
        if (std::find(windows.begin(), windows.end(), d->window) == windows.end()) windows.push_back(d->window);
    }
    // Laying a window out takes its docks apart and puts them together again: once is enough.
    for (QMainWindow* window : windows) Relayout(window);
}

void DockSite::PutIntoDock(DockablePanel* panel, const std::string& name)
{
    Dock* to = Find(name);
    if (!to || !to->window) return;
    Dock* from = Holding(panel);
    if (from == to && !panel->isFloating() && WindowOf(panel) == to->window) return;  // already there
    // A panel that floats while listed in the target dock keeps its place in the list and is
    // merely docked again; one from elsewhere goes to the end.
    if (from != to) {
        if (from) from->panels.erase(std::find(from->panels.begin(), from->panels.end(), panel));
        to->panels.push_back(panel);
        panel->site_ = this;
    }
    QMainWindow* oldWindow = WindowOf(panel);
    if (panel->isFloating()) {
        ++relaying_;
        panel->setFloating(false);
        --relaying_;
    }
    if (oldWindow && oldWindow != to->window) {
        // Read before the move, since both removeDockWidget and setParent hide the panel.
        const bool visible = panel->OwnVisible();
        ++relaying_;
        oldWindow->removeDockWidget(panel);
        panel->setParent(to->window);
        panel->setVisible(visible);
        --relaying_;
        // The window left behind is rebuilt too, so that its remaining panels get their stored
        // sizes back.
        Relayout(oldWindow);
    }
    Relayout(to->window);
}

// The position counts in the list without the panel: in A, B, C, moving A to 2 first leaves B, C
// and then gives B, C, A. Positions beyond either end are clamped, so 9 means last and -1 means
// first.
void DockSite::SetDockPos(DockablePanel* panel, int pos)
{
    Dock* d = Holding(panel);
    if (!d) return;
    auto& list = d->panels;
    list.erase(std::find(list.begin(), list.end(), panel));
    const size_t at = static_cast<size_t>(std::clamp(pos, 0, static_cast<int>(list.size())));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), panel);
    if (d->window) Relayout(d->window);
}

std::string DockSite::DockOf(const DockablePanel* panel) const
{
    const Dock* d = Holding(panel);
    return d ? d->name : std::string();
}

// Also 0 for a panel in no dock, so the result alone does not tell first from absent; DockOf does.
int DockSite::DockPosOf(const DockablePanel* panel) const
{
    const Dock* d = Holding(panel);
    if (!d) return 0;
    return static_cast<int>(std::find(d->panels.begin(), d->panels.end(), panel) - d->panels.begin());
}

std::vector<DockablePanel*> DockSite::PanelsIn(const std::string& name) const
{
    const Dock* d = Find(name);
    return d ? d->panels : std::vector<DockablePanel*>();
}

// Takes the docked panels out of the window and puts them back in list order, so the result does
// not depend on how they were arranged before. Floating panels are left alone but keep their
// places in the lists.
void DockSite::Relayout(QMainWindow* window)
{
    if (!window) return;
    ++relaying_;
    std::vector<DockablePanel*> placed;
    std::map<DockablePanel*, bool> visible;
    for (const auto& d : docks_) {
        if (d->window != window) continue;
        for (DockablePanel* p : d->panels) {
            if (p->isFloating()) continue;
            // Has to be read before removeDockWidget, which hides the panel.
            visible[p] = p->OwnVisible();
            window->removeDockWidget(p);
            placed.push_back(p);
        }
    }
    for (Qt::DockWidgetArea area : kAreas) {
        const Qt::Orientation inner = IsVerticalArea(area) ? Qt::Vertical : Qt::Horizontal;
        const Qt::Orientation outer = IsVerticalArea(area) ? Qt::Horizontal : Qt::Vertical;
        bool first = true;
        // With two docks in the left area, the first panel of the first dock starts the area, its
        // other panels are split off below one another, and the first panel of the second dock
        // opens a new column. An empty dock does not clear the first flag, so it takes no column.
        for (const auto& d : docks_) {
            if (d->window != window || d->area != area) continue;
            DockablePanel* previous = nullptr;
            for (DockablePanel* p : d->panels) {
                if (p->isFloating()) continue;
                if (p->parentWidget() != window) p->setParent(window);
                if (previous) {
                    window->splitDockWidget(previous, p, inner);
                } else {
                    // The first dock of an area starts it; each further dock is a new column (row) beside it.
                    window->addDockWidget(area, p, first ? inner : outer);
                    first = false;
                }
                previous = p;
            }
        }
    }
    // Shown or hidden again only after the last panel is placed, so that the arrangement is
    // complete by then.
    for (DockablePanel* p : placed) p->setVisible(visible[p]);
    --relaying_;
    // The counter must be down by now, or NoteVisibility would ignore the call and ApplySizes
    // would return without doing anything.
    for (DockablePanel* p : placed) p->NoteVisibility();
    ApplySizes(window);
}

// Works in two directions: within a dock the panels divide its length among themselves, and across
// the area each dock gets its thickness.
void DockSite::ApplySizes(QMainWindow* window)
{
    if (Relaying() || !window) return;
    // Sizes mean something only to a window that is laid out; the first show applies them.
    if (!window->isVisible()) {
        pending_.insert(window);
        return;
    }
    pending_.erase(window);
    // Laying out now resizes panels on the way; those sizes are not the user's and must not replace the
    // stored ones about to be applied.
    ++applying_;
    if (window->layout()) window->layout()->activate();
    --applying_;
    for (Qt::DockWidgetArea area : kAreas) {
        const bool vertical = IsVerticalArea(area);
        QList<QDockWidget*> firsts;
        QList<int> across;
        for (const auto& d : docks_) {
            if (d->window != window || d->area != area) continue;
            QList<QDockWidget*> shown;
            for (DockablePanel* p : d->panels)
                if (!p->isFloating() && p->OwnVisible()) shown.append(p);
            // A dock without a shown panel takes no space and has nothing to resize.
            if (shown.isEmpty()) continue;
            auto* first = static_cast<DockablePanel*>(shown.front());
            // The panels of one dock share its width (height): the first one's stored size sets it.
            if (const int a = vertical ? first->dockedWidth_ : first->dockedHeight_; a > 0) {
                firsts.append(first);
                across.append(a);
            }
            if (shown.size() < 2) continue;
            // Each panel but the last gets its stored size; the last takes what is left of the dock, so
            // the layout has no room to spread and the sizes come out exact.
            auto extent = [vertical](const QWidget* w) { return vertical ? w->height() : w->width(); };
            int start = INT_MAX, end = INT_MIN, sum = 0;
            for (QDockWidget* w : shown) {
                const QRect g = w->geometry();
                start = std::min(start, vertical ? g.top() : g.left());
                end = std::max(end, vertical ? g.bottom() : g.right());
                sum += extent(w);
            }
            // The space between the panels is what their extents leave over. Heights of 100, 200
            // and 96 spanning 0 to 399 add up to 396 of 400, so the separators take 4. The 1 is
            // needed because QRect's bottom and right are the last pixel inside.
            const int separators = (end - start + 1) - sum;
            QList<int> along;
            int used = 0;
            bool stored = false;
            for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
                auto* p = static_cast<DockablePanel*>(shown[i]);
                const int member = vertical ? p->splitHeight_ : p->splitWidth_;
                // A panel without a stored size keeps its present one, so sizing one panel does
                // not shrink its neighbour by accident.
                const int size = member > 0 ? member : extent(p);
                stored = stored || member > 0;
                along.append(size);
                used += size;
            }
            // With no size stored for the panels before the last, Qt's own division stays.
            if (!stored) continue;
            const QSize minimum = shown.back()->minimumSizeHint();
            // In the example above, a stored 150 for the first panel and the present 200 for the
            // second leave 400 - 4 - 350 = 46 for the last, or its minimum if that is larger.
            along.append(std::max((end - start + 1) - separators - used, vertical ? minimum.height() : minimum.width()));
            window->resizeDocks(shown, along, vertical ? Qt::Vertical : Qt::Horizontal);
        }
        // The docks of an area are sized in one call, because they share the space across it.
        if (!firsts.isEmpty()) window->resizeDocks(firsts, across, vertical ? Qt::Horizontal : Qt::Vertical);
    }
}

bool DockSite::SizesPending(const QMainWindow* window) const
{
    return pending_.count(const_cast<QMainWindow*>(window)) > 0;
}

bool DockSite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* window = qobject_cast<QMainWindow*>(watched);
        if (window && window->isWindow()) {
            QPointer<QMainWindow> guard(window);
            QMetaObject::invokeMethod(
                this,
                [this, guard] {
                    if (guard) RemapFloatingPanels(guard);
                },
                Qt::QueuedConnection);
        }
        if (window && SizesPending(window)) {
            QPointer<QMainWindow> guard(window);
            QMetaObject::invokeMethod(
                this,
                [this, guard] {
                    if (guard) ApplySizes(guard);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void DockSite::RemapFloatingPanels(QMainWindow* window)
{
    // A floating panel put on screen before its window (floated by the settings at start, or left up
    // while the window was in the tray) is taken by some window managers for a window of its own,
    // stacked below the main window at every click. Shown again once the window is up, it is the
    // window's tool window and stays above it.
    ++relaying_;
    for (const auto& d : docks_) {
        for (DockablePanel* p : d->panels) {
            if (!p->isFloating() || !p->isVisible() || !p->parentWidget() || p->parentWidget()->window() != window) continue;
            const QPoint pos = p->pos();
            p->hide();
            p->show();
            p->move(pos);
        }
    }
    --relaying_;
}

void DockSite::UserMoved(DockablePanel* panel)
{
    // The window lays the dropped panel out after this signal; read its place once that is done.
    QPointer<DockablePanel> guard(panel);
    // With the site as context, the queued call is dropped if the site is destroyed first; the
    // guard does the same for the panel.
    QMetaObject::invokeMethod(
        this,
        [this, guard] {
            if (guard) FollowLayout(guard);
        },
        Qt::QueuedConnection);
}

void DockSite::FollowLayout(DockablePanel* panel)
{
    QMainWindow* window = WindowOf(panel);
    // Only a window on screen has a layout to read; the user moves panels in no other.
    if (!window || !window->isVisible() || panel->isFloating()) return;
    const Qt::DockWidgetArea area = window->dockWidgetArea(panel);
    std::vector<Dock*> candidates;
    for (const auto& d : docks_)
        if (d->window == window && d->area == area) candidates.push_back(d.get());
    if (candidates.empty()) return;  // an area without a named dock: the panel keeps its dock's name

    if (window->layout()) window->layout()->activate();
    const bool vertical = IsVerticalArea(area);
    auto across = [vertical](const QWidget* w) { return vertical ? w->geometry().x() : w->geometry().y(); };
    auto along = [vertical](const QWidget* w) { return vertical ? w->geometry().y() : w->geometry().x(); };

    // The panels now on screen in that area, and the columns (rows) they form.
    std::vector<DockablePanel*> shown;
    for (Dock* d : candidates)
        for (DockablePanel* p : d->panels)
            if (p != panel && !p->isFloating() && p->isVisible()) shown.push_back(p);
    std::set<int> lines;
    for (DockablePanel* p : shown) lines.insert(across(p));
    lines.insert(across(panel));

    Dock* from = Holding(panel);
    Dock* to = candidates.front();
    // A column (row) more than the area has docks: the panel joins the nearest one, at its end, and
    // the area is laid out again so that what is stored is what is shown.
    const bool extraLine = lines.size() > candidates.size();
    if (extraLine) {
        auto centre = [vertical](const QWidget* w) {
            return vertical ? w->geometry().center().x() : w->geometry().center().y();
        };
        DockablePanel* nearest = nullptr;
        for (DockablePanel* p : shown)
            if (!nearest || std::abs(centre(p) - centre(panel)) < std::abs(centre(nearest) - centre(panel))) nearest = p;
        to = Holding(nearest);
    } else if (candidates.size() > 1) {
        DockablePanel* neighbour = nullptr;
        for (DockablePanel* p : shown)
            if (across(p) == across(panel)) neighbour = neighbour ? neighbour : p;
        const bool stays = std::find(candidates.begin(), candidates.end(), from) != candidates.end();
        if (neighbour) {
            to = Holding(neighbour);  // dropped into a column that is a dock already
        } else if (lines.size() < candidates.size() && stays) {
            // Alone, with fewer columns than docks: which dock it is cannot be told; it keeps its own.
            to = from;
        } else {
            const size_t rank = static_cast<size_t>(std::distance(lines.begin(), lines.find(across(panel))));
            to = candidates[std::min(rank, candidates.size() - 1)];
        }
    }

    if (from) from->panels.erase(std::find(from->panels.begin(), from->panels.end(), panel));
    auto& list = to->panels;
    auto at = list.end();
    for (auto it = list.begin(); !extraLine && it != list.end(); ++it) {
        if (!(*it)->isFloating() && (*it)->isVisible() && across(*it) == across(panel) && along(*it) > along(panel)) {
            at = it;
            break;
        }
    }
    list.insert(at, panel);
    if (extraLine) Relayout(window);
}

QPoint OnScreen(const QPoint& pos, const QSize& size)
{
    constexpr int kTitleStrip = 24;
    const QRect strip(pos, QSize(std::max(size.width(), 1), std::clamp(size.height(), 1, kTitleStrip)));
    QRect nearest;
    long long best = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        if (a.intersects(strip)) return pos;
        const long long dx = std::max({a.left() - strip.right(), strip.left() - a.right(), 0});
        const long long dy = std::max({a.top() - strip.bottom(), strip.top() - a.bottom(), 0});
        if (nearest.isNull() || dx * dx + dy * dy < best) {
            nearest = a;
            best = dx * dx + dy * dy;
        }
    }
    if (nearest.isNull()) return pos;
    return {std::clamp(pos.x(), nearest.left(), std::max(nearest.left(), nearest.right() - size.width() + 1)),
            std::clamp(pos.y(), nearest.top(), std::max(nearest.top(), nearest.bottom() - size.height() + 1))};
}

// The left area of the main window has two docks, so TBXMultiDock3 has to be added before
// TBXMultiDock4 to be the first column. The other areas have one dock each, and a panel dropped
// there needs no choice between docks.
void AddMainWindowDocks(DockSite& site, QMainWindow* mainWindow, QMainWindow* timersWindow)
{
    site.AddDock("TBXMultiDock1", mainWindow, Qt::TopDockWidgetArea);
    site.AddDock("TBXMultiDock3", mainWindow, Qt::LeftDockWidgetArea);
    site.AddDock("TBXMultiDock4", mainWindow, Qt::LeftDockWidgetArea);
    site.AddDock("TBXMultiDock6", mainWindow, Qt::RightDockWidgetArea);
    site.AddDock("TBXMultiDock5", mainWindow, Qt::BottomDockWidgetArea);
    site.AddDock("TBXMultiDock2", timersWindow, Qt::RightDockWidgetArea);
}

// ---------------------------------------------------------------------------------------------------
// VisibilityToggleItem

VisibilityToggleItem::VisibilityToggleItem(const QString& name, const QString& caption, QObject* owner)
    : MenuItem(name, caption, owner)
{
    SetAutoCheck(true);
    // The click handler takes Checked() as the wanted state, so the check mark must have changed
    // by the time Clicked arrives.
    connect(this, &MenuItem::Clicked, this, [this] {
        if (panel_) panel_->SetOwnVisible(Checked());
    });
}

void VisibilityToggleItem::SetPanel(DockablePanel* panel)
{
    // Without this the item would go on following its former panel as well as the new one.
    disconnect(follow_);
    panel_ = panel;
    if (!panel) return;
    // Keeps the check mark right when the panel is hidden by other means, such as its close
    // button.
    follow_ = connect(panel, &DockablePanel::OwnVisibilityChanged, this, [this](bool visible) { SetChecked(visible); });
    // The signal reports changes only, so the present state has to be fetched once.
    SetChecked(panel->OwnVisible());
}
