/*
 * Keeps a set of application-wide values and announces their changes through Qt signals. Each
 * setter hands the member and the new value to updateValue and emits its signal only when that
 * returns true, so bindings that write back an unchanged value can end there. The platform and Qt
 * version queries hold no state and have no signal.
 */
#include "applicationmodel.h"

#include "valueupdate.h"

using model::updateValue;

ApplicationModel::ApplicationModel(QObject *parent) : QObject(parent) {}

bool ApplicationModel::debug() const
{
    return m_debug;
}

void ApplicationModel::setDebug(bool debug)
{
    // The signal carries the member, read after updateValue has run, so a directly connected slot
    // sees the same value through the getter.
    if (updateValue(m_debug, debug))
        emit debugChanged(m_debug);
}

bool ApplicationModel::isVisible() const
{
    return m_visible;
}

void ApplicationModel::setVisible(bool visible)
{
    if (updateValue(m_visible, visible))
        emit visibleChanged(m_visible);
}

int ApplicationModel::screenNr() const
{
    return m_screenNr;
}

void ApplicationModel::setScreenNr(int screen)
{
    if (updateValue(m_screenNr, screen))
        emit screenNrChanged(m_screenNr);
}

bool ApplicationModel::hideOnDeactivation() const
{
    return m_hideOnDeactivation;
}

void ApplicationModel::setHideOnDeactivation(bool hide)
{
    if (updateValue(m_hideOnDeactivation, hide))
        emit hideOnDeactivationChanged(m_hideOnDeactivation);
}

QQuickTextDocument *ApplicationModel::searchTextEdit() const
{
    return m_searchTextEdit;
}

void ApplicationModel::setSearchTextEdit(QQuickTextDocument *document)
{
    // The setter itself neither reparents nor deletes a document, the replaced one included.
    if (updateValue(m_searchTextEdit, document))
        emit searchTextEditChanged(m_searchTextEdit);
}

bool ApplicationModel::isSynchronizing() const
{
    return m_isSynchronizing;
}

void ApplicationModel::setIsSynchronizing(bool synchronizing)
{
    if (updateValue(m_isSynchronizing, synchronizing))
        emit isSynchronizingChanged(m_isSynchronizing);
}

QString ApplicationModel::version() const
{
    return m_version;
}

void ApplicationModel::setVersion(const QString &version)
{
    if (updateValue(m_version, version))
        emit versionChanged(m_version);
}

QStringList ApplicationModel::availableServices() const
{
    return m_availableServices;
}

void ApplicationModel::setAvailableServices(const QStringList &availableServices)
{
    if (updateValue(m_availableServices, availableServices))
        emit availableServicesChanged(m_availableServices);
}

// Settled when compiling, not at run time; a Linux build answers false here and in isMacOS.
bool ApplicationModel::isWinOS() const
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

bool ApplicationModel::isMacOS() const
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QString ApplicationModel::qtVersion() const
{
    // qVersion() names the Qt library loaded at run time, which can differ from the QT_VERSION_STR
    // compiled against.
    return QString::fromLatin1(qVersion());
}
