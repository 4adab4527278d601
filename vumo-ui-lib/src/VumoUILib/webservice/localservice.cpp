/*
 * Works out where the local service is and which certificates a connection to it trusts. The
 * settings are read on every call, so a change applies from the next call on, and empty or invalid
 * values give way to defaults. The certificates of the authority file sit in one process-wide
 * cache under a mutex. localServiceSslConfiguration() refreshes that cache when the file's stat
 * data differ, rereadLocalServiceAuthority() in every case.
 */
#include "localservice.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QSslCertificate>
#include <QSslSocket>

#include <orlaxe/system/applicationpaths.h>
#include <vumo/installdefaults.h>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(localServiceLogging, "ch.orlaxe.vumo.vumoui.localservice")

namespace webservice {

QString localServiceHost()
{
    const QString host = QSettings().value(localServiceHostKey()).toString();
    return host.isEmpty() ? defaultLocalServiceHost() : host;
}

int localServicePort()
{
    return portSetting(localServicePortKey(), defaultLocalServicePort());
}

QString localServiceProtocol()
{
    const QString protocol = QSettings().value(localServiceProtocolKey()).toString();
    if (protocol.isEmpty())
        return defaultLocalServiceProtocol();
    // The comparison is case-sensitive: "HTTPS" is refused with a warning and the default applies.
    if (protocol != QLatin1String("https") && protocol != QLatin1String("http")) {
        qCWarning(localServiceLogging) << "Ignoring invalid protocol" << protocol << "in" << localServiceProtocolKey();
        return defaultLocalServiceProtocol();
    }
    return protocol;
}

QString localServiceBaseUrl()
{
    return QStringLiteral("%1://%2:%3").arg(localServiceProtocol(), localServiceHost()).arg(localServicePort());
}

bool isLocalServiceUrl(const QUrl &url)
{
    // QUrl::port() is -1 for a URL without an explicit port, while localServicePort() lies between
    // 1 and 65535, so such a URL does not match. The scheme plays no part here.
    if (url.port() != localServicePort())
        return false;
    const QString host = url.host();
    // QUrl::host() returns an IPv6 address without its brackets, hence the bare "::1".
    return host.compare(localServiceHost(), Qt::CaseInsensitive) == 0
           || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool localServiceAllowsUnsafeHttp()
{
    return QSettings().value(localServiceUnsafeHttpKey(), false).toBool();
}

int portSetting(const QString &key, int defaultPort)
{
    const QVariant value = QSettings().value(key);
    // An absent setting is the normal case and takes the default without a warning; only a value
    // that is set but unusable is logged.
    if (!value.isValid())
        return defaultPort;
    bool ok = false;
    // Going through the string treats numbers and text alike. "8743" passes, "80a" fails the
    // conversion, and "0" and "70000" convert but fall outside the range.
    const int port = value.toString().toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        qCWarning(localServiceLogging) << "Ignoring invalid port" << value.toString() << "in" << key;
        return defaultPort;
    }
    return port;
}

QString defaultLocalServiceAuthorityFile()
{
    const QString name = QStringLiteral("vumo-service-ca.crt");
    // Root makes the installed service's identity in a folder of its own.
    const QString identity = qEnvironmentVariable("VUMO_IDENTITY_DIR");
    // Tested first, so this folder wins when both environment variables are set.
    if (!identity.isEmpty())
        return QDir::cleanPath(identity + QLatin1Char('/') + name);
    // A service run from a build on a system root of its own makes its own.
    if (!qEnvironmentVariableIsEmpty("OX_SYSTEM_ROOT")) {
        return QDir::cleanPath(orlaxe::system::ApplicationPaths::systemRoot()
                               + QStringLiteral("/Library/Application Support/Orlaxe/Vumo-Service/configuration/") + name);
    }
    return QDir::cleanPath(QString::fromUtf8(vumo::installdefaults::identityDirectory) + QLatin1Char('/') + name);
}

QString localServiceAuthorityFile()
{
    const QString file = QSettings().value(localServiceAuthorityKey()).toString();
    return file.isEmpty() ? defaultLocalServiceAuthorityFile() : file;
}

namespace {

// What identifies one version of the authority file: it is read again only
// when one of these changes (a new file under the path has a new inode).
struct AuthorityVersion
{
    QString path;
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    static AuthorityVersion of(const QString &path)
    {
        AuthorityVersion version;
        version.path = path;
        struct stat status;
        // When stat() fails, the fields stay zero and exists stays false. Two looks at a missing
        // file therefore compare equal, and it is not opened again for each request.
        if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            version.exists = true;
            version.device = quint64(status.st_dev);
            version.inode = quint64(status.st_ino);
            version.size = qint64(status.st_size);
            version.modifiedSeconds = qint64(status.st_mtim.tv_sec);
            // Tells apart two writes of equal size within the same second, where the file system
            // records such fine times.
            version.modifiedNanoseconds = qint64(status.st_mtim.tv_nsec);
        }
        return version;
    }

    bool operator==(const AuthorityVersion &other) const
    {
        return path == other.path && exists == other.exists && device == other.device && inode == other.inode
               && size == other.size && modifiedSeconds == other.modifiedSeconds
               && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

// What was read of the authority file, shared by every request.
struct AuthorityCache
{
    QBasicMutex mutex;
    // False until the first readFile(), so the first request loads the file whatever version
    // holds.
    bool read = false;
    AuthorityVersion version;
    QList<QSslCertificate> own;
    // Empty when the last read went well; otherwise the text already logged, against which the
    // next problem is compared.
    QString lastProblem;

    // Under the mutex.
    void readFile(const QString &path, const AuthorityVersion &now)
    {
        qCDebug(localServiceLogging).noquote() << "Reading the local service's authority" << path;
        QFile file(path);
        QString problem;
        // Cleared before the file is opened: after a failed read the earlier certificates are no
        // longer trusted.
        own.clear();
        if (!file.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("Cannot read the local service's authority %1: %2").arg(path, file.errorString());
        } else {
            own = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            // fromData() reports no error for content that is not PEM, it just returns an empty
            // list.
            if (own.isEmpty())
                problem = QStringLiteral("No certificate in the local service's authority %1").arg(path);
        }
        // A missing file is told once, not on every poll, and once when it
        // is read again.
        if (!problem.isEmpty() && problem != lastProblem)
            qCWarning(localServiceLogging).noquote() << problem;
        else if (problem.isEmpty() && !lastProblem.isEmpty())
            qCInfo(localServiceLogging).noquote()
                << QStringLiteral("The local service's authority %1 is read again.").arg(path);
        lastProblem = problem;
        // Set after a failed read as well, which keeps a missing file from being tried again until
        // its version changes or a reread is asked for.
        read = true;
        // This version was taken before the file was opened. If the file is replaced in between,
        // the next request sees a different version and reads again.
        version = now;
    }
};

AuthorityCache &authorityCache()
{
    // Built on first use, and C++ guarantees that threads arriving together get the same, fully
    // constructed cache.
    static AuthorityCache cache;
    return cache;
}

} // namespace

QSslConfiguration localServiceSslConfiguration()
{
    // Reading the system's store costs a directory walk; it does not change
    // while the library runs.
    static const QList<QSslCertificate> systemAuthorities = QSslConfiguration::systemCaCertificates();

    // Every request asks: the file is read only when it changed.
    QList<QSslCertificate> authorities = systemAuthorities;
    const QString path = localServiceAuthorityFile();
    const AuthorityVersion version = AuthorityVersion::of(path);
    {
        AuthorityCache &cache = authorityCache();
        const QMutexLocker locker(&cache.mutex);
        if (!cache.read || !(version == cache.version))
            cache.readFile(path, version);
        // Appended while the mutex is held, because another thread may be replacing the list in
        // readFile().
        authorities += cache.own;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the configuration's whole list, which is why the system's authorities had to be put
    // into it above.
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QList<QSslCertificate> rereadLocalServiceAuthority()
{
    const QString path = localServiceAuthorityFile();
    AuthorityCache &cache = authorityCache();
    const QMutexLocker locker(&cache.mutex);
    // Skips the version comparison, yet stores the current version, so the next
    // localServiceSslConfiguration() uses this result unless the file changes again.
    cache.readFile(path, AuthorityVersion::of(path));
    // The returned copy is made before the locker releases the mutex.
    return cache.own;
}

} // namespace webservice
