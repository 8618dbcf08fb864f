#pragma once
// Registration of Qt-side properties with a FormStorage: captions of items, labels, tabs, dock
// panels and buttons, the hidden edit item's text, the dock panels' stored properties, and the
// window placement. Keys are "<object name>_<property>"; texts are UTF-8, as the INI files hold them.

#include <QWidget>

#include <string>

#include "platform/form_storage.h"

class DockablePanel;
class EditItem;

// Adds "<name>_Caption" for component: a MenuItem (and its kinds), a LabelItem, a DockablePanel, a
// tab page (the caption of its tab), any other button (QAbstractButton), QLabel or QAction.
// Throws std::invalid_argument for anything else or a component without a name.
void AddCaption(FormStorage& storage, QObject& component,
                FormStorage::PropertyKind kind = FormStorage::PropertyKind::Caption);
// Adds "<name>_Text" for a hidden edit item.
void AddText(FormStorage& storage, EditItem& item);

enum class DockProperty {
    CurrentDock,
    Visible,
    DockPos,
    FloatingWidth,
    FloatingHeight,
    DockedWidth,
    DockedHeight,
    SplitHeight,
    SplitWidth,
};
// "CurrentDock", "Visible", ...
const char* DockPropertyName(DockProperty property);
// The property as the settings file holds it: the dock's name, "True"/"False", decimal integers.
std::string DockPropertyText(const DockablePanel& panel, DockProperty property);
// Sets the property from its text. A Boolean accepts "True"/"False" in any case and integers (0 is
// false); a text that does not convert, or an unknown dock name, leaves the panel as it is.
void SetDockPropertyText(DockablePanel& panel, DockProperty property, const std::string& text);
// Adds "<panel name>_<property>".
void AddDockProperty(FormStorage& storage, DockablePanel& panel, DockProperty property);

// Keeps window's placement under "Flags", "ShowCmd", "NormPos", "PixelsPerInch" and "Visible" in the
// storage's section. NormPos is Qt's saved geometry (normal position and size, maximised state) in
// base64; ShowCmd is 1 normal, 2 minimised (or hidden in the tray), 3 maximised; Flags is 2 when a
// minimised window was maximised before, else 0. At restore the geometry comes back, maximised only
// for ShowCmd 3: a window closed minimised comes back normal. PixelsPerInch and Visible are written
// for reference and not applied (the window is always shown at start).
void InstallWindowPlacement(FormStorage& storage, QWidget& window);
