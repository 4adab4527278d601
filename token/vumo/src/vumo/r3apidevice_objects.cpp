// Objects, key pairs and signatures on the token.
#include "r3apidevice.h"

#include "vumoexception.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vumo {

namespace {

void putId(unsigned char (&objectId)[20], quint64 handle)
{
    const QByteArray bytes = R3ApiObjectHandleSerializer::handleToByte(handle);
    std::memcpy(objectId, bytes.constData(), 8);
}

} // namespace

QByteArray R3ApiObjectHandleSerializer::handleToByte(quint64 handle)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(handle >> (8 * (7 - i)));
    return bytes;
}

quint64 R3ApiObjectHandleSerializer::handleFromByte(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return 0;
    quint64 handle = 0;
    for (int i = 0; i < 8; ++i)
        handle = handle << 8 | quint8(bytes[i]);
    return handle;
}

R3ApiPublicKeyExtractor::R3ApiPublicKeyExtractor(const QByteArray &blob)
{
    const int n = blob.size();
    const auto byte = [&](int i) { return quint8(blob[i]); };
    if (n < 5 || byte(0) != 0x81 || byte(1) != 0x82) {
        fail(QStringLiteral("modulus tag 8182 not found"));
        return;
    }
    const int l = byte(2) * 256 + byte(3);
    m_keySize = 8 * l;
    if (!(l + 6 < n)) {
        fail(QStringLiteral("modulus length (%1) exceeds public key size (%2)").arg(l).arg(n));
        return;
    }
    m_modulus = blob.mid(4, l);
    if (byte(4 + l) != 0x82) {
        fail(QStringLiteral("exponent tag 82 not found"));
        return;
    }
    const int e = qint8(byte(5 + l));
    if (l + 6 + e != n) {
        fail(QStringLiteral("length does not match: expcted %1 (modulus=%2, ex=%3, meta=6) but key size is %4")
                 .arg(l + 6 + e)
                 .arg(l)
                 .arg(e)
                 .arg(n));
        return;
    }
    m_exponent = blob.mid(6 + l, e);
    m_error = false;
}

void R3ApiPublicKeyExtractor::fail(const QString &message)
{
    m_error = true;
    m_errorMessage = message;
    m_modulus.clear();
    m_exponent.clear();
    m_keySize = 0;
}

QList<quint64> R3ApiDevice::objectList()
{
    checkReady();
    QList<quint64> handles;
    FindObjects_t record;
    std::memset(&record, 0, sizeof record);
    R3ApiRc rc = m_r3api->findObjects(&record);
    if (rc != 0)
        throw VumoException(QStringLiteral("findObject failed: %1").arg(rcText(rc)), 0);
    if (record.count == 0)
        return handles;
    record.filter = record.count;
    rc = m_r3api->findObjects(&record);
    if (rc != 0)
        throw VumoException(QStringLiteral("findObject failed: %1").arg(rcText(rc)), 0);
    const uint32_t count = std::min<uint32_t>(record.count, 16);
    for (uint32_t i = 0; i < count; ++i) {
        const QByteArray id(reinterpret_cast<const char *>(record.objectIds[i]), 20);
        const quint64 handle = R3ApiObjectHandleSerializer::handleFromByte(id);
        handles.append(handle);
        qCDebug(r3ApiDeviceLogging) << "ObjectId" << handle << "(" << id.toHex() << ")";
    }
    return handles;
}

void R3ApiDevice::deleteObject(quint64 handle)
{
    checkReady();
    DeleteObject_t record;
    std::memset(&record, 0, sizeof record);
    putId(record.objectId, handle);
    const R3ApiRc rc = m_r3api->deleteObject(&record);
    if (rc != 0)
        throw VumoException(QStringLiteral("deleteObject failed: %1").arg(rcText(rc)), 0);
}

void R3ApiDevice::createObject(quint64 handle, const QByteArray &data)
{
    qCDebug(r3ApiDeviceLogging) << "createObject 1";
    checkReady();
    CreateObject_t record;
    std::memset(&record, 0, sizeof record);
    putId(record.objectId, handle);
    record.data = reinterpret_cast<const unsigned char *>(data.constData());
    record.length = uint32_t(data.size());
    qCDebug(r3ApiDeviceLogging) << "createObject 1" << 1;
    const R3ApiRc rc = m_r3api->createObject(&record);
    if (rc != 0)
        throw VumoException(QStringLiteral("saveObject failed: %1").arg(rcText(rc)), 0);
    qCDebug(r3ApiDeviceLogging) << "createObject 2" << 0;
}

void R3ApiDevice::saveObject(quint64 handle, const QByteArray &data)
{
    checkReady();
    try {
        deleteObject(handle);
    } catch (const VumoException &e) {
        qCDebug(r3ApiDeviceLogging) << e.what();
    }
    qCDebug(r3ApiDeviceLogging) << "delete 1";
    createObject(handle, data);
}

QByteArray R3ApiDevice::readObject(quint64 handle)
{
    checkReady();
    std::vector<unsigned char> buffer(ValueCapacity, 0);
    GetAttributeValue_t record;
    std::memset(&record, 0, sizeof record);
    putId(record.objectId, handle);
    record.buffer = buffer.data();
    record.length = ValueCapacity;
    const R3ApiRc rc = m_r3api->getAttributeValue(&record);
    if (rc != 0)
        throw VumoException(QStringLiteral("findObject failed: %1").arg(rcText(rc)), 0);
    return QByteArray(reinterpret_cast<const char *>(buffer.data()),
                      int(std::min<uint32_t>(record.length, ValueCapacity)));
}

KeyPair R3ApiDevice::createKeyPair(int bits, const QByteArray &keyId)
{
    checkReady();
    const uint32_t capacity = bits > 0 ? uint32_t(bits) * 16 : 0;
    std::vector<unsigned char> buffer(capacity, 0);
    GenerateKeypair_t record;
    record.keyParameter = uint32_t(bits);
    record.publicKey = buffer.data();
    record.length = capacity;
    const R3ApiRc rc = m_r3api->generateKeypair(&record);
    if (rc != 0)
        throw VumoException(
            QStringLiteral("R3API_GenerateKeypair finished with code %1 (%2)").arg(rc).arg(rcText(rc)), 0);
    const QByteArray blob(reinterpret_cast<const char *>(buffer.data()), int(std::min(record.length, capacity)));
    qCDebug(r3ApiDeviceLogging).noquote()
        << "R3API_GenerateKeypair public key length: " << blob.size() << "\n" << blob.toHex();
    const R3ApiPublicKeyExtractor key(blob);
    if (key.error()) {
        const int zero = blob.indexOf('\0');
        throw VumoException(QStringLiteral("Can't parsing public key from r3api: \n %1 \n %2")
                                .arg(key.errorMessage(), QString::fromLatin1(zero < 0 ? blob : blob.left(zero))),
                            0);
    }
    int idLength = keyId.indexOf('\0');
    const QByteArray id = idLength < 0 ? keyId : keyId.left(idLength);
    ObjectPtr publicKey(new Object);
    ObjectPtr privateKey(new Object);
    for (const ObjectPtr &object : {privateKey, publicKey}) {
        object->set_attr_modulus(key.modulus().toStdString());
        object->set_attr_exponent(key.exponent().toStdString());
        object->set_attr_modulus_bits(uint32_t(bits));
        object->set_attr_key_id(id.toStdString());
    }
    privateKey->set_attr_private(true);
    return qMakePair(privateKey, publicKey);
}

QByteArray R3ApiDevice::sign(SignatureType, const QByteArray &, const QByteArray &data)
{
    checkReady();
    std::vector<unsigned char> buffer(SignatureCapacity, 0);
    Sign_t record;
    record.data = reinterpret_cast<const unsigned char *>(data.constData());
    record.dataLength = uint32_t(data.size());
    record.signature = buffer.data();
    record.signatureLength = SignatureCapacity;
    record.keyReference = 1;
    const R3ApiRc rc = m_r3api->sign(&record);
    if (rc != 0)
        throw VumoException(rcText(rc), int32_t(rc));
    const QByteArray signature(reinterpret_cast<const char *>(buffer.data()),
                               int(std::min<uint32_t>(record.signatureLength, SignatureCapacity)));
    qCDebug(r3ApiDeviceLogging) << signature.toHex();
    return signature;
}

} // namespace vumo
