#include "qt_messages.h"

#include <QPushButton>
#include <QStringDecoder>

#include <exception>

#include "platform/cp1251.h"

namespace {

// Inside a catch block: shows the exception; a failure of the box itself must not escape either.
void ShowException()
{
    try {
        ShowCurrentException();
    } catch (...) {
    }
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(MessageBoxKind kind, const QString& text, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    // Modal to its window only: the tray icon and its menu stay usable, so the window (with the box
    // above it) can be brought back from the tray while the box is open.
    if (parent) box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(QString::fromUtf8(kApplicationTitle));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    switch (kind) {
    case MessageBoxKind::Message:
        box->setIcon(QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MessageBoxKind::Error:
        box->setIcon(QMessageBox::Critical);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MessageBoxKind::Confirm:
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    }
    return box;
}

QString MessageText(const std::string& text)
{
    // Stateless makes a sequence cut off at the end of the text an error, instead of being held
    // back for a next chunk.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // Asked only after the line above has stored the result in a QString, since the decoding runs
    // at that conversion.
    if (!utf8.hasError()) return decoded;
    return QString::fromStdString(Cp1251ToUtf8(text));
}

// Looked up at each call, as the active window changes; with none active the box has no parent.
QWidget* MessageBoxHandler::Parent() const { return parent_ ? parent_ : QApplication::activeWindow(); }

void MessageBoxHandler::Message(const std::string& text)
{
    MakeMessageBox(MessageBoxKind::Message, MessageText(text), Parent())->exec();
}

void MessageBoxHandler::Error(const std::string& text)
{
    MakeMessageBox(MessageBoxKind::Error, MessageText(text), Parent())->exec();
}

bool MessageBoxHandler::Confirm(const std::string& question)
{
    return MakeMessageBox(MessageBoxKind::Confirm, MessageText(question), Parent())->exec() == QMessageBox::Yes;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException();
        return false;
    }
}

bool RunGuarded(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (...) {
        ShowException();
        return false;
    }
}
