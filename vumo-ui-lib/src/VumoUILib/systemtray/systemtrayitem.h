#pragma once

#include <VumoUILib/systemtray/systemtraycontroller.h>

#include <QIcon>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QQmlEngine;
class SystemTrayIconLocator;

Q_DECLARE_LOGGING_CATEGORY(systemTrayItemLogging)

// The library's tray icon. It tells the QML user interface whether the tray
// popup is open (active) and where the icon sits (geometry). Where the popup
// is switched off (menuEnabled false) the icon carries a native menu instead:
// the card-reader status, "Check for updates", "About Vumo" and "Quit".
// The popup lies on the screen that holds the icon (screen), which need not
// be the primary screen.
class SystemTrayItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QRect geometry READ geometry WRITE setGeometry NOTIFY geometryChanged)
    Q_PROPERTY(bool menuEnabled READ menuEnabled WRITE setMenuEnabled NOTIFY menuEnabledChanged)
    Q_PROPERTY(QScreen *screen READ screen NOTIFY screenChanged)

public:
    // Sets the context properties "trayItem" and "sysTrayController" on the
    // engine's root context when there is an engine.
    SystemTrayItem(const QIcon &icon, QQmlEngine *engine, QObject *parent = nullptr);
    ~SystemTrayItem() override;

    QRect geometry() const;
    bool active() const;
    bool menuEnabled() const;
    bool showReader() const;
    // The screen under the centre of geometry, else the primary screen.
    QScreen *screen() const;

    void setActive(bool active);
    void setMenuEnabled(bool menuEnabled);
    void setGeometry(const QRect &rect);

    void setIcon(const QIcon &icon);
    QIcon icon() const;
    void show();

    void setShowReader(bool showReader);
    void setReaderStatusText(const QString &text);
    void setReaderAvailable(bool available);
    // What keeps the local service from working, in the practice's words; an
    // entry of the native menu and the icon's tool tip while not empty.
    void setServiceStatusText(const QString &text);
    QString serviceStatusText() const;

signals:
    void geometryChanged(const QRect &rect);
    void activeChanged(bool active);
    void checkForUpdates();
    void exitApplication();
    void menuEnabledChanged(bool menuEnabled);
    void screenChanged(QScreen *screen);

public slots:
    // The store's reader status; the message is not shown.
    void onReaderStatusChanged(const QString &status, const QString &type, const QString &message);
    void onActivated(const QSystemTrayIcon::ActivationReason &reason);

private:
    void onMenuEnabledChanged(bool menuEnabled);
    void showAbout();
    void watchScreen(QScreen *screen);
    void updateScreen();

    bool m_showReader = false;
    bool m_readerAvailable = false;
    QString m_readerStatusText;
    QRect m_geometry;
    QPointer<QScreen> m_screen;
    bool m_active = false;
    bool m_menuEnabled = true;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_menu = nullptr;
    SystemTrayController m_controller;
    QAction *m_readerAction = nullptr;
    QAction *m_serviceAction = nullptr;
};
