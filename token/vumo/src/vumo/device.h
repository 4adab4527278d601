#pragma once

#include "qv-vumo.pb.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSharedPointer>

namespace vumo {

class Device;
using DevicePtr = QSharedPointer<Device>;
using ObjectPtr = QSharedPointer<Object>;
using DeviceInfoPtr = QSharedPointer<DeviceInfo>;
// First the private-key object, second the public-key object.
using KeyPair = QPair<ObjectPtr, ObjectPtr>;

// Access to one security token. The prototype (no serial number) only
// enumerates tokens; the devices it returns talk to one token each.
class Device
{
public:
    Device() = default;
    explicit Device(const QByteArray &serialNumber) : m_serialNumber(serialNumber) {}
    virtual ~Device();

    virtual QList<DevicePtr> findDevices() = 0;
    virtual void initalize() = 0;
    virtual bool login() = 0;
    virtual void logout() = 0;
    virtual DeviceInfoPtr readDeviceInfo() = 0;
    virtual QList<quint64> objectList() = 0;
    virtual void deleteObject(quint64 handle) = 0;
    virtual void createObject(quint64 handle, const QByteArray &data) = 0;
    virtual void saveObject(quint64 handle, const QByteArray &data) = 0;
    virtual QByteArray readObject(quint64 handle) = 0;
    virtual KeyPair createKeyPair(int bits, const QByteArray &keyId) = 0;
    virtual QByteArray sign(SignatureType type, const QByteArray &keyId, const QByteArray &data) = 0;
    virtual DevicePtr createInstance(const QByteArray &serialNumber) = 0;

    // 16 lower-case hexadecimal digits; empty on the prototype.
    QByteArray serialNumber() const { return m_serialNumber; }
    void setSerialNumber(const QByteArray &serialNumber) { m_serialNumber = serialNumber; }

private:
    QByteArray m_serialNumber;
};

} // namespace vumo
