#pragma once

#include "device.h"

#include <r3api/abstractr3api.h>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(r3ApiDeviceLogging)

namespace vumo {

// A token driven through the device API object. Keeps no state of its own
// besides the serial number: which token it reaches is decided by the
// handle inside the device API object, which initalize opens.
class R3ApiDevice : public Device
{
public:
    R3ApiDevice() = default;
    explicit R3ApiDevice(const QSharedPointer<AbstractR3Api> &r3api);
    R3ApiDevice(const QSharedPointer<AbstractR3Api> &r3api, const QByteArray &serialNumber);
    ~R3ApiDevice() override;

    QList<DevicePtr> findDevices() override;
    void initalize() override;
    bool login() override;
    void logout() override;
    DeviceInfoPtr readDeviceInfo() override;
    QList<quint64> objectList() override;
    void deleteObject(quint64 handle) override;
    void createObject(quint64 handle, const QByteArray &data) override;
    void saveObject(quint64 handle, const QByteArray &data) override;
    QByteArray readObject(quint64 handle) override;
    KeyPair createKeyPair(int bits, const QByteArray &keyId) override;
    QByteArray sign(SignatureType type, const QByteArray &keyId, const QByteArray &data) override;
    DevicePtr createInstance(const QByteArray &serialNumber) override;

    // The very object through which this device sends its commands; the
    // token's reader manager shares it so that both use one handle and lock.
    QSharedPointer<AbstractR3Api> r3api() const { return m_r3api; }
    void setR3api(const QSharedPointer<AbstractR3Api> &r3api) { m_r3api = r3api; }

    // Size of the buffers for a stored value and a signature.
    static constexpr int ValueCapacity = 16384;
    static constexpr int SignatureCapacity = 500;

private:
    void checkReady() const;
    QString rcText(R3ApiRc rc) const;

    QSharedPointer<AbstractR3Api> m_r3api;
};

// Object handle <-> the first 8 bytes of a 20-byte object id.
class R3ApiObjectHandleSerializer
{
public:
    static QByteArray handleToByte(quint64 handle);
    static quint64 handleFromByte(const QByteArray &bytes);
};

// Parses the public key blob of the key-generation command:
// 81 82 L(2) modulus 82 E(1) exponent.
class R3ApiPublicKeyExtractor
{
public:
    explicit R3ApiPublicKeyExtractor(const QByteArray &blob);

    QByteArray modulus() const { return m_modulus; }
    QByteArray exponent() const { return m_exponent; }
    int keySize() const { return m_keySize; }
    bool error() const { return m_error; }
    QString errorMessage() const { return m_errorMessage; }

private:
    void fail(const QString &message);

    QByteArray m_modulus;
    QByteArray m_exponent;
    int m_keySize = 0;
    bool m_error = true;
    QString m_errorMessage;
};

} // namespace vumo
