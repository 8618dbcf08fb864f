/*
 * Checks a number box with two arrow buttons, which keeps two things apart: the text it shows and
 * its own value, the number that Enter or Tab puts back. Typing raises OnChange, steps raise
 * OnStep, and text set by the program raises neither. The fixture records both events as strings,
 * and the tests compare their exact order. Focus matters as well: text that an OnChange handler
 * sets during editing waits until the focus leaves, so tests move the focus away before they
 * prepare the box.
 */
#include "platform/qt/spin_edit_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/value.h"

namespace {

using Kind = RecordingMessages::Kind;

// Records the item's events in order: "change:<text>" and "step:<step>:<old>:<new>". The item sits in
// a window beside another edit, which holds the focus unless a test gives it to the item.
class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&window_);
        layout->addWidget(&elsewhere_);
        layout->addWidget(&spin_);
        spin_.OnChange = [this](SpinEditItem* sender, const QString& text) {
            EXPECT_EQ(sender, &spin_);
            events_.push_back("change:" + text.toStdString());
        };
        // The new value comes by reference, so a handler can replace it. This one only records it:
        // a step up from 5 gives "step:1:5:6".
        spin_.OnStep = [this](SpinEditItem* sender, int step, double oldValue, double& newValue) {
            EXPECT_EQ(sender, &spin_);
            events_.push_back("step:" + std::to_string(step) + ":" + IntToStr(static_cast<int64_t>(oldValue)) + ":" +
                              IntToStr(static_cast<int64_t>(newValue)));
        };
        window_.show();
        window_.activateWindow();
        // A widget gets the keyboard focus only in an active window, so this has to succeed before
        // setFocus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        elsewhere_.setFocus();
    }

    QLineEdit* Edit() { return spin_.Editor(); }
    void Key(Qt::Key key) { QTest::keyClick(Edit(), key); }
    // Hands over the events and leaves the list empty, so each check sees only what came since the
    // last one.
    std::vector<std::string> Take() { return std::exchange(events_, {}); }

    RecordingMessages messages_;
    ScopedMessageHandler guard_{messages_};
    // Must be declared before the widgets that have it as parent. Members are destroyed in reverse
    // order, so the children go first and detach themselves; otherwise the window would try to
    // delete members that were not made with new.
    QWidget window_;
    QLineEdit elsewhere_{&window_};
    SpinEditItem spin_{"TBXSpinEditItem1", &window_};
    std::vector<std::string> events_;
};

TEST_F(SpinEditTest, EveryKeystrokeRaisesOnChangeWithTheTextSoFar)
{
    spin_.SetText("");
    QTest::keyClicks(Edit(), "123");
    EXPECT_EQ(Take(), (std::vector<std::string>{"change:1", "change:12", "change:123"}));
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Backspace);
    // Removing the last character still raises the event, with an empty text, so handlers must
    // cope with one.
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Take(), (std::vector<std::string>{"change:12", "change:1", "change:"}));

    QApplication::clipboard()->setText("75");
    Edit()->paste();  // through the edit box, as Ctrl+V does
    EXPECT_EQ(Take(), std::vector<std::string>{"change:75"});
    EXPECT_EQ(spin_.Value(), 75);
}

TEST_F(SpinEditTest, TextSetByTheProgramRaisesNothingAndBecomesTheOwnValue)
{
    spin_.SetRange(1, 3000);
    spin_.SetText("45");
    spin_.SetValue(46);
    spin_.SetText("47");
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(spin_.Text(), "47");
    EXPECT_EQ(spin_.Value(), 47);
    Key(Qt::Key_Return);  // the own value is what the box shows: nothing changes
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(spin_.Text(), "47");
}

TEST_F(SpinEditTest, UpAndDownKeysStepThenPutTheNewValueSoOnChangeFollows)
{
    spin_.SetText("5");
    Key(Qt::Key_Up);
    // The handler hears of the step before the text changes, since it may still alter the number.
    EXPECT_EQ(Take(), (std::vector<std::string>{"step:1:5:6", "change:6"}));
    EXPECT_EQ(spin_.Text(), "6");
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(Take(), (std::vector<std::string>{"step:-1:6:5", "change:5", "step:-1:5:4", "change:4"}));
    EXPECT_EQ(spin_.Value(), 4);
}

TEST_F(SpinEditTest, AStepHandlerMayChangeTheNewValue)
{
    // Replaces the recording handler, so only the change is listed. The step alone would have
    // given 6.
    spin_.OnStep = [](SpinEditItem*, int, double, double& newValue) { newValue = 10; };
    spin_.SetText("5");
    Key(Qt::Key_Up);
    EXPECT_EQ(Take(), std::vector<std::string>{"change:10"});
}

TEST_F(SpinEditTest, KeyStepsShowTheValueInTheRangeButHandlersSeeItRaw)
{
    spin_.SetRange(1, 3000);
    spin_.SetText("1");
    Key(Qt::Key_Down);
    // The handler gets the raw 0, and the range 1 to 3000 then turns it into 1. The box already
    // showed 1, yet OnChange is raised for the put.
    EXPECT_EQ(Take(), (std::vector<std::string>{"step:-1:1:0", "change:1"}));
    EXPECT_EQ(spin_.Text(), "1");
}

TEST_F(SpinEditTest, SpinButtonsStepAndLeaveTheTextToTheHandler)
{
    spin_.SetText("5");
    QTest::mouseClick(spin_.UpButton(), Qt::LeftButton);
    // Unlike the keys, a button raises only OnStep and does not write the number. The box shows 5
    // while its own value is 6.
    EXPECT_EQ(Take(), std::vector<std::string>{"step:1:5:6"});
    EXPECT_EQ(spin_.Text(), "5");
    EXPECT_EQ(spin_.Value(), 6);  // stepped to
    QTest::mouseClick(spin_.DownButton(), Qt::LeftButton);
    // The step starts from the shown 5 and not from the own value 6, so it arrives at 4.
    EXPECT_EQ(Take(), std::vector<std::string>{"step:-1:5:4"});  // the shown number steps
    // Enter puts the number stepped to back.
    Key(Qt::Key_Enter);
    EXPECT_EQ(Take(), std::vector<std::string>{"change:4"});

    // A handler that shows the row it moved to (as the after-scroll rules do) decides the own value.
    spin_.OnStep = [](SpinEditItem* sender, int, double, double&) { sender->SetText("9"); };
    QTest::mouseClick(spin_.UpButton(), Qt::LeftButton);
    EXPECT_EQ(spin_.Text(), "9");
    EXPECT_EQ(spin_.Value(), 9);
    EXPECT_TRUE(Take().empty());
}

TEST_F(SpinEditTest, EnterOrTabPutsTheOwnValueBackInTheRangeAndOnChangeFollowsAChange)
{
    spin_.SetRange(1, 3000);
    // One round of typing and leaving: what is typed, the key that ends it, the text expected
    // afterwards and whether that raises OnChange. With the range 1 to 3000, 0 and -7 become 1,
    // 3500 becomes 3000, and 12 stays without an event.
    struct Case {
        std::string typed;
        Qt::Key key;
        std::string shown;
        bool changes;
    };
    const Case cases[] = {
        {"0", Qt::Key_Return, "1", true},    {"3500", Qt::Key_Return, "3000", true}, {"3500", Qt::Key_Tab, "3000", true},
        {"0", Qt::Key_Enter, "1", true},     {"12", Qt::Key_Return, "12", false},    {"-7", Qt::Key_Tab, "1", true},
        {"0x10", Qt::Key_Return, "16", true},  // the platform's conversion reads hexadecimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The focus goes away first, so that clearing the text takes effect at once and does not
        // wait for the end of editing.
        elsewhere_.setFocus();
        spin_.SetText("");
        Edit()->setFocus();
        QTest::keyClicks(Edit(), QString::fromStdString(c.typed));
        // Drops the events of the typing itself, leaving only what the key causes.
        Take();
        Key(c.key);
        EXPECT_EQ(spin_.Text().toStdString(), c.shown);
        EXPECT_EQ(Take(), c.changes ? std::vector<std::string>{"change:" + c.shown} : std::vector<std::string>{});
    }
}

TEST_F(SpinEditTest, TextThatIsNoNumberKeepsTheLastNumberAsTheOwnValue)
{
    spin_.SetText("");
    QTest::keyClicks(Edit(), "12a");
    // The own value followed the typing through 1 and 12. The letter makes the text no number, so
    // 12 stays, and Enter writes it over "12a".
    EXPECT_EQ(spin_.Value(), 12);
    Take();
    Key(Qt::Key_Return);
    EXPECT_EQ(spin_.Text(), "12");
    EXPECT_EQ(Take(), std::vector<std::string>{"change:12"});

    // Unbounded: any number comes back as it is.
    spin_.SetText("");
    QTest::keyClicks(Edit(), "-5");
    Take();
    Key(Qt::Key_Return);
    EXPECT_EQ(spin_.Text(), "-5");
    // Enter puts back the same text that is already shown, so no event follows.
    EXPECT_TRUE(Take().empty());
}

TEST_F(SpinEditTest, AHandlersExceptionIsShownAndTheTextStaysAsTyped)
{
    // Called only for its exception. The text "1" converts, while "1x" throws, so exactly one
    // message is expected.
    spin_.OnChange = [](SpinEditItem*, const QString& text) { StrToInt(text.toStdString()); };
    spin_.SetText("");
    QTest::keyClicks(Edit(), "1x");
    EXPECT_EQ(messages_.Texts(Kind::Error), std::vector<std::string>{"'1x' is not a valid integer value."});
    EXPECT_EQ(spin_.Text(), "1x");

    spin_.OnStep = [](SpinEditItem*, int, double, double&) { throw std::runtime_error("step failed"); };
    Key(Qt::Key_Up);
    // Looks at the last message only, because the one from typing is still recorded before it.
    EXPECT_EQ(messages_.Texts(Kind::Error).back(), "step failed.");
    EXPECT_EQ(spin_.Text(), "1x");  // the put after the step is skipped
}

TEST_F(SpinEditTest, WhileTheUserEditsATextSetByTheProgramWaitsUntilTheFocusLeaves)
{
    // A handler that mirrors a table's current row back into the item, as the after-scroll rules
    // do: whatever was typed, the row shows number 572.
    spin_.SetRange(1, 3000);
    spin_.OnChange = [this](SpinEditItem* sender, const QString& text) {
        events_.push_back("change:" + text.toStdString());
        sender->SetText("572");
    };
    // What is typed, an optional key to finish with, and the events expected. An empty key means
    // that typing simply stops.
    struct Case {
        const char* typed;
        std::optional<Qt::Key> key;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"12", std::nullopt, {"change:1", "change:12"}},
        {"0", Qt::Key_Return, {"change:0", "change:1"}},
        {"3500", Qt::Key_Enter, {"change:3", "change:35", "change:350", "change:3500", "change:3000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        elsewhere_.setFocus();
        spin_.SetText("");
        Edit()->setFocus();
        QTest::keyClicks(Edit(), c.typed);
        if (c.key) Key(*c.key);
        EXPECT_EQ(Take(), c.events);
        // "change:" is seven characters long, so the rest of the last event is the text that the
        // box should show: "change:3000" gives "3000".
        EXPECT_EQ(spin_.Text().toStdString(), c.events.back().substr(7)) << "the box keeps what was typed";
        // Once the focus leaves, the program's last text is shown and is the own value; no event.
        elsewhere_.setFocus();
        EXPECT_EQ(spin_.Text(), "572");
        EXPECT_EQ(spin_.Value(), 572);
        EXPECT_TRUE(Take().empty());
    }
    // Without anything waiting, leaving changes nothing.
    Edit()->setFocus();
    elsewhere_.setFocus();
    EXPECT_EQ(spin_.Text(), "572");
}

TEST_F(SpinEditTest, WhileTheUserEditsAStepHandlersTextIsShownAtOnceSoTheNextStepStartsFromIt)
{
    spin_.OnStep = [this](SpinEditItem* sender, int step, double oldValue, double& newValue) {
        events_.push_back("step:" + std::to_string(step) + ":" + IntToStr(static_cast<int64_t>(oldValue)) + ":" +
                          IntToStr(static_cast<int64_t>(newValue)));
        // Ten times the new value makes it visible where a step started: 5 steps to 6 and shows
        // 60, then 60 steps to 61 and shows 610.
        sender->SetText(QString::number(static_cast<int>(newValue) * 10));
    };
    spin_.SetText("5");
    Edit()->setFocus();
    ASSERT_TRUE(Edit()->hasFocus());
    QTest::mouseClick(spin_.UpButton(), Qt::LeftButton);
    // The edit box has the focus, yet the text is not held back as it would be from OnChange.
    // Otherwise the second click would start from 5 again.
    EXPECT_EQ(spin_.Text(), "60");
    QTest::mouseClick(spin_.UpButton(), Qt::LeftButton);
    EXPECT_EQ(Take(), (std::vector<std::string>{"step:1:5:6", "step:1:60:61"}));
    EXPECT_EQ(spin_.Text(), "610");
    EXPECT_EQ(spin_.Value(), 610);
    // A step from the typed number: the shown text, not a waiting one.
    spin_.OnChange = [](SpinEditItem* sender, const QString&) { sender->SetText("1"); };
    // Selected so that the typing replaces 610 and is not added to it.
    Edit()->selectAll();
    QTest::keyClicks(Edit(), "20");
    Take();
    // The step runs from 20 to 21, the handler sets 210, and the key then writes 21 over it. The
    // replaced OnChange records nothing, so only the step is listed.
    Key(Qt::Key_Up);
    EXPECT_EQ(Take(), (std::vector<std::string>{"step:1:20:21"}));
    EXPECT_EQ(spin_.Text(), "21") << "the key puts the new value, not the handler's 210";
}

TEST(SpinEditTwins, AHandlerCopyingTheTextIntoATwinRaisesNothingThereAndKeepsTheTyping)
{
    SpinEditItem tv("TBXSpinEditItem1"), radio("TBXSpinEditItem2");
    std::vector<std::string> events;
    // Both items share this handler, and it writes to both, including the one being typed in. If
    // SetText raised OnChange, the handler would call itself through the other item.
    auto change = [&](SpinEditItem* sender, const QString& text) {
        events.push_back(sender->objectName().toStdString() + ":" + text.toStdString());
        tv.SetText(text);
        radio.SetText(text);
    };
    tv.OnChange = change;
    radio.OnChange = change;
    tv.SetText("");
    tv.Editor()->setFocus();
    QTest::keyClicks(tv.Editor(), "123");
    EXPECT_EQ(events, (std::vector<std::string>{"TBXSpinEditItem1:1", "TBXSpinEditItem1:12", "TBXSpinEditItem1:123"}));
    EXPECT_EQ(radio.Text(), "123");
    EXPECT_EQ(radio.Value(), 123);

    // Typing in the middle goes on where the cursor is.
    tv.Editor()->setCursorPosition(1);
    QTest::keyClicks(tv.Editor(), "9");
    EXPECT_EQ(tv.Text(), "1923");
    EXPECT_EQ(tv.Editor()->cursorPosition(), 2);
}

TEST(SpinEditLook, OnAWideToolbarItKeepsItsNaturalSizeWithItsArrowsAgainstTheBox)
{
    QMainWindow window;
    // Much wider than the three items need, so an item that stretches would show.
    window.resize(900, 200);
    auto* bar = new QToolBar(&window);
    window.addToolBar(bar);
    bar->addWidget(new QLabel(" Позиция"));
    auto* spin = new SpinEditItem("TBXSpinEditItem3");
    bar->addWidget(spin);
    auto* combo = new QComboBox;
    bar->addWidget(combo);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets pending layout work finish before positions are measured.
    QApplication::processEvents();

    EXPECT_EQ(spin->size(), spin->sizeHint());
    const QRect edit = spin->Editor()->geometry();
    const QRect up = spin->UpButton()->geometry();
    const QRect down = spin->DownButton()->geometry();
    // QRect::right() is the last column inside, left + width - 1, so touching neighbours differ by
    // one. An edit box 50 wide at 0 ends at 49, and the arrows start at 50.
    EXPECT_EQ(up.left(), edit.right() + 1);
    EXPECT_EQ(down.left(), edit.right() + 1);
    EXPECT_EQ(up.top(), edit.top());
    EXPECT_EQ(down.top(), up.bottom() + 1);
    EXPECT_EQ(down.bottom(), edit.bottom());
    // The widths add up exactly, so there is no margin or gap inside the item.
    EXPECT_EQ(spin->width(), edit.width() + up.width());
    // The next item follows at the toolbar's spacing; nothing is spread over the width.
    const int gap = combo->geometry().left() - spin->geometry().right() - 1;
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, 8);
    // The last item ends in the left half of the bar, so the spare width stays to its right.
    EXPECT_LT(combo->geometry().right(), bar->width() / 2);
}

}  // namespace
