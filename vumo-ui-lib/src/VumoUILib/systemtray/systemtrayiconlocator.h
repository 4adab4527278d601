#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

class QScreen;

Q_DECLARE_LOGGING_CATEGORY(systemTrayIconLocatorLogging)

// Finds where the tray icon sits on the screen, so the tray popup can open
// next to it. The tray host places the icon, so its rectangle is read from
// the icon once the host has embedded it, at each activation (before anyone
// else hears of the activation) and when the screens change. A host that
// gives no rectangle (a StatusNotifierItem host) leaves the mouse pointer's
// position at the activation.
class SystemTrayIconLocator : public QObject
{
    Q_OBJECT

public:
    // Connects to the icon's activation first; create it before anything
    // else connects to the icon.
    SystemTrayIconLocator(QSystemTrayIcon *icon, QObject *parent = nullptr);
    ~SystemTrayIconLocator() override;

    // Where the popup takes its place from, for an icon on a screen: the
    // icon's rectangle moved to one pixel below the icon when the icon sits
    // in the upper half of the screen, to one pixel above it otherwise, so
    // the popup opened there never covers the icon.
    static QRect besideIcon(const QRect &icon, const QRect &screen);

signals:
    // The rectangle beside the icon (besideIcon) in screen coordinates.
    // Emitted for every reading, also when the rectangle did not change.
    void geometryChanged(const QRect &rect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void locate();
    void report(const QRect &icon);
    void onActivated();
    void watchScreen(QScreen *screen);

    QSystemTrayIcon *m_icon;
};
