#include "vumomanager.h"

#include "vumoexception.h"

#include <QDebug>

Q_LOGGING_CATEGORY(vumoManagerLogging, "ch.vumo.manager")

namespace vumo {

VumoPtr VumoManager::initialDevice_;
QSharedPointer<VumoManager> VumoManager::instance_;

VumoManager::VumoManager(VumoPtr device)
    : m_device(std::move(device))
{
}

VumoManager::~VumoManager() = default;

void VumoManager::setup(VumoPtr &device)
{
    initialDevice_ = device;
}

QSharedPointer<VumoManager> VumoManager::instance()
{
    if (!initialDevice_) {
        qCritical() << "call VumoManager::setup before";
        throw VumoException(QStringLiteral("initalDevice_ is not set"), 0);
    }
    if (!instance_)
        instance_ = QSharedPointer<VumoManager>(new VumoManager(initialDevice_));
    return instance_;
}

namespace {

QByteArray serialOf(const VumoPtr &vumo)
{
    const std::string &serial = vumo->deviceInfo()->serial_number();
    return QByteArray(serial.data(), int(serial.size()));
}

} // namespace

void VumoManager::refresh()
{
    try {
        refreshImpl();
    } catch (const std::exception &e) {
        qCWarning(vumoManagerLogging) << "refresh ended early:" << e.what();
    } catch (...) {
        qCWarning(vumoManagerLogging) << "refresh ended early";
    }
}

void VumoManager::refreshImpl()
{
    if (!m_device)
        return;
    const QList<VumoPtr> found = m_device->findDevices();

    QList<QByteArray> removals;
    const QMap<QByteArray, VumoPtr> registered = m_vumos;
    for (const VumoPtr &vumo : registered) {
        try {
            vumo->readDeviceInfo();
        } catch (const VumoException &) {
            removals.append(serialOf(vumo));
        }
    }
    for (const QByteArray &serial : qAsConst(removals)) {
        const VumoPtr vumo = m_vumos.take(serial);
        if (vumo)
            emit vumoRemoved(vumo);
    }

    for (const VumoPtr &vumo : found) {
        const QByteArray serial = serialOf(vumo);
        if (m_vumos.contains(serial))
            continue;
        try {
            vumo->initalize();
            vumo->readDeviceInfo();
            m_vumos.insert(serial, vumo);
            emit vumoAdded(vumo);
        } catch (const VumoException &e) {
            qCWarning(vumoManagerLogging) << "Vumo with serial" << serial << "could not initalized";
            qCDebug(vumoManagerLogging) << e.what();
        }
    }
}

} // namespace vumo
