#include "vumodirect.h"

#include "vumoexception.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace vumo {

VumoDirect::VumoDirect(const DevicePtr &device)
    : m_serializer(QSharedPointer<PbObjectSerializer>::create())
    , m_device(device)
{
    if (m_device)
        deviceInfo()->set_serial_number(m_device->serialNumber().toStdString());
}

VumoDirect::~VumoDirect() = default;

QList<VumoPtr> VumoDirect::findDevicesImpl() const
{
    QList<VumoPtr> result;
    if (!m_device)
        return result;
    const QList<DevicePtr> devices = m_device->findDevices();
    for (const DevicePtr &device : devices)
        result.append(VumoPtr(new VumoDirect(device)));
    return result;
}

void VumoDirect::initalizeImpl()
{
    if (!m_device)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    m_device->initalize();
}

DeviceInfoPtr VumoDirect::readDeviceInfoImpl()
{
    if (!m_device)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    return m_device->readDeviceInfo();
}

void VumoDirect::record(quint64 handle)
{
    if (!m_objectIdList.contains(handle))
        m_objectIdList.append(handle);
}

void VumoDirect::loadObjects()
{
    qDebug().noquote() << QString();
    if (!m_device) {
        qCritical() << "objectReader_ not defined";
        return;
    }
    const QList<quint64> handles = m_device->objectList();
    qDebug() << "found " << handles.size() << " ids";
    m_loaded = true;
    for (const quint64 handle : handles) {
        try {
            const QByteArray bytes = m_device->readObject(handle);
            if (bytes.isEmpty())
                continue;
            const ObjectPtr object = m_serializer ? m_serializer->parseObject(bytes) : ObjectPtr();
            if (!object)
                continue;
            object->set_handle(handle);
            m_cache.insert(handle, object);
            record(handle);
            qDebug() << object->handle();
        } catch (const VumoException &e) {
            qCritical() << e.what();
        }
    }
}

ObjectMap &VumoDirect::objectListImpl()
{
    loadObjects();
    return m_cache;
}

ObjectPtr VumoDirect::findObjectImpl(quint64 handle)
{
    loadObjects();
    return m_cache.value(handle);
}

quint64 VumoDirect::getNextObjectHandle()
{
    quint64 next = 1;
    if (!m_objectIdList.isEmpty())
        next = *std::max_element(m_objectIdList.cbegin(), m_objectIdList.cend()) + 1;
    QStringList ids;
    for (const quint64 handle : qAsConst(m_objectIdList))
        ids.append(QString::number(handle));
    qDebug().noquote() << QStringLiteral("(%1)").arg(ids.join(QStringLiteral(", "))) << next;
    return next;
}

void VumoDirect::findObjects(QList<ObjectPtr> &objects) const
{
    for (const ObjectPtr &object : m_cache)
        objects.append(object);
}

void VumoDirect::deleteLogged(quint64 handle)
{
    try {
        m_device->deleteObject(handle);
    } catch (const VumoException &e) {
        qCritical() << e.what();
    }
}

quint64 VumoDirect::createObjectImpl(ObjectPtr object)
{
    qDebug().noquote() << QString();
    if (!m_device || !m_serializer || !object)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    // A handle taken from a list that never saw the token's content could
    // overwrite an object stored there.
    if (!m_loaded)
        loadObjects();
    const quint64 handle = getNextObjectHandle();
    object->set_handle(handle);
    if (m_cache.contains(handle))
        deleteLogged(handle);
    m_device->saveObject(handle, m_serializer->serializeObject(object));
    m_cache.insert(handle, object);
    record(handle);
    return handle;
}

void VumoDirect::saveObjectImpl(ObjectPtr object)
{
    if (!m_device || !m_serializer || !object)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    const quint64 handle = object->handle();
    if (m_cache.contains(handle))
        deleteLogged(handle);
    m_device->saveObject(handle, m_serializer->serializeObject(object));
    m_cache.insert(handle, object);
}

void VumoDirect::deleteObjectImpl(quint64 handle)
{
    if (!m_cache.contains(handle) || !m_device)
        return;
    m_device->deleteObject(handle);
    m_cache.remove(handle);
}

bool VumoDirect::loginImpl()
{
    if (!m_device)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    const bool result = m_device->login();
    setDeviceInfo(readDeviceInfo());
    return result;
}

void VumoDirect::logoutImpl()
{
    if (!m_device)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    m_device->logout();
    setDeviceInfo(readDeviceInfo());
}

KeyPair VumoDirect::createKeyPairImpl(int bits, const QByteArray &keyId)
{
    if (!m_device)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    if (deviceInfo()->token0_is_logged_in() == 0 && !login())
        throw VumoForbiddenException(QStringLiteral("login failed. Can't create keypair."), 0);

    QSet<QByteArray> generatedKeyIds;
    const ObjectMap objects = objectList();
    for (const ObjectPtr &object : objects) {
        if (object && object->ishardwaregenerated()) {
            const std::string &id = object->attr_key_id();
            generatedKeyIds.insert(QByteArray(id.data(), int(id.size())));
        }
    }
    // Whatever shares a key id with an earlier generated pair goes first:
    // the token holds one key pair.
    for (const QByteArray &id : qAsConst(generatedKeyIds))
        deleteObjectsByKeyId(id);

    KeyPair pair = m_device->createKeyPair(bits, keyId);
    const ObjectPtr &privateKey = pair.first;
    const ObjectPtr &publicKey = pair.second;
    for (const ObjectPtr &object : {privateKey, publicKey}) {
        object->set_attr_key_id(keyId.toStdString());
        object->set_attr_modulus_bits(uint32_t(bits));
        object->set_ishardwaregenerated(true);
        object->set_attr_key_type(KeyType_Rsa);
    }
    privateKey->set_attr_object_type(ObjectType_PrivateKey);
    privateKey->set_attr_sign(true);
    privateKey->set_attr_extractable(false);
    privateKey->set_attr_never_extractable(true);
    privateKey->set_attr_always_sensitive(true);
    privateKey->set_attr_sensitive(true);
    publicKey->set_attr_object_type(ObjectType_PublicKey);
    publicKey->set_attr_verify(true);

    createObject(publicKey);
    createObject(privateKey);
    return pair;
}

QByteArray VumoDirect::signImpl(SignatureType type, quint64 handle, const QByteArray &data)
{
    if (!m_device)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
    // Only the PKCS #1 block is defined; signing an empty message for the
    // other types would hand out a signature over nothing.
    if (type != Signature_PKCS1)
        throw VumoException(QStringLiteral("unsupported signature type"), 0);
    const ObjectPtr key = findObject(handle);
    if (!key || !key->has_attr_object_type() || key->attr_object_type() != ObjectType_PrivateKey
        || !key->has_attr_modulus_bits())
        throw VumoException(QStringLiteral("invalid key handle"), 0);
    const int k = int(key->attr_modulus_bits() / 8);
    const int n = data.size();
    if (n > k - 3)
        throw VumoException(QStringLiteral("data too long for the key"), 0);
    // Block type 01 of PKCS #1 v1.5 over the data as given (no DigestInfo).
    QByteArray block;
    block.reserve(k);
    block.append('\x00');
    block.append('\x01');
    block.append(QByteArray(k - 3 - n, '\xFF'));
    block.append('\x00');
    block.append(data);
    return m_device->sign(type, QByteArray(), block);
}

} // namespace vumo
