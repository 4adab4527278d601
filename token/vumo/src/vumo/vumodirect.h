#pragma once

#include "objectserializer.h"
#include "vumo.h"

namespace vumo {

// The token carried out on a Device, with a cache of the token's objects.
// The cache is refreshed from the token by every objectList and findObject.
class VumoDirect : public Vumo
{
public:
    explicit VumoDirect(const DevicePtr &device);
    ~VumoDirect() override;

    DevicePtr device() const { return m_device; }
    QSharedPointer<ObjectSerializer> objectSerializer() const { return m_serializer; }
    void setObjectSerializer(const QSharedPointer<ObjectSerializer> &serializer) { m_serializer = serializer; }
    QList<quint64> objectIdList() const { return m_objectIdList; }
    void setObjectIdList(const QList<quint64> &list) { m_objectIdList = list; }

    // Brings the cache up to the token's content; objects the token no
    // longer lists stay cached.
    void loadObjects();
    // The largest handle ever seen plus 1 (1 when none); does not load.
    quint64 getNextObjectHandle();
    // Appends every cached object in handle order, without loading.
    void findObjects(QList<ObjectPtr> &objects) const;

protected:
    QList<VumoPtr> findDevicesImpl() const override;
    void initalizeImpl() override;
    DeviceInfoPtr readDeviceInfoImpl() override;
    ObjectPtr findObjectImpl(quint64 handle) override;
    void saveObjectImpl(ObjectPtr object) override;
    quint64 createObjectImpl(ObjectPtr object) override;
    void deleteObjectImpl(quint64 handle) override;
    ObjectMap &objectListImpl() override;
    bool loginImpl() override;
    void logoutImpl() override;
    KeyPair createKeyPairImpl(int bits, const QByteArray &keyId) override;
    QByteArray signImpl(SignatureType type, quint64 handle, const QByteArray &data) override;

private:
    void record(quint64 handle);
    void deleteLogged(quint64 handle);

    ObjectMap m_cache;
    QList<quint64> m_objectIdList;
    QSharedPointer<ObjectSerializer> m_serializer;
    DevicePtr m_device;
    bool m_loaded = false;
};

} // namespace vumo
