/*
 * Connects Qt objects to the form storage by registering a key with a getter and a setter lambda
 * for each value. The Add functions only register; values move when the storage calls the lambdas.
 * Each lambda holds a QPointer, which turns null when its object is destroyed, so a late read
 * gives an empty text and a late write does nothing. Dock properties pass through DockPropertyText
 * and SetDockPropertyText, which convert between panel values and text, while window placement
 * uses the storage's save and restore hooks instead of properties.
 */
#include "qt_storage.h"

#include <QAbstractButton>
#include <QAction>
#include <QByteArray>
#include <QLabel>
#include <QTabWidget>

#include <cstdint>
#include <stdexcept>

#include "dockable_panel.h"
#include "items.h"
#include "platform/value.h"

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string ToUtf8(const QString& s) { return s.toStdString(); }

// The tab widget showing page, and the page's index there.
QTabWidget* TabOf(QWidget* page, int& index)
{
    // The climb is needed because a QTabWidget keeps its pages inside an inner stacked widget, so
    // the page's direct parent is not the tab widget itself.
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            index = tabs->indexOf(page);
            // The search ends at the nearest tab widget. A widget nested deeper inside a page gets
            // index -1 here and so does not pass for a page.
            return index >= 0 ? tabs : nullptr;
        }
    }
    return nullptr;
}

// Leaves out untouched when it returns false, so the caller must test the result. " true " gives
// true, "0" gives false, "5" gives true, and "yes" fails.
bool ParseBool(const std::string& text, bool& out)
{
    if (SameText(Trim(text), "True")) {
        out = true;
        return true;
    }
    if (SameText(Trim(text), "False")) {
        out = false;
        return true;
    }
    int32_t n = 0;
    if (!TryStrToInt(text, n)) return false;
    out = n != 0;
    return true;
}

const char* BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

// Tries the types in order and registers the first that matches, so the order decides what counts
// as the caption. The program's own item types come before the general Qt classes, and the tab
// page test comes before buttons and labels: a QLabel that is itself a tab page stores its tab's
// text, not its own.
void AddCaption(FormStorage& storage, QObject& component, FormStorage::PropertyKind kind)
{
    const QString name = component.objectName();
    if (name.isEmpty()) throw std::invalid_argument("AddCaption: the component has no name");
    // The key is fixed at registration, so the object name must be final by then; renaming the
    // component later does not move its stored value.
    const std::string key = ToUtf8(name) + "_Caption";
    QObject* c = &component;

    if (auto* item = qobject_cast<MenuItem*>(c)) {
        QPointer<MenuItem> p(item);
        storage.AddProperty(
            key, [p] { return p ? ToUtf8(p->Caption()) : std::string(); },
            [p](const std::string& v) {
                if (p) p->SetCaption(FromUtf8(v));
            },
            kind);
    } else if (auto* label = qobject_cast<LabelItem*>(c)) {
        QPointer<LabelItem> p(label);
        storage.AddProperty(
            key, [p] { return p ? ToUtf8(p->Caption()) : std::string(); },
            [p](const std::string& v) {
                if (p) p->SetCaption(FromUtf8(v));
            },
            kind);
    } else if (auto* panel = qobject_cast<DockablePanel*>(c)) {
        QPointer<DockablePanel> p(panel);
        storage.AddProperty(
            key, [p] { return p ? ToUtf8(p->Caption()) : std::string(); },
            [p](const std::string& v) {
                if (p) p->SetCaption(FromUtf8(v));
            },
            kind);
    } else if (auto* page = qobject_cast<QWidget*>(c); page && [page] {
                   // Only whether a tab widget is found matters here; the index is thrown away and
                   // looked up again in the lambdas.
                   int i = 0;
                   return TabOf(page, i) != nullptr;
               }()) {
        // The caption of a tab page is its tab's text; the page is found again at each call, since
        // tabs may be reordered.
        QPointer<QWidget> p(page);
        storage.AddProperty(
            key,
            [p] {
                int i = 0;
                QTabWidget* tabs = p ? TabOf(p, i) : nullptr;
                return tabs ? ToUtf8(tabs->tabText(i)) : std::string();
            },
            [p](const std::string& v) {
                int i = 0;
                // A page that has been taken out of its tab widget since registration is not
                // found, and the write is dropped.
                if (QTabWidget* tabs = p ? TabOf(p, i) : nullptr) tabs->setTabText(i, FromUtf8(v));
            },
            kind);
    } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        QPointer<QAbstractButton> p(button);
        storage.AddProperty(
            key, [p] { return p ? ToUtf8(p->text()) : std::string(); },
            [p](const std::string& v) {
                if (p) p->setText(FromUtf8(v));
            },
            kind);
    } else if (auto* qlabel = qobject_cast<QLabel*>(c)) {
        QPointer<QLabel> p(qlabel);
        storage.AddProperty(
            key, [p] { return p ? ToUtf8(p->text()) : std::string(); },
            [p](const std::string& v) {
                if (p) p->setText(FromUtf8(v));
            },
            kind);
    } else if (auto* action = qobject_cast<QAction*>(c)) {
        QPointer<QAction> p(action);
        storage.AddProperty(
            key, [p] { return p ? ToUtf8(p->text()) : std::string(); },
            [p](const std::string& v) {
                if (p) p->setText(FromUtf8(v));
            },
            kind);
    } else {
        throw std::invalid_argument("AddCaption: " + ToUtf8(name) + " has no caption");
    }
}

void AddText(FormStorage& storage, EditItem& item)
{
    // Held by QPointer like the captions; the key is built from the item's name at this moment, so
    // the name must be set first.
    QPointer<EditItem> p(&item);
    storage.AddProperty(
        ToUtf8(item.objectName()) + "_Text", [p] { return p ? ToUtf8(p->Text()) : std::string(); },
        [p](const std::string& v) {
            if (p) p->SetText(FromUtf8(v));
        });
}

// These names become part of the stored keys, so changing one makes values saved under the old
// name unreachable. A new DockProperty needs a case here, in DockPropertyText and in
// SetDockPropertyText.
const char* DockPropertyName(DockProperty property)
{
    switch (property) {
    case DockProperty::CurrentDock: return "CurrentDock";
    case DockProperty::Visible: return "Visible";
    case DockProperty::DockPos: return "DockPos";
    case DockProperty::FloatingWidth: return "FloatingWidth";
    case DockProperty::FloatingHeight: return "FloatingHeight";
    case DockProperty::DockedWidth: return "DockedWidth";
    case DockProperty::DockedHeight: return "DockedHeight";
    case DockProperty::SplitHeight: return "SplitHeight";
    case DockProperty::SplitWidth: return "SplitWidth";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string DockPropertyText(const DockablePanel& panel, DockProperty property)
{
    switch (property) {
    case DockProperty::CurrentDock: return panel.CurrentDock();
    case DockProperty::Visible: return BoolText(panel.OwnVisible());
    case DockProperty::DockPos: return IntToStr(panel.DockPos());
    case DockProperty::FloatingWidth: return IntToStr(panel.FloatingWidth());
    case DockProperty::FloatingHeight: return IntToStr(panel.FloatingHeight());
    case DockProperty::DockedWidth: return IntToStr(panel.DockedWidth());
    case DockProperty::DockedHeight: return IntToStr(panel.DockedHeight());
    case DockProperty::SplitHeight: return IntToStr(panel.SplitHeight());
    case DockProperty::SplitWidth: return IntToStr(panel.SplitWidth());
    }
    return {};
}

void SetDockPropertyText(DockablePanel& panel, DockProperty property, const std::string& text)
{
    // The dock name and the Boolean are handled first because they are not plain integers; what
    // remains shares one integer conversion below.
    if (property == DockProperty::CurrentDock) {
        panel.SetCurrentDock(Trim(text));
        return;
    }
    if (property == DockProperty::Visible) {
        bool b = false;
        // Applied only when the text converts, otherwise the false in b would hide the panel on an
        // unreadable entry.
        if (ParseBool(text, b)) panel.SetOwnVisible(b);
        return;
    }
    int32_t n = 0;
    // Returns before any setter runs, so an unreadable number is not applied as 0.
    if (!TryStrToInt(text, n)) return;
    switch (property) {
    case DockProperty::DockPos: panel.SetDockPos(n); break;
    case DockProperty::FloatingWidth: panel.SetFloatingWidth(n); break;
    case DockProperty::FloatingHeight: panel.SetFloatingHeight(n); break;
    case DockProperty::DockedWidth: panel.SetDockedWidth(n); break;
    case DockProperty::DockedHeight: panel.SetDockedHeight(n); break;
    case DockProperty::SplitHeight: panel.SetSplitHeight(n); break;
    case DockProperty::SplitWidth: panel.SetSplitWidth(n); break;
    default: break;
    }
}

void AddDockProperty(FormStorage& storage, DockablePanel& panel, DockProperty property)
{
    // The panel needs its object name by now: with a panel named "Log", DockProperty::Visible is
    // stored as "Log_Visible". The property is captured by value, so the lambdas do not depend on
    // this call's arguments.
    QPointer<DockablePanel> p(&panel);
    storage.AddProperty(
        ToUtf8(panel.objectName()) + "_" + DockPropertyName(property),
        [p, property] { return p ? DockPropertyText(*p, property) : std::string(); },
        [p, property](const std::string& v) {
            if (p) SetDockPropertyText(*p, property, v);
        });
}

// Assigns both hooks of the storage, so a second call for the same storage replaces the window of
// the first.
void InstallWindowPlacement(FormStorage& storage, QWidget& window)
{
    QPointer<QWidget> w(&window);
    storage.OnSavePlacement = [w](IniFile& file, const std::string& section) {
        if (!w) return;
        const Qt::WindowStates state = w->windowState();
        // Qt keeps the maximised flag while a window is minimised, so both can be true. A
        // maximised window that was then minimised saves Flags 2 and ShowCmd 2.
        const bool minimised = state.testFlag(Qt::WindowMinimized) || w->isHidden();
        const bool maximised = state.testFlag(Qt::WindowMaximized);
        file.WriteString(section, "Flags", minimised && maximised ? "2" : "0");
        // Minimised is tested first, so it wins over maximised.
        file.WriteString(section, "ShowCmd", minimised ? "2" : maximised ? "3" : "1");
        file.WriteString(section, "NormPos", w->saveGeometry().toBase64().toStdString());
        file.WriteString(section, "PixelsPerInch", IntToStr(w->logicalDpiY()));
        file.WriteString(section, "Visible", BoolText(!w->isHidden()));
    };
    storage.OnRestorePlacement = [w](const IniFile& file, const std::string& section) {
        if (!w) return;
        // Without a stored NormPos the window keeps its present geometry, but the state below is
        // still applied.
        if (const std::optional<std::string> pos = file.FindString(section, "NormPos"))
            w->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*pos)));
        const bool maximised = Trim(file.ReadString(section, "ShowCmd", "1")) == "3";
        // Runs after restoreGeometry, which can itself bring back a maximised or full-screen
        // state. Clearing those bits first leaves ShowCmd alone to decide: "3" maximises, while
        // "2" or a missing entry gives a normal window.
        Qt::WindowStates state = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
        if (maximised) state |= Qt::WindowMaximized;
        w->setWindowState(state);
    };
}
