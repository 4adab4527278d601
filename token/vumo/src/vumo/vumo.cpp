#include "vumo.h"

#include <stdexcept>

namespace vumo {

bool Vumo::ids_s[Vumo::MaxIds] = {};

Vumo::Vumo()
    : m_deviceInfo(new DeviceInfo)
{
}

Vumo::Vumo(const DeviceInfoPtr &deviceInfo)
    : m_deviceInfo(deviceInfo ? deviceInfo : DeviceInfoPtr(new DeviceInfo))
{
}

Vumo::~Vumo()
{
    if (m_id >= 0 && m_id < MaxIds)
        ids_s[m_id] = false;
}

void Vumo::guard() const
{
    if (!m_initalized)
        throw std::runtime_error("vumo not initalized");
}

void Vumo::initalize()
{
    if (m_initalized)
        return;
    initalizeImpl();
    m_deviceInfo = readDeviceInfoImpl();
    findAndAttachId();
    const QString number = QStringLiteral("%1").arg(m_id, 2, 10, QLatin1Char('0'));
    m_simReaderName = QStringLiteral("Vumo SIM Reader %1").arg(number);
    m_scardReaderName = QStringLiteral("Vumo Smart Card Reader %1").arg(number);
    m_initalized = true;
}

void Vumo::findAndAttachId()
{
    for (int i = 0; i < MaxIds; ++i) {
        if (!ids_s[i]) {
            ids_s[i] = true;
            m_id = i;
            return;
        }
    }
}

ObjectMap &Vumo::objectList()
{
    guard();
    return objectListImpl();
}

ObjectPtr Vumo::findObject(quint64 handle)
{
    guard();
    return findObjectImpl(handle);
}

void Vumo::deleteObject(quint64 handle)
{
    guard();
    deleteObjectImpl(handle);
}

void Vumo::deleteObjectsByKeyId(const QByteArray &keyId)
{
    guard();
    const ObjectMap objects = objectList();
    for (const ObjectPtr &object : objects) {
        if (!object || !object->has_attr_key_id())
            continue;
        const std::string &id = object->attr_key_id();
        if (QByteArray(id.data(), int(id.size())) == keyId)
            deleteObject(object->handle());
    }
}

quint64 Vumo::createObject(ObjectPtr object)
{
    guard();
    return createObjectImpl(object);
}

void Vumo::saveObject(ObjectPtr object)
{
    guard();
    saveObjectImpl(object);
}

KeyPair Vumo::createKeyPair(int bits, const QByteArray &keyId)
{
    guard();
    return createKeyPairImpl(bits, keyId);
}

bool Vumo::login()
{
    guard();
    return loginImpl();
}

void Vumo::logout()
{
    guard();
    logoutImpl();
}

} // namespace vumo
