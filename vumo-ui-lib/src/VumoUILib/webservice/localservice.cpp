#include "localservice.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QSslCertificate>
#include <QSslSocket>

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

bool localServiceAllowsUnsafeHttp()
{
    return QSettings().value(localServiceUnsafeHttpKey(), false).toBool();
}

int portSetting(const QString &key, int defaultPort)
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid())
        return defaultPort;
    bool ok = false;
    const int port = value.toString().toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        qCWarning(localServiceLogging) << "Ignoring invalid port" << value.toString() << "in" << key;
        return defaultPort;
    }
    return port;
}

QString defaultLocalServiceAuthorityFile()
{
    QString root = qEnvironmentVariable("OX_SYSTEM_ROOT");
    if (root.isEmpty())
        root = QDir::rootPath();
    return QDir::cleanPath(root + QStringLiteral("/Library/Application Support/Orlaxe/Vumo-Service/configuration/vumo-service-ca.crt"));
}

QString localServiceAuthorityFile()
{
    const QString file = QSettings().value(localServiceAuthorityKey()).toString();
    return file.isEmpty() ? defaultLocalServiceAuthorityFile() : file;
}

QSslConfiguration localServiceSslConfiguration()
{
    // Reading the system's store costs a directory walk; it does not change
    // while the library runs.
    static const QList<QSslCertificate> systemAuthorities = QSslConfiguration::systemCaCertificates();

    // Every request asks; a missing file is told once, not on every poll.
    static QString lastProblem;

    QList<QSslCertificate> authorities = systemAuthorities;
    const QString path = localServiceAuthorityFile();
    QFile file(path);
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("Cannot read the local service's authority %1: %2").arg(path, file.errorString());
    } else {
        const QList<QSslCertificate> own = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (own.isEmpty())
            problem = QStringLiteral("No certificate in the local service's authority %1").arg(path);
        authorities += own;
    }
    {
        static QBasicMutex mutex;
        const QMutexLocker locker(&mutex);
        if (!problem.isEmpty() && problem != lastProblem)
            qCWarning(localServiceLogging).noquote() << problem;
        lastProblem = problem;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

} // namespace webservice
