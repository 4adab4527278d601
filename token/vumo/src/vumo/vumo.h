#pragma once

#include "device.h"
#include "vumoptr.h"

#include <QMap>
#include <QString>

namespace vumo {

using ObjectMap = QMap<quint64, ObjectPtr>;

// One security token: its device information, the names of its two card
// readers, its stored objects, key pairs, signing and PIN log-in. The
// guarded operations throw std::runtime_error "vumo not initalized" until
// initalize has succeeded.
class Vumo
{
public:
    Vumo();
    explicit Vumo(const DeviceInfoPtr &deviceInfo);
    // Gives the id back; sends nothing to the token.
    virtual ~Vumo();
    Vumo(const Vumo &) = delete;
    Vumo &operator=(const Vumo &) = delete;

    void initalize();
    QList<VumoPtr> findDevices() const { return findDevicesImpl(); }
    DeviceInfoPtr readDeviceInfo() { return readDeviceInfoImpl(); }
    DeviceInfoPtr deviceInfo() const { return m_deviceInfo; }

    ObjectMap &objectList();
    ObjectPtr findObject(quint64 handle);
    void deleteObject(quint64 handle);
    void deleteObjectsByKeyId(const QByteArray &keyId);
    quint64 createObject(ObjectPtr object);
    void saveObject(ObjectPtr object);
    KeyPair createKeyPair(int bits, const QByteArray &keyId);
    QByteArray sign(SignatureType type, quint64 handle, QByteArray data) { return signImpl(type, handle, data); }
    bool login();
    void logout();

    QString simReaderName() const { return m_simReaderName; }
    QString scardReaderName() const { return m_scardReaderName; }
    void setSimReaderName(const QString &name) { m_simReaderName = name; }
    void setScardReaderName(const QString &name) { m_scardReaderName = name; }
    int id() const { return m_id; }
    bool initalized() const { return m_initalized; }
    // Attaches the lowest free id of 0..15; keeps -1 when all are taken.
    void findAndAttachId();

    static constexpr int MaxIds = 16;

protected:
    virtual QList<VumoPtr> findDevicesImpl() const = 0;
    virtual void initalizeImpl() = 0;
    virtual DeviceInfoPtr readDeviceInfoImpl() = 0;
    virtual ObjectPtr findObjectImpl(quint64 handle) = 0;
    virtual void saveObjectImpl(ObjectPtr object) = 0;
    virtual quint64 createObjectImpl(ObjectPtr object) = 0;
    virtual void deleteObjectImpl(quint64 handle) = 0;
    virtual ObjectMap &objectListImpl() = 0;
    virtual bool loginImpl() = 0;
    virtual void logoutImpl() = 0;
    virtual KeyPair createKeyPairImpl(int bits, const QByteArray &keyId) = 0;
    virtual QByteArray signImpl(SignatureType type, quint64 handle, const QByteArray &data) = 0;

    void setDeviceInfo(const DeviceInfoPtr &info) { m_deviceInfo = info; }

private:
    void guard() const;

    DeviceInfoPtr m_deviceInfo;
    bool m_initalized = false;
    QString m_simReaderName;
    QString m_scardReaderName;
    int m_id = -1;

    static bool ids_s[MaxIds];
};

} // namespace vumo
