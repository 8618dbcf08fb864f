#pragma once
// The message seam's Qt handler (real message boxes) and the framework's default exception handler:
// an exception that escapes an event handler is shown with the error box and the event loop goes on,
// the rest of that handler skipped.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/messages.h"

enum class MessageBoxKind { Message, Error, Confirm };

// The box of one seam call, captioned kApplicationTitle, its text shown as plain text; over a parent
// it is modal to the parent's window alone.
// Message: OK, no icon. Error: OK, error icon. Confirm: Yes (default) and No, question icon.
std::unique_ptr<QMessageBox> MakeMessageBox(MessageBoxKind kind, const QString& text, QWidget* parent = nullptr);

// A seam text as Qt shows it: UTF-8; a text that is not valid UTF-8 is taken as Windows-1251
// (table text that reached a message unconverted).
QString MessageText(const std::string& text);

// Shows each seam call in a modal box over the active window (or parent when given).
class MessageBoxHandler : public MessageHandler {
public:
    explicit MessageBoxHandler(QWidget* parent = nullptr) : parent_(parent) {}

    void Message(const std::string& text) override;
    void Error(const std::string& text) override;
    bool Confirm(const std::string& question) override;

private:
    QWidget* Parent() const;

    QWidget* parent_;
};

// The application object: every event goes through notify, which shows an exception escaping the
// receiver's handler (ShowCurrentException) and lets the loop go on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs f; an exception escaping it is shown by the default handler. True when f ended normally.
bool RunGuarded(const std::function<void()>& f);

// f wrapped for use as a slot or callback: an exception escaping it is shown and goes no further.
// The wrapper takes the arguments f takes, so Qt connects it as it would connect f.
template <class F>
auto Guarded(F f)
{
    return [f = std::move(f)]<class... A>(A&&... args)
        requires std::invocable<const F&, A...>
    {
        RunGuarded([&] { f(std::forward<A>(args)...); });
    };
}
