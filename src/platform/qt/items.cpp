/*
 * Builds menu and toolbar entries on QAction, with submenus that can put off creating their QMenu.
 * A user click goes from QAction::triggered through UserTriggered to Clicked, with exceptions
 * caught on the way, while Click emits Clicked directly. A submenu keeps its entries in its own
 * list and mirrors them into the menu once that exists; opening the menu emits Popup first, so
 * handlers can refill the list. The toolbar helpers keep a button in step with its item through
 * QAction::changed.
 */
#include "items.h"

#include <QEvent>
#include <QFont>
#include <QLayout>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "qt_messages.h"

QIcon ImageList::Icon(int index) const
{
    if (index < 0 || index >= Count()) return {};
    return icons_[static_cast<size_t>(index)];
}

QString EscapeMnemonic(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

MenuItem::MenuItem(QObject* owner) : QAction(owner)
{
    connect(this, &QAction::triggered, this, &MenuItem::UserTriggered);
}

MenuItem::MenuItem(const QString& name, const QString& caption, QObject* owner) : MenuItem(owner)
{
    setObjectName(name);
    SetCaption(caption);
}

MenuItem::~MenuItem() = default;

void MenuItem::SetCaption(const QString& caption)
{
    // Stored before the texts are set: each change of text emits changed, and the toolbar fitter
    // then reads Caption().
    caption_ = caption;
    const QString shown = EscapeMnemonic(caption);
    setText(shown);
    // Set explicitly: the icon text Qt derives from the text drops a trailing "...".
    setIconText(shown);
}

void MenuItem::SetHint(const QString& hint)
{
    hint_ = hint;
    // A tool tip only: a status tip would replace the status bar's panels while the mouse is over it.
    setToolTip(hint);
}

void MenuItem::SetImages(const ImageList* images)
{
    images_ = images;
    // Looks the remembered index up again in the new list, so list and index can be set in either
    // order.
    SetImageIndex(imageIndex_);
}

void MenuItem::SetImageIndex(int index)
{
    imageIndex_ = index;
    setIcon(images_ ? images_->Icon(index) : QIcon());
}

void MenuItem::UpdateCheckable()
{
    // Qt shows a check mark only on a checkable action; a checked item that is not auto-check stays
    // checkable and gets its mark back after a click (UserTriggered).
    setCheckable(autoCheck_ || isChecked());
}

void MenuItem::SetAutoCheck(bool on)
{
    autoCheck_ = on;
    UpdateCheckable();
}

void MenuItem::SetChecked(bool on)
{
    // The check mark needs a checkable action, so this comes first; UpdateCheckable then withdraws
    // it from an unchecked item that is not auto-check.
    if (on) setCheckable(true);
    setChecked(on);
    UpdateCheckable();
}

void MenuItem::UpdateFont()
{
    QFont f = font();
    // Two independent reasons for bold: clearing one leaves the item bold while the other is set.
    f.setBold(default_ || bold_);
    setFont(f);
}

void MenuItem::SetDefault(bool on)
{
    default_ = on;
    UpdateFont();
}

void MenuItem::SetBold(bool on)
{
    bold_ = on;
    UpdateFont();
}

void MenuItem::EmitClicked()
{
    // Counts nested clicks: a handler that calls Click() on its own item raises this to 2, and
    // only the outermost return brings it to 0. Done lowers it in its destructor, so a throwing
    // handler is counted out too.
    ++clicking_;
    struct Done {
        MenuItem* item;
        ~Done()
        {
            // deleteLater rather than delete, because QAction's own triggered emission may still
            // be running on this object further up the stack.
            if (--item->clicking_ == 0 && item->deleteAfterClick_) item->deleteLater();
        }
    } done{this};
    emit Clicked(this);
}

void MenuItem::UserTriggered(bool checked)
{
    // Qt has toggled a checkable action already; an item that does not check itself keeps its mark.
    if (isCheckable() && !autoCheck_) {
        // A checked item arrives here with checked == false and is set back to true. setChecked
        // does not emit triggered, so this does not come round again.
        setChecked(!checked);
        UpdateCheckable();
    }
    RunGuarded([this] { EmitClicked(); });
}

void MenuItem::Click()
{
    if (autoCheck_) SetChecked(!isChecked());
    EmitClicked();
}

SubmenuItem::SubmenuItem(QObject* owner) : MenuItem(owner) { Init(); }

SubmenuItem::SubmenuItem(const QString& name, const QString& caption, QObject* owner) : MenuItem(name, caption, owner)
{
    Init();
}

// Skips Init, leaving menu_ null; entries added meanwhile wait in items_.
SubmenuItem::SubmenuItem(const QString& caption, QObject* owner, Deferred) : MenuItem(QString(), caption, owner) {}

QMenu* SubmenuItem::Menu() const
{
    if (!menu_) Init();
    return menu_.get();
}

void SubmenuItem::Init() const
{
    // Menu() is const but may have to create the menu, and attaching it with setMenu needs a
    // non-const action.
    auto* self = const_cast<SubmenuItem*>(this);
    menu_ = std::make_unique<QMenu>();
    // The name is taken once, here; a later change of the item's object name does not reach the
    // menu.
    menu_->setObjectName(objectName().isEmpty() ? QString() : objectName() + QStringLiteral("_Menu"));
    for (MenuItem* item : items_) menu_->addAction(item);
    self->setMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, self, [self] {
        // If a Popup handler throws, the exception is shown and MakeEntriesMenus is skipped for
        // this opening.
        RunGuarded([self] {
            self->DoPopup();
            // The entries' submenus are drawn with their arrows and open on hover from here on.
            self->MakeEntriesMenus();
        });
    });
}

void SubmenuItem::MakeEntriesMenus() const
{
    // Menu() is called only for its side effect, and one level deep: the entries' own submenus
    // follow when their holder is about to show.
    for (MenuItem* item : items_)
        if (auto* sub = qobject_cast<SubmenuItem*>(item)) sub->Menu();
}

SubmenuItem::~SubmenuItem()
{
    // Runs while menu_ still exists, since Clear takes the entries out of it; the action then lets
    // go of the menu before the unique_ptr destroys it.
    Clear();
    if (menu_) setMenu(static_cast<QMenu*>(nullptr));
}

void SubmenuItem::Adopt(MenuItem* item)
{
    item->parentSubmenu_ = this;
    items_.push_back(item);
    if (menu_) menu_->addAction(item);
}

MenuItem* SubmenuItem::AddItem(const QString& caption, int helpContext, std::function<void(MenuItem*)> onClick)
{
    // Having this submenu as parent is what marks the item as owned; Clear tests exactly that.
    auto* item = new MenuItem(QString(), caption, this);
    item->SetHelpContext(helpContext);
    // The icon list is copied from the submenu now; a later SetImages on the submenu does not
    // reach existing entries.
    item->SetImages(Images());
    if (onClick) connect(item, &MenuItem::Clicked, this, [onClick = std::move(onClick)](MenuItem* sender) { onClick(sender); });
    Adopt(item);
    return item;
}

SubmenuItem* SubmenuItem::AddSubmenu(const QString& caption, int helpContext)
{
    auto* sub = new SubmenuItem(caption, this, Deferred{});
    sub->SetHelpContext(helpContext);
    sub->SetImages(Images());
    Adopt(sub);
    // A menu already showing draws the new entry at once, so it gets its menu at once.
    if (menu_ && menu_->isVisible()) sub->Menu();
    return sub;
}

void SubmenuItem::AddExisting(MenuItem* item) { Adopt(item); }

// Separators live only in the QMenu, not in items_, so a deferred submenu has to create its menu
// here to keep their place among the entries.
void SubmenuItem::AddSeparator() { Menu()->addSeparator(); }

void SubmenuItem::Clear()
{
    std::vector<MenuItem*> items;
    // The list is emptied before anything is deleted, so Items() and Count() do not expose entries
    // being destroyed.
    items.swap(items_);
    if (menu_)
        for (QAction* a : menu_->actions())
            if (a->isSeparator()) delete a;  // separators are the menu's own actions
    for (MenuItem* item : items) {
        if (menu_) menu_->removeAction(item);
        // Owned elsewhere: the item only loses its link to this submenu and lives on.
        if (item->parent() != this) {
            item->parentSubmenu_ = nullptr;
            continue;
        }
        if (item->clicking_ > 0)
            item->deleteAfterClick_ = true;  // its handler cleared the menu; destroyed once it returns
        else
            delete item;
    }
}

void SubmenuItem::DoPopup() { emit Popup(this, false); }

LabelItem::LabelItem(const QString& name, const QString& caption, QObject* owner)
    : QWidgetAction(owner), label_(new QLabel)
{
    setObjectName(name);
    label_->setObjectName(name + QStringLiteral("_Label"));
    label_->setTextFormat(Qt::PlainText);
    setDefaultWidget(label_);
    SetCaption(caption);
}

void LabelItem::SetCaption(const QString& caption)
{
    caption_ = caption;
    label_->setText(caption);
    // The label gets the caption as it is, while the action's text would take a single "&" for a
    // mnemonic.
    setText(EscapeMnemonic(caption));
}

void LabelItem::SetBold(bool on)
{
    bold_ = on;
    QFont f = label_->font();
    f.setBold(on);
    label_->setFont(f);
}

EditItem::EditItem(const QString& name, const QString& text, QObject* owner) : QObject(owner), text_(text)
{
    setObjectName(name);
}

QToolButton* AddToToolbar(QToolBar& toolbar, MenuItem& item, Qt::ToolButtonStyle style)
{
    toolbar.addAction(&item);
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(&item));
    if (!button) return nullptr;
    if (!item.objectName().isEmpty()) button->setObjectName(item.objectName() + QStringLiteral("_Button"));
    button->setToolButtonStyle(style);
    // A press opens the menu at once, with no separate arrow to aim at.
    if (qobject_cast<SubmenuItem*>(&item)) button->setPopupMode(QToolButton::InstantPopup);
    button->setFont(item.font());
    // The button is the connection's context, so the connection ends with it and the lambda cannot
    // run on a destroyed button.
    QObject::connect(&item, &QAction::changed, button, [button, &item] { button->setFont(item.font()); });
    return button;
}

void AddBlankSeparator(QToolBar& toolbar, int width)
{
    auto* gap = new QWidget(&toolbar);
    gap->setFixedWidth(width);
    // Mouse events over the gap go to the toolbar beneath, as if the gap were bare toolbar.
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    toolbar.addWidget(gap);
}

namespace {

// Refits the item's text whenever the toolbar is resized or shown, or the item changes. Only the
// icon text is cut; Caption() stays whole and is the source of each new fit.
class ToolbarItemFitter : public QObject {
public:
    ToolbarItemFitter(QToolBar& toolbar, MenuItem& item) : QObject(&toolbar), toolbar_(toolbar), item_(item)
    {
        toolbar.installEventFilter(this);
        connect(&item, &QAction::changed, this, [this] { Fit(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &toolbar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) Fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void Fit()
    {
        // setIconText below emits changed, which calls Fit again; the flag stops that recursion.
        if (fitting_) return;
        fitting_ = true;
        auto* button = qobject_cast<QToolButton*>(toolbar_.widgetForAction(&item_));
        if (button) {
            // The room: the toolbar's width less its other items, the spacing and the item's icon.
            const int spacing = toolbar_.layout() ? toolbar_.layout()->spacing() : 0;
            int others = 0;
            for (QAction* a : toolbar_.actions()) {
                if (a == &item_ || !a->isVisible()) continue;
                if (const QWidget* w = toolbar_.widgetForAction(a))
                    others += w->sizeHint().expandedTo(w->minimumSize()).width() + spacing;
            }
            const QStyle* st = toolbar_.style();
            const int frame = 2 * (st->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, &toolbar_) +
                                   st->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, &toolbar_)) +
                              (toolbar_.isMovable() ? st->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, &toolbar_) : 0);
            // What the button needs besides its text: with a size hint of 120 and a text 80 wide,
            // 40. Measuring with the text now shown works even when that is already cut.
            const int chrome = button->sizeHint().width() - button->fontMetrics().horizontalAdvance(button->text());
            // For example, a width of 400 with frame 10, others 250, chrome 40 and spacing 4
            // leaves 94 pixels for the text. A negative room is raised to 0 when eliding.
            const int room = toolbar_.width() - frame - others - chrome - spacing - 2;
            const QString caption = item_.Caption();
            // Cut from the full caption, not from the text now shown, so the text grows back when
            // the toolbar widens.
            const QString shown = button->fontMetrics().elidedText(caption, Qt::ElideRight, std::max(0, room));
            item_.setIconText(EscapeMnemonic(shown));
            // Comes after setIconText, because a changed action makes the button take over the
            // action's tool tip again.
            button->setToolTip(shown == caption ? item_.toolTip() : caption);
        }
        fitting_ = false;
    }

    QToolBar& toolbar_;
    MenuItem& item_;
    bool fitting_ = false;
};

}  // namespace

// The toolbar owns the fitter as its child. The fitter holds a plain reference to the item, so the
// item must outlive the toolbar; the first fit comes with the next resize, show or item change.
void KeepOnToolbar(QToolBar& toolbar, MenuItem& item) { new ToolbarItemFitter(toolbar, item); }
