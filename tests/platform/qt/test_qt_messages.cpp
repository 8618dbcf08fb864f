/*
 * Checks that failures and questions reach the user through Qt. Exceptions leaving an event
 * handler, a slot or a guarded callback must become error messages while the caller goes on, and
 * message boxes must carry the right text, icon, buttons and modality. The application object is
 * built during static initialisation, before a test runs. Each test that shows messages first
 * installs a handler through a scope guard: a recording one that opens no box, or the real Qt one.
 * A real box blocks its caller in a nested event loop, so the code that answers it is put on a
 * timer beforehand.
 */
#include "platform/qt/qt_messages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace {

using Kind = RecordingMessages::Kind;

// This binary runs on the program's own application object, so its notify is the one under test; the
// shared test environment finds it and makes no other.
class ProgramApplication : public ::testing::Environment {
public:
    // Building the application here rather than in SetUp means that it exists as soon as the
    // environment object does, before GoogleTest calls SetUp on its environments.
    ProgramApplication()
    {
        // Qt picks its platform plugin while the application object is constructed, so the default
        // has to be in place first. A value already set in the environment wins, which lets the
        // tests run on a real display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<Application>(argc_, argv_);
    }
    // Runs after the last test, so the application goes while main is still active and not during
    // static destruction.
    void TearDown() override { app_.reset(); }

private:
    // Qt's application object goes on referring to argc and argv after construction. They are
    // members declared before app_, so they are destroyed after it.
    int argc_ = 1;
    char name_[16] = "tivano_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> app_;
};

// GoogleTest owns and deletes the registered environment. The variable is there so that its
// initialiser performs the registration.
[[maybe_unused]] ::testing::Environment* const kProgramApplication =
    ::testing::AddGlobalTestEnvironment(new ProgramApplication);

// Types above QEvent::User are left to programs, so these three cannot be mistaken for Qt's own
// events.
constexpr QEvent::Type kThrowStd = QEvent::Type(QEvent::User + 1);
constexpr QEvent::Type kThrowOther = QEvent::Type(QEvent::User + 2);
constexpr QEvent::Type kPlain = QEvent::Type(QEvent::User + 3);

// An event handler that fails on request.
class Failing : public QObject {
public:
    // Gets one entry for each plain event, so its size tells how many were delivered despite the
    // throws around them.
    std::vector<int> handled;

protected:
    // The throw happens inside event(), so it passes straight to the application's notify, with no
    // slot or wrapper in between.
    bool event(QEvent* e) override
    {
        if (e->type() == kThrowStd) throw std::runtime_error("x");
        if (e->type() == kThrowOther) throw 42;
        if (e->type() == kPlain) {
            handled.push_back(e->type());
            return true;
        }
        return QObject::event(e);
    }
};

TEST(DefaultExceptionHandler, AnExceptionEscapingAnEventHandlerIsShownAndTheLoopGoesOn)
{
    // The exceptions below are caught only if the running application is the program's own class,
    // so the test stops here with any other.
    ASSERT_NE(qobject_cast<Application*>(QCoreApplication::instance()), nullptr);
    RecordingMessages messages;
    ScopedMessageHandler guard(messages);
    Failing target;
    // Posted events of equal priority arrive in posting order: throw, plain, throw, plain. One
    // sendPostedEvents call must deliver all four, so both exceptions have to end within their own
    // delivery.
    QCoreApplication::postEvent(&target, new QEvent(kThrowStd));
    QCoreApplication::postEvent(&target, new QEvent(kPlain));
    QCoreApplication::postEvent(&target, new QEvent(kThrowOther));
    QCoreApplication::postEvent(&target, new QEvent(kPlain));
    QCoreApplication::sendPostedEvents(&target);
    // The text "x" gains a full stop. The thrown int 42 carries no text, yet it is still reported,
    // as an empty error.
    EXPECT_EQ(messages.entries, (std::vector<RecordingMessages::Entry>{{Kind::Error, "x."}, {Kind::Error, ""}}));
    EXPECT_EQ(target.handled.size(), 2u);
}

TEST(DefaultExceptionHandler, ARunningEventLoopSurvivesAThrowingSlot)
{
    RecordingMessages messages;
    ScopedMessageHandler guard(messages);
    QEventLoop loop;
    bool later = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("Cannot open file /tmp/missing.fdu"); });
    // This slot also ends the loop, so exec returns and later turns true only if the loop outlived
    // the throwing slot.
    QTimer::singleShot(0, [&] {
        later = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(later);
    EXPECT_EQ(messages.Texts(Kind::Error), std::vector<std::string>{"Cannot open file /tmp/missing.fdu."});
}

TEST(DefaultExceptionHandler, GuardedCallbacksShowTheirExceptionAndReturn)
{
    RecordingMessages messages;
    ScopedMessageHandler guard(messages);
    // The result tells the two outcomes apart: false after an exception, which has been shown by
    // then, and true when the callback ran to its end.
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("Failed to set data for ''"); }));
    EXPECT_TRUE(RunGuarded([] {}));
    int after = 0;
    QObject sender;
    QObject::connect(&sender, &QObject::objectNameChanged, Guarded([](const QString& name) {
                         throw std::runtime_error(name.toStdString() + " is not a valid integer value");
                     }));
    // Slots run in the order they were connected, so this one is reached only if the exception
    // stays inside the guarded slot before it.
    QObject::connect(&sender, &QObject::objectNameChanged, [&] { ++after; });
    sender.setObjectName("'abc'");
    EXPECT_EQ(after, 1);  // the emitter and the other slots go on
    // The closing quote sorts below ".", so that text gets no full stop.
    EXPECT_EQ(messages.Texts(Kind::Error),
              (std::vector<std::string>{"Failed to set data for ''", "'abc' is not a valid integer value."}));
}

TEST(MessageBoxes, KindsDifferInIconAndButtonsAndAllCarryTheTitle)
{
    struct Case {
        MessageBoxKind kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    const Case cases[] = {
        {MessageBoxKind::Message, QMessageBox::NoIcon, QMessageBox::Ok},
        {MessageBoxKind::Error, QMessageBox::Critical, QMessageBox::Ok},
        {MessageBoxKind::Confirm, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto box = MakeMessageBox(c.kind, "<b>Astra</b> & co");
        EXPECT_EQ(box->windowTitle(), "Tivano");
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->standardButtons(), c.buttons);
        // With automatic format detection the tags would be rendered as bold text.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);  // names from a file are never taken for markup
        EXPECT_EQ(box->text(), "<b>Astra</b> & co");
    }
    auto confirm = MakeMessageBox(MessageBoxKind::Confirm, "Delete record?");
    // defaultButton() returns a QPushButton and button() a QAbstractButton; the cast gives both
    // sides the same pointer type. Enter therefore means Yes, and Escape means No.
    EXPECT_EQ(static_cast<QAbstractButton*>(confirm->defaultButton()), confirm->button(QMessageBox::Yes));
    EXPECT_EQ(confirm->escapeButton(), confirm->button(QMessageBox::No));
}

TEST(MessageBoxes, SeamTextsAreUtf8AndUnconvertedTableTextFallsBackToWindows1251)
{
    EXPECT_EQ(MessageText("File is saved in /media/user/Флешка/FDU_050309.fdu"),
              QStringLiteral("File is saved in /media/user/Флешка/FDU_050309.fdu"));
    // These bytes are not valid UTF-8: CF opens a two-byte sequence, but F0 cannot continue it.
    // Read as Windows-1251, CF F0 E8 are the three letters expected here.
    EXPECT_EQ(MessageText("'\xCF\xF0\xE8' is not a valid integer value"), QStringLiteral("'При' is not a valid integer value"));
    EXPECT_EQ(MessageText(""), QString());
}

// Answers the next modal message box with button once it is up, noting what it showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Stays false when no box appeared in time, which the other fields alone could not tell from a
    // plain box.
    bool seen = false;
};

// Call this before opening the box, because the opening call does not return until the box is
// answered. The timer keeps a reference to seen, so seen must live until the timer has finished.
void AnswerNextBox(QMessageBox::StandardButton button, SeenBox& seen)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The lambda's own copies are const, so the count is kept behind a shared pointer that lasts
    // from one tick to the next.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, button, &seen, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // 2000 tries at 5 ms each give up after about ten seconds.
        if (!box && ++*tries < 2000) return;  // a box that never comes must not leave a timer behind
        // Stopped before the click, so that it cannot fire again on this box or a later one. It is
        // deleted later because its own signal is still being delivered.
        timer->stop();
        timer->deleteLater();
        if (!box) return;
        // Read before the click, which closes the box and lets the blocked caller continue.
        seen = {box->windowTitle(), box->text(), box->icon(), true};
        box->button(button)->click();
    });
    timer->start();
}

TEST(MessageBoxes, TheSeamsQtHandlerShowsModalBoxesAndReturnsTheAnswer)
{
    MessageBoxHandler boxes;
    ScopedMessageHandler guard(boxes);

    SeenBox seen;
    AnswerNextBox(QMessageBox::Ok, seen);
    ShowMessage("File is saved in /media/usb/FDU_050309.fdu");
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, "Tivano");
    EXPECT_EQ(seen.text, "File is saved in /media/usb/FDU_050309.fdu");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);

    // Cleared so that the results of the last box cannot satisfy the checks on the next.
    seen = {};
    AnswerNextBox(QMessageBox::Ok, seen);
    ShowError("Unable to write to /opt/tivano/Tivano.ini");
    ASSERT_TRUE(seen.seen);
    // ShowError adds the full stop; the plain message above was shown unchanged.
    EXPECT_EQ(seen.text, "Unable to write to /opt/tivano/Tivano.ini.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    seen = {};
    AnswerNextBox(QMessageBox::No, seen);
    EXPECT_FALSE(Confirm("Delete record?"));
    // The icon was reset to NoIcon, so finding Question also proves that a box came up.
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    seen = {};
    AnswerNextBox(QMessageBox::Yes, seen);
    EXPECT_TRUE(Confirm("Delete record?"));
    EXPECT_TRUE(seen.seen);
}

TEST(MessageBoxes, AnExceptionIsShownInTheErrorBoxWithItsFullStop)
{
    MessageBoxHandler boxes;
    ScopedMessageHandler guard(boxes);
    SeenBox seen;
    AnswerNextBox(QMessageBox::Ok, seen);
    Failing target;
    QCoreApplication::postEvent(&target, new QEvent(kThrowStd));
    // The box opens inside this call, which returns once the timer has pressed Ok.
    QCoreApplication::sendPostedEvents(&target);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, "Tivano");
    EXPECT_EQ(seen.text, "x.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// A window that counts the double-clicks it gets.
class ClickCounter : public QWidget {
public:
    int doubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

TEST(MessageBoxes, ABoxBlocksOnlyTheWindowItIsOverSoTheTrayIconStillAnswers)
{
    ClickCounter window;   // the main window, the box's parent
    ClickCounter outside;  // a window of its own, as the tray icon's is
    for (ClickCounter* w : {&window, &outside}) {
        w->resize(200, 120);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    MessageBoxHandler boxes(&window);
    ScopedMessageHandler guard(boxes);

    // Starts at a value the test does not expect, so a callback that finds no box makes the check
    // fail.
    Qt::WindowModality modality = Qt::NonModal;
    // Queued before ShowMessage blocks, so it runs in the box's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        modality = box->windowModality();
        // Input as the window system delivers it, which modality filters.
        for (ClickCounter* w : {&window, &outside}) QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    ShowMessage("Tivano v1.0.3.3 [Norvik]");
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(window.doubleClicks, 0);
    EXPECT_EQ(outside.doubleClicks, 1);
}

}  // namespace
