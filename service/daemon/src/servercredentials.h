#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <chrono>

Q_DECLARE_LOGGING_CATEGORY(serverCredentialsLogging)

// The TLS identity of the local service: its private key, its certificate for
// the host alias and the certificate of the local authority that issued it.
//
// Nothing is built into the executable. The installed service runs as an
// unprivileged user, and what users trust must not be that user's: root makes
// the identity in a folder of its own (makeIdentity, the service's
// "--make-identity" start-up step) and the service only reads it there
// (Mode::ReadOnly). A service run from a build makes its own (Mode::MakeWhenNeeded),
// at the settings "ch.orlaxe.vumo-service/tls.key", ".../tls.certificate" and
// ".../tls.authority" (defaults "vumo-service.key", "vumo-service.crt" and
// "vumo-service-ca.crt" in the system-scope configuration directory).
//
// An identity that is missing, unreadable or expired, whose key does not
// belong to its certificate, or whose authority may vouch for more than web
// servers, is made anew; the authority's key is thrown away right after
// signing, so it can vouch for nothing else. When there is no usable identity
// the key stays null.
class ServerCredentials
{
public:
    struct Files
    {
        QString key;
        QString certificate;   // PEM: the server certificate, then the authority's
        QString authority;     // PEM: the authority's certificate, for clients to trust
    };

    enum class Mode {
        MakeWhenNeeded, // the service's own identity
        ReadOnly,       // root's: a critical message, not a new identity, when it is unusable
    };

    // The service's own identity, at the paths from its settings.
    ServerCredentials();
    explicit ServerCredentials(const Files &files, Mode mode = Mode::MakeWhenNeeded);

    QSslKey getKey() const { return m_key; }
    QSslCertificate getCert() const { return m_cert; }
    QSslCertificate getCaCert() const { return m_caCert; }

    static Files configuredFiles();
    // The three files in a folder of root's identity.
    static Files identityFiles(const QString &directory);
    // The service's view of root's identity folder: VUMO_IDENTITY_DIR, else
    // the installed default. Root's step takes its folder from the command line.
    static QString identityDirectory();

    // Root's start-up step: keeps a usable identity in `directory` and makes a
    // new one otherwise. The folder is made when missing; an existing one
    // must be the caller's and closed to group and others' writing, and is
    // never followed when it is a link. Either way it is set to 0755 (root's
    // group, run as root). One step at a time: each holds the folder's lock
    // file ".lock" (0600, the caller's alone), waiting at most `lockWait` for
    // another. The key is 0640 and, run as root, of `keyGroup`; the
    // certificates are 0644. Nothing is read or written outside the folder.
    // Returns why it failed, or an empty text.
    static QString makeIdentity(const QString &directory, const QString &keyGroup,
                                std::chrono::milliseconds lockWait = std::chrono::seconds(30));

private:
    bool load(const Files &files, Mode mode);
    bool create(const Files &files);

    QSslKey m_key;
    QSslCertificate m_cert;
    QSslCertificate m_caCert;
};
