/*
 * Hides a minimised window from the task bar and brings it back through the tray icon. The event
 * filter on the window sees the state change, notes whether the window was maximised and queues
 * HideInTray on the event loop. Restore reads that note, shows the window and then raises the
 * windows it owns.
 */
#include "tray.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "qt_messages.h"

TrayIcon::TrayIcon(QWidget& window, QObject* parent)
    : QObject(parent), window_(&window), icon_(new QSystemTrayIcon(this)), available_(QSystemTrayIcon::isSystemTrayAvailable())
{
    window.installEventFilter(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        RunGuarded([&] { Activated(reason); });
    });
}

TrayIcon::~TrayIcon()
{
    // window_ is a QPointer, so it is null here when the window was destroyed first.
    if (window_) window_->removeEventFilter(this);
}

void TrayIcon::SetIcon(const QIcon& icon) { icon_->setIcon(icon); }

void TrayIcon::SetAvailable(bool available) { available_ = available; }

void TrayIcon::Show()
{
    // Without an image the icon is not shown, so SetIcon has to come before Show.
    if (available_ && !icon_->icon().isNull()) icon_->show();
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) Restore();
}

void TrayIcon::HideInTray()
{
    if (!window_ || !window_->isMinimized()) return;  // restored again before this ran
    hidden_ = true;
    window_->hide();
}

void TrayIcon::Restore()
{
    if (!window_) return;
    // Cleared before the window is shown, so that code running during the show already sees it as
    // out of the tray.
    hidden_ = false;
    if (wasMaximised_)
        window_->showMaximized();
    else
        window_->showNormal();
    window_->raise();
    window_->activateWindow();
    RestoreOwnedWindows();
}

void TrayIcon::RestoreOwnedWindows()
{
    // Windows the program hid itself (a panel closed by its button, a dialog done) stay hidden. A
    // modal box comes last, above the others, and takes the focus.
    QList<QWidget*> owned;
    QWidget* modal = nullptr;
    for (QWidget* w : window_->findChildren<QWidget*>()) {
        if (!w->isWindow() || w->isHidden()) continue;
        if (w == QApplication::activeModalWidget())
            modal = w;
        else
            owned.append(w);
    }
    if (modal) owned.append(modal);
    for (QWidget* w : owned) {
        if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
    }
    if (modal) modal->activateWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowStateChange && available_ && window_->isMinimized()) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // Only the step into the minimised state updates the note; a further change while
        // minimised would otherwise lose the fact that the window was maximised.
        if (!old.testFlag(Qt::WindowMinimized)) wasMaximised_ = old.testFlag(Qt::WindowMaximized);
        // Hiding inside the state change would fight the window manager; do it right after.
        QTimer::singleShot(0, this, [this] { HideInTray(); });
    }
    // The event is passed on, so the window still handles its own state change.
    return QObject::eventFilter(watched, event);
}
