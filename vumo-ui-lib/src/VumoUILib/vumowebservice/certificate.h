#pragma once

#include <QDir>
#include <QString>

namespace certificate {

// The key, certificate and PKCS#12 files of an enrolled client certificate
// for one service and one GLN: "<service>-<GLN>.key", ".crt" and ".p12" in
// a directory (by default the application's data location), and the
// passwords of the key and of the PKCS#12 file. The passwords live only in
// the value.
class Certificate
{
public:
    Certificate(const QString &service, const QString &gln);
    Certificate(const Certificate &other) = default;
    Certificate &operator=(const Certificate &other) = default;

    const QString &keyPassword() const { return m_keyPassword; }
    void setKeyPassword(const QString &password) { m_keyPassword = password; }
    const QString &safeBagPassword() const { return m_safeBagPassword; }
    void setSafeBagPassword(const QString &password) { m_safeBagPassword = password; }

    QDir directory() const { return m_directory; }
    void setDirectory(const QDir &directory) { m_directory = directory; }

    QString getSafeBagPath() const;
    QString getCertificatePath() const;
    QString getKeyPath() const;

private:
    QString fileName(const QString &pattern) const;

    QString m_service;
    QString m_gln;
    QString m_keyPassword;
    QString m_safeBagPassword;
    QDir m_directory;
};

// The password of an enrolment's PKCS#12 file: the unsalted SHA-512 form of
// the device key ("$6$" and 128 hex digits). Computed by the openssl tool at
// each use, never stored; only "$6$" when the tool gave no digest.
QString transientPassword();

} // namespace certificate
