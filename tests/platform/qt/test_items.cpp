/*
 * Exercises menu items, submenus, labels and edit items through both ways an item can be run: by
 * the user, with mouse clicks or trigger(), and by the program, with Click(). The two differ in
 * what happens to a handler's exception and to a disabled item. Tests on the toolbar share a
 * fixture that shows a real window and records messages; the others build their items locally and
 * open menus directly. For submenus the checks follow ownership and the Popup signal, which lets a
 * handler refill a menu before it is seen.
 */
#include "platform/qt/items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace {

using Kind = RecordingMessages::Kind;

// A plain one-colour icon, so that comparing a single pixel tells which image of a list an item
// shows.
QIcon ColourIcon(Qt::GlobalColor colour)
{
    QPixmap pm(16, 16);
    pm.fill(colour);
    return QIcon(pm);
}

// A toolbar on screen, so items are clicked the way a user clicks them.
class ItemsTest : public ::testing::Test {
protected:
    // Clicks are sent to a real button, so the test waits until the window is exposed and stops if
    // that does not happen.
    void SetUp() override
    {
        toolbar_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar_));
    }

    QToolButton* Put(MenuItem& item) { return AddToToolbar(toolbar_, item); }

    RecordingMessages messages_;
    // Declared after messages_, so it is destroyed first and the recorder outlives its use as the
    // message handler.
    ScopedMessageHandler guard_{messages_};
    QToolBar toolbar_;
};

TEST_F(ItemsTest, CheckItemToggledByTheUserBeforeItsHandlerAndNeverByTheProgram)
{
    MenuItem filter("FilterItem", QStringLiteral("Фильтр"));
    filter.SetAutoCheck(true);
    std::vector<bool> seen;
    // The handler notes the state it finds when it runs, which shows whether the toggle came
    // before or after it.
    QObject::connect(&filter, &MenuItem::Clicked, [&](MenuItem* sender) { seen.push_back(sender->Checked()); });
    QToolButton* button = Put(filter);
    ASSERT_NE(button, nullptr);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(filter.Checked());

    filter.SetChecked(false);  // as Open and Save uncheck it
    EXPECT_FALSE(filter.Checked());
    EXPECT_EQ(seen.size(), 1u);

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // SetChecked(false) added no entry. From unchecked, the two clicks then gave true and false,
    // after the true of the first click.
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
}

// Qt toggles a checkable action on each click. An item without auto-check must keep its mark
// instead, while its handler still runs once.
TEST_F(ItemsTest, ACheckedItemThatDoesNotCheckItselfKeepsItsMarkWhenClicked)
{
    MenuItem item("Lang", "English.lng");
    item.SetChecked(true);
    int clicks = 0;
    QObject::connect(&item, &MenuItem::Clicked, [&] { ++clicks; });
    QTest::mouseClick(Put(item), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(item.Checked());
    item.SetChecked(false);
    EXPECT_FALSE(item.Checked());
    // Without a mark the item is an ordinary action again, so a later click has nothing to toggle.
    EXPECT_FALSE(item.isCheckable());
}

// Both handlers are on the same signal and Qt calls them in the order they were connected, so the
// throwing one comes first and the second shows whether the click went on.
TEST_F(ItemsTest, AHandlersExceptionOnAUserClickIsShownAndGoesNoFurther)
{
    MenuItem item("SaveItem", QStringLiteral("Сохранить"));
    int after = 0;
    QObject::connect(&item, &MenuItem::Clicked, [] { throw std::runtime_error("Cannot create file /ro/x.fdu"); });
    QObject::connect(&item, &MenuItem::Clicked, [&] { ++after; });
    QTest::mouseClick(Put(item), Qt::LeftButton);
    // The shown message is the exception's text with a full stop added.
    EXPECT_EQ(messages_.Texts(Kind::Error), std::vector<std::string>{"Cannot create file /ro/x.fdu."});
    EXPECT_EQ(after, 0);  // the rest of the click is skipped
    // The program's own Click hands the exception to its caller, as a call of the handler would.
    EXPECT_THROW(item.Click(), std::runtime_error);
    // Still the one message from the mouse click: Click() let the exception out and showed
    // nothing.
    EXPECT_EQ(messages_.Texts(Kind::Error).size(), 1u);
}

TEST_F(ItemsTest, ProgramClickTogglesAnAutoCheckItemAndRunsEvenWhenDisabled)
{
    MenuItem item("SaveItem", QStringLiteral("Сохранить"));
    item.SetAutoCheck(true);
    item.setEnabled(false);
    QSignalSpy spy(&item, &MenuItem::Clicked);
    // Click() runs the item although it is disabled, unlike trigger(), which does nothing on a
    // disabled action.
    item.Click();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the item itself, so one handler can serve many items and tell them apart.
    EXPECT_EQ(spy.at(0).at(0).value<MenuItem*>(), &item);
    EXPECT_TRUE(item.Checked());
}

TEST_F(ItemsTest, CaptionHintIconAndBoldAreShownAsGiven)
{
    // Declared before the item that is given its address, so the list outlives it.
    ImageList images({ColourIcon(Qt::red), ColourIcon(Qt::green)});
    MenuItem saveAs("SaveAsItem", QStringLiteral("Сохранить как..."));
    saveAs.SetHint("Save As...");
    saveAs.SetImages(&images);
    saveAs.SetImageIndex(1);
    QToolButton* button = Put(saveAs);
    EXPECT_EQ(button->text(), QStringLiteral("Сохранить как..."));  // Qt would drop the "..." of the text
    EXPECT_EQ(button->toolTip(), "Save As...");
    EXPECT_TRUE(saveAs.statusTip().isEmpty());  // a hint is no status-bar text
    // Index 1 is the second image, the green one. The centre pixel is compared with that of a
    // freshly made green icon.
    EXPECT_EQ(saveAs.icon().pixmap(16, 16).toImage().pixel(8, 8), ColourIcon(Qt::green).pixmap(16, 16).toImage().pixel(8, 8));
    saveAs.SetImageIndex(7);  // outside the list: no icon
    EXPECT_TRUE(saveAs.icon().isNull());

    MenuItem sat("TBXItem22", "");
    // Bold is set before the item has a button and the caption after it, so the button must take
    // over existing state and also follow later changes.
    sat.SetBold(true);
    QToolButton* satButton = Put(sat);
    sat.SetCaption("Astra 19.2E & co");
    EXPECT_TRUE(satButton->font().bold());
    // The button's text doubles the ampersand because Qt would read a single one as the mark of a
    // shortcut letter.
    EXPECT_EQ(satButton->text(), "Astra 19.2E && co");
    sat.SetBold(false);
    EXPECT_FALSE(satButton->font().bold());

    MenuItem lang("", "English.lng");
    // A default item is shown bold without a call of SetBold.
    lang.SetDefault(true);
    EXPECT_TRUE(lang.font().bold());
    EXPECT_TRUE(lang.IsDefault());
}

TEST(SubmenuItemTest, ItemsMadeAtRunTimeKeepRawCaptionsHelpContextsAndTheirHolder)
{
    SubmenuItem groups("TBXSubmenuItem2", QStringLiteral("Добавить в группу фаворитов"));
    std::vector<int> clickedCodes;
    std::vector<QString> clickedCaptions;
    // One handler for both entries: it tells them apart by the help context and the raw caption of
    // the sender.
    auto onClick = [&](MenuItem* sender) {
        clickedCodes.push_back(sender->HelpContext());
        clickedCaptions.push_back(sender->Caption());
    };
    MenuItem* news = groups.AddItem("News & Sport", 7, onClick);
    MenuItem* kids = groups.AddItem("Kids", 3, onClick);
    kids->setEnabled(false);

    ASSERT_EQ(groups.Count(), 2);
    EXPECT_EQ(groups.Menu()->actions().size(), 2);
    EXPECT_EQ(news->text(), "News && Sport");  // shown as written, not as a mnemonic
    EXPECT_EQ(news->Caption(), "News & Sport");
    EXPECT_EQ(news->ParentSubmenu(), &groups);
    // Being the QObject parent, the submenu also destroys the items it made.
    EXPECT_EQ(news->parent(), &groups);

    news->trigger();
    kids->trigger();  // disabled: a user cannot click it
    // Only code 7 is there: the trigger of the disabled entry with code 3 never reached the
    // handler.
    EXPECT_EQ(clickedCodes, std::vector<int>{7});
    EXPECT_EQ(clickedCaptions, std::vector<QString>{"News & Sport"});
}

TEST(SubmenuItemTest, NestedSubmenusTellTheirItemsWhichEntryHoldsThem)
{
    SubmenuItem cs("TBXSubmenuItem4", "CS");
    SubmenuItem* entry = cs.AddSubmenu("0500FF00", 4);
    QString provider, holder;
    int code = -1;
    // The handler finds its way up from the clicked item: the sender gives "0", and its holder
    // gives the caption "0500FF00" and the code 4.
    MenuItem* zero = entry->AddItem("0", 0, [&](MenuItem* sender) {
        provider = sender->Caption();
        holder = sender->ParentSubmenu()->Caption();
        code = sender->ParentSubmenu()->HelpContext();
    });
    zero->trigger();
    EXPECT_EQ(provider, "0");
    EXPECT_EQ(holder, "0500FF00");
    EXPECT_EQ(code, 4);
    // The nested submenu is itself the action shown in the outer menu.
    EXPECT_EQ(cs.Menu()->actions().value(0), entry);
}

// The entries' menus are made when their holder's menu shows: the user sees the same menu, arrows
// and nested items included, as one built of plain menus, and a handler that refills the holder
// while it shows gets its new entries' menus too.
TEST(SubmenuItemTest, EntriesMenusAreThereWhenTheirHolderShowsAndLookAsPlainMenus)
{
    // The third caption contains an ampersand, so the comparison of images also covers its
    // escaping.
    const std::vector<std::pair<QString, std::vector<QString>>> entries = {
        {"0500FF00", {"0", "000000", "000001"}}, {"0B00", {"0"}}, {"1801 & co", {"0", "FFFFFF"}}};
    SubmenuItem cs("TBXSubmenuItem4", "CS");
    bool refill = false;
    // Does nothing in the first round, where the entries made beforehand are shown. In the second
    // it rebuilds them while the menu is about to show.
    QObject::connect(&cs, &SubmenuItem::Popup, [&] {
        if (!refill) return;
        cs.Clear();
        for (const auto& [caption, items] : entries) {
            SubmenuItem* entry = cs.AddSubmenu(caption);
            for (const QString& i : items) entry->AddItem(i);
        }
    });
    for (const auto& [caption, items] : entries) {
        SubmenuItem* entry = cs.AddSubmenu(caption);
        for (const QString& i : items) entry->AddItem(i);
    }
    // The reference: the same entries built with plain QMenu calls, shown once and kept as an
    // image.
    QMenu plain;
    for (const auto& [caption, items] : entries) {
        QMenu* sub = plain.addMenu(EscapeMnemonic(caption));
        for (const QString& i : items) sub->addAction(i);
    }
    plain.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    const QImage expected = plain.grab().toImage();
    plain.close();

    for (bool refilled : {false, true}) {
        SCOPED_TRACE(refilled);
        refill = refilled;
        cs.Menu()->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(cs.Menu()));
        ASSERT_EQ(cs.Count(), static_cast<int>(entries.size()));
        for (int e = 0; e < cs.Count(); ++e) {
            // The cast gives null for an entry that is not a submenu, and the assertion stops the
            // test before it is used.
            auto* entry = qobject_cast<SubmenuItem*>(cs.Item(e));
            ASSERT_NE(entry, nullptr);
            ASSERT_NE(entry->menu(), nullptr) << "no arrow and nothing to open";
            EXPECT_EQ(entry->menu(), entry->Menu());
            const QList<QAction*> shown = entry->menu()->actions();
            ASSERT_EQ(shown.size(), entry->Count());
            for (int i = 0; i < entry->Count(); ++i) EXPECT_EQ(shown[i], entry->Item(i));
        }
        // Comparing whole images catches what the lists of actions cannot, such as a missing arrow
        // or a different caption.
        EXPECT_EQ(cs.Menu()->grab().toImage(), expected);
        cs.Menu()->close();
    }
}

TEST(SubmenuItemTest, ClearDestroysTheItemsItOwnsAndOnlyDetachesOthers)
{
    SubmenuItem view("TBXSubmenuItem1", QStringLiteral("Вид"));
    MenuItem own("TBXItem3", QStringLiteral("По умолчанию"));
    // A QPointer turns null when its object is destroyed, so it can be asked after Clear() without
    // touching freed memory.
    QPointer<MenuItem> made = view.AddItem("x");
    QPointer<SubmenuItem> sub = view.AddSubmenu("y");
    QPointer<MenuItem> inner = sub->AddItem("z");
    view.AddSeparator();
    // This item lives on the stack and is only lent to the menu. Deleting it in Clear() would be
    // an error, so the menu may only detach it.
    view.AddExisting(&own);
    EXPECT_EQ(own.ParentSubmenu(), &view);
    // Four actions: x, y, the separator and the lent item. The item z belongs to the submenu y and
    // is not counted here.
    EXPECT_EQ(view.Menu()->actions().size(), 4);

    view.Clear();
    EXPECT_EQ(view.Count(), 0);
    EXPECT_TRUE(view.Menu()->actions().isEmpty());
    EXPECT_TRUE(made.isNull());
    EXPECT_TRUE(sub.isNull());
    // z goes with the submenu that holds it, without being cleared itself.
    EXPECT_TRUE(inner.isNull());
    EXPECT_EQ(own.ParentSubmenu(), nullptr);
    EXPECT_EQ(own.Caption(), QStringLiteral("По умолчанию"));  // not destroyed
}

TEST(SubmenuItemTest, AnItemThatClearsItsOwnMenuIsDestroyedAfterItsHandler)
{
    SubmenuItem menu("M", "M");
    QString captionInHandler;
    // Clear() removes the very item whose signal is being sent. It leaves the menu at once but
    // must stay alive until the handler returns, since sender is still used.
    QPointer<MenuItem> item = menu.AddItem("E:/", 0, [&](MenuItem* sender) {
        menu.Clear();
        captionInHandler = sender->Caption();  // still alive here
    });
    item->trigger();
    EXPECT_EQ(captionInHandler, "E:/");
    EXPECT_EQ(menu.Count(), 0);
    // No event loop runs in the test, so the pending deletion has to be delivered by hand before
    // the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(item.isNull());
}

TEST(SubmenuItemTest, PopupComesBeforeTheMenuShowsAndRefillsIt)
{
    SubmenuItem drives("TBXSubmenuItem3", QStringLiteral("Записать на флешку"));
    // An old entry that must be gone when the menu is up.
    drives.AddItem("/stale/");
    std::vector<std::string> roots = {"/media/a/", "/media/b & c/"};
    int popups = 0;
    QObject::connect(&drives, &SubmenuItem::Popup, [&](SubmenuItem* sender, bool fromLink) {
        EXPECT_EQ(sender, &drives);
        EXPECT_FALSE(fromLink);
        ++popups;
        sender->Clear();
        for (const std::string& r : roots) sender->AddItem(QString::fromStdString(r));
    });
    // popup() reports that the menu is about to show before it returns, so the counter and the new
    // entries can be checked without waiting for events.
    drives.Menu()->popup(QPoint(10, 10));
    EXPECT_EQ(popups, 1);
    ASSERT_EQ(drives.Count(), 2);
    EXPECT_EQ(drives.Item(1)->Caption(), "/media/b & c/");
    EXPECT_EQ(drives.Menu()->actions().size(), 2);
    drives.Menu()->close();
}

// Needs its own recorder and guard, as it does not use the toolbar fixture. The exception must be
// shown as a message and not pass through popup() to the caller.
TEST(SubmenuItemTest, APopupHandlersExceptionIsShown)
{
    RecordingMessages messages;
    ScopedMessageHandler guard(messages);
    SubmenuItem lang("LanguageSubmenuItem", "Language");
    QObject::connect(&lang, &SubmenuItem::Popup, [] { throw std::runtime_error("bad"); });
    lang.Menu()->popup(QPoint(0, 0));
    lang.Menu()->close();
    EXPECT_EQ(messages.Texts(Kind::Error), std::vector<std::string>{"bad."});
}

// Unlike a button, the label keeps a single ampersand as it is, and blanks at either end are not
// trimmed.
TEST(LabelItemTest, CaptionIsShownExactlyWithItsBlanks)
{
    LabelItem label("TBXLabelItem10", QStringLiteral(" Позиция"));
    EXPECT_EQ(label.Label()->text(), QStringLiteral(" Позиция"));
    label.SetCaption("Sound & Mode ");
    EXPECT_EQ(label.Caption(), "Sound & Mode ");
    EXPECT_EQ(label.Label()->text(), "Sound & Mode ");
    label.SetBold(true);
    EXPECT_TRUE(label.Label()->font().bold());

    EditItem curlng("Curlng", "English.lng");
    EXPECT_EQ(curlng.objectName(), "Curlng");
    curlng.SetText("Russian.lng");
    EXPECT_EQ(curlng.Text(), "Russian.lng");
}

}  // namespace
