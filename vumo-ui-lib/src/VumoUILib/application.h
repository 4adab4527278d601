#pragma once

// The library's public face: the application creates one on its main thread,
// sets the switches, takes the three adapters, calls initialize and keeps it
// for the life of the process. Every operation is forwarded to the
// composition root; the root's requests come back as the signals below.

#include <VumoUILib/actionadapter.h>
#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/secretstorageserviceadapter.h>

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class ApplicationPrivate;

namespace VumoUILib {

class Application : public QObject
{
    Q_OBJECT

public:
    // Builds the whole library, its QML types and its QML user interface;
    // starts nothing.
    explicit Application(QObject *parent = nullptr);
    // Tears the library down before the QObject base goes.
    ~Application() override;

    void setSysTrayIcon(const QIcon &icon);
    // Tray popup on click (true, the default) or the native tray menu.
    void setMenuEnabled(bool enabled);
    bool menuEnabled() const;
    // Why the local service does not work, in the practice's words (empty
    // while it does): shown in the tray.
    void setServiceStatusText(const QString &text);
    QString serviceStatusText() const;
    // Whether the hot key and a new card show the search bar; default true.
    void setHotKeyEnabled(bool enabled);
    bool hotKeyEnabled() const;
    // The services the application asks for ("all" for every one).
    void setEnabledServices(const QStringList &services);

    // Once, after the switches and after the secret storage is connected.
    void initialize();

    // Owned by the library; valid while this object lives.
    ActionAdapter *actionAdapter();
    NotificationServiceAdapter *notificationServiceAdapter();
    secretstorage::ServiceAdapter *secretStorageServiceAdapter();

    // The custom URL scheme's entry; any URL is passed on as it is.
    void handleCustomUrlScheme(const QUrl &url);

signals:
    void openBrowserForGln(QUrl url, QString gln);
    void openBrowser(QUrl url, QString id, QStringList headers);
    void closeBrowser(QString id);
    void checkForUpdates();
    void exitApplication();

private:
    std::unique_ptr<ApplicationPrivate> d;
};

} // namespace VumoUILib
