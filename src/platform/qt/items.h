#pragma once
// Menu and toolbar items: buttons, check items, submenus whose items are made at run time, labels,
// blank separators and the hidden edit item. An item is a QAction, so one item serves a menu and a
// toolbar alike; its object name is the component name.
//
// Click handlers run on user clicks only (triggered): the program changing a check mark runs none.
// A handler's exception is shown by the default handler and goes no further, except when the program
// itself called Click(), where it reaches the caller.

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <functional>
#include <memory>
#include <vector>

// An ordered list of icons addressed by index.
class ImageList {
public:
    ImageList() = default;
    explicit ImageList(std::vector<QIcon> icons) : icons_(std::move(icons)) {}

    void Add(const QIcon& icon) { icons_.push_back(icon); }
    int Count() const { return static_cast<int>(icons_.size()); }
    // A null icon for an index outside the list (-1: no icon).
    QIcon Icon(int index) const;

private:
    std::vector<QIcon> icons_;
};

// text with every "&" doubled, so Qt shows it as it is instead of taking it for a mnemonic.
QString EscapeMnemonic(const QString& text);

class SubmenuItem;

class MenuItem : public QAction {
    Q_OBJECT
public:
    explicit MenuItem(QObject* owner = nullptr);
    MenuItem(const QString& name, const QString& caption, QObject* owner = nullptr);
    ~MenuItem() override;

    // The caption as given (what handlers read); shown with "&" escaped.
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    // The hint, shown as the item's tool tip (the status bar keeps its panels).
    const QString& Hint() const { return hint_; }
    void SetHint(const QString& hint);

    // The icon: index into the item's icon list.
    const ImageList* Images() const { return images_; }
    void SetImages(const ImageList* images);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);

    // An auto-check item toggles its check mark when clicked, before the click handler runs.
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool on);
    bool Checked() const { return isChecked(); }
    // Sets the check mark only; no handler runs.
    void SetChecked(bool on);

    // A default item is drawn bold in its menu; a bold item is drawn bold anywhere.
    bool IsDefault() const { return default_; }
    void SetDefault(bool on);
    bool Bold() const { return bold_; }
    void SetBold(bool on);

    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int value) { helpContext_ = value; }

    // The submenu the item was added to, or null.
    SubmenuItem* ParentSubmenu() const { return parentSubmenu_; }

    // Clicks the item from the program: an auto-check item toggles, then Clicked is emitted, whether or
    // not the item is enabled. A handler's exception reaches the caller.
    void Click();

signals:
    void Clicked(MenuItem* sender);

private:
    friend class SubmenuItem;

    void UserTriggered(bool checked);
    void EmitClicked();
    void UpdateFont();
    void UpdateCheckable();

    QString caption_;
    QString hint_;
    const ImageList* images_ = nullptr;
    int imageIndex_ = -1;
    bool autoCheck_ = false;
    bool default_ = false;
    bool bold_ = false;
    int helpContext_ = 0;
    int clicking_ = 0;  // handlers of this item now running
    bool deleteAfterClick_ = false;
    QPointer<SubmenuItem> parentSubmenu_;
};

// An item holding a drop-down menu. Items created through it are owned by it and destroyed by Clear;
// Popup comes before the menu shows, so a handler can refill it. A submenu made by AddSubmenu makes
// its menu widget when the menu is first asked for or its holder's menu is about to show: a list of
// many entries, refilled at every open, costs no widget per entry until it is looked at.
class SubmenuItem : public MenuItem {
    Q_OBJECT
public:
    explicit SubmenuItem(QObject* owner = nullptr);
    SubmenuItem(const QString& name, const QString& caption, QObject* owner = nullptr);
    ~SubmenuItem() override;

    QMenu* Menu() const;

    // A new item at the end, owned by the submenu; onClick is connected to its Clicked signal.
    MenuItem* AddItem(const QString& caption, int helpContext = 0, std::function<void(MenuItem*)> onClick = {});
    // A new submenu at the end, owned by this one.
    SubmenuItem* AddSubmenu(const QString& caption, int helpContext = 0);
    // Puts an item made elsewhere at the end; the submenu does not own it.
    void AddExisting(MenuItem* item);
    void AddSeparator();

    // The items in order (separators left out).
    int Count() const { return static_cast<int>(items_.size()); }
    MenuItem* Item(int index) const { return items_.at(static_cast<size_t>(index)); }
    const std::vector<MenuItem*>& Items() const { return items_; }

    // Removes every item and separator; the items the submenu owns are destroyed (an item whose click
    // handler is running, once that handler has returned).
    void Clear();

    // Emits Popup as the menu's showing does.
    void DoPopup();

signals:
    // fromLink is always false; it is there for handlers written to the framework's signature.
    void Popup(SubmenuItem* sender, bool fromLink);

private:
    struct Deferred {};
    SubmenuItem(const QString& caption, QObject* owner, Deferred);
    void Init() const;
    void Adopt(MenuItem* item);
    void MakeEntriesMenus() const;

    mutable std::unique_ptr<QMenu> menu_;
    std::vector<MenuItem*> items_;
};

// A text label on a toolbar. The caption is shown exactly, blanks included.
class LabelItem : public QWidgetAction {
    Q_OBJECT
public:
    LabelItem(const QString& name, const QString& caption, QObject* owner = nullptr);

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    bool Bold() const { return bold_; }
    void SetBold(bool on);
    QLabel* Label() const { return label_; }

private:
    QString caption_;
    bool bold_ = false;
    QLabel* label_;  // owned by the action (its default widget)
};

// An edit item that is never shown: a named text.
class EditItem : public QObject {
    Q_OBJECT
public:
    EditItem(const QString& name, const QString& text, QObject* owner = nullptr);

    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }

private:
    QString text_;
};

// Puts item on toolbar as a button with its icon and text beside it (a drop-down button for a
// submenu); the button follows the item's font (bold items).
QToolButton* AddToToolbar(QToolBar& toolbar, MenuItem& item, Qt::ToolButtonStyle style = Qt::ToolButtonTextBesideIcon);
// An empty gap of width pixels.
void AddBlankSeparator(QToolBar& toolbar, int width = 8);
// Keeps a text item of a toolbar on the toolbar: its text is cut at the end, with an ellipsis, to
// the room the toolbar's other items leave, instead of the item going behind the toolbar's
// extension button; the whole caption is then its tool tip. Follows resizes and new captions.
void KeepOnToolbar(QToolBar& toolbar, MenuItem& item);
