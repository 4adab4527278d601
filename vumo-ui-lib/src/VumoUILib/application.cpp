/*
 * Forwards each call of the public object to ApplicationPrivate and passes five of that object's
 * signals on as its own. Apart from the pointer to it, nothing is kept here, so a getter reads the
 * current value from the root or its tray item.
 */
#include "application.h"

#include "applicationprivate.h"

namespace VumoUILib {

// The root is held by the unique_ptr and is a QObject child of this object as well, so the order
// of destruction matters; see the destructor.
Application::Application(QObject *parent) : QObject(parent), d(std::make_unique<ApplicationPrivate>(this))
{
    // Made after the root is complete: what it emitted while being built
    // does not arrive here.
    connect(d.get(), &ApplicationPrivate::checkForUpdates, this, &Application::checkForUpdates);
    // The names differ on the two sides: the root's openUrl leaves the library as
    // openBrowserForGln, while openBrowser, closed again through closeBrowser, is a separate
    // request.
    connect(d.get(), &ApplicationPrivate::openUrl, this, &Application::openBrowserForGln);
    connect(d.get(), &ApplicationPrivate::openBrowser, this, &Application::openBrowser);
    connect(d.get(), &ApplicationPrivate::closeBrowser, this, &Application::closeBrowser);
    connect(d.get(), &ApplicationPrivate::exitApplication, this, &Application::exitApplication);
}

Application::~Application()
{
    // The root is this object's child: it goes first, while the child list
    // still exists.
    d.reset();
}

void Application::setSysTrayIcon(const QIcon &icon)
{
    d->setSysTrayIcon(icon);
}

void Application::setMenuEnabled(bool enabled)
{
    d->setMenuEnabled(enabled);
}

bool Application::menuEnabled() const
{
    return d->menuEnabled();
}

void Application::setServiceStatusText(const QString &text)
{
    // Goes straight to the tray item, which holds the text; the root keeps no copy.
    d->trayItem().setServiceStatusText(text);
}

QString Application::serviceStatusText() const
{
    return d->trayItem().serviceStatusText();
}

void Application::setHotKeyEnabled(bool enabled)
{
    d->setHotKeyEnabled(enabled);
}

bool Application::hotKeyEnabled() const
{
    return d->hotKeyEnabled();
}

void Application::setEnabledServices(const QStringList &services)
{
    d->setEnabledServices(services);
}

void Application::initialize()
{
    d->initialize();
}

ActionAdapter *Application::actionAdapter()
{
    return d->actionAdapter();
}

NotificationServiceAdapter *Application::notificationServiceAdapter()
{
    return d->notificationServiceAdapter();
}

secretstorage::ServiceAdapter *Application::secretStorageServiceAdapter()
{
    return d->secretStorageServiceAdapter();
}

void Application::handleCustomUrlScheme(const QUrl &url)
{
    d->handleCustomUrlScheme(url);
}

} // namespace VumoUILib
