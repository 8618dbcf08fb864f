#pragma once
// The notification-area icon of the main window. While the desktop has a tray, minimising the window
// hides it from the task bar (the icon stays); a left double-click on the icon, or Restore() from the
// icon's menu, shows it again as it was before and brings it to the front, with the windows it owns
// that were open (floating panels, a modal box), which the window manager minimised along with it.
// Without a tray, minimising leaves the window on the task bar, or it could not be brought back.

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QWidget& window, QObject* parent = nullptr);
    ~TrayIcon() override;

    void SetIcon(const QIcon& icon);
    // The icon's tool tip.
    QString Hint() const { return icon_->toolTip(); }
    void SetHint(const QString& hint) { icon_->setToolTip(hint); }
    // The menu the icon opens on a right click.
    void SetPopupMenu(QMenu* menu) { icon_->setContextMenu(menu); }

    // Whether the desktop has a tray (asked of Qt; tests set it).
    bool Available() const { return available_; }
    void SetAvailable(bool available);

    // Shows the icon in the tray, when there is one.
    void Show();
    // Shows the window again as it was before it was minimised, with its task-bar button, in front;
    // then its own open windows above it, a modal box last and active.
    void Restore();
    // Whether the window is hidden in the tray now.
    bool HiddenInTray() const { return hidden_; }

    QSystemTrayIcon* Icon() const { return icon_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void HideInTray();
    void RestoreOwnedWindows();

    QPointer<QWidget> window_;
    QSystemTrayIcon* icon_;
    bool available_;
    bool hidden_ = false;
    bool wasMaximised_ = false;
};
