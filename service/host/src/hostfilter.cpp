#include "hostfilter.h"

#include <orlaxe/system/servicehost.h>
#include <orlaxe/system/settings.h>

#include <logvalue.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(hostFilterLogging, "ch.orlaxe.vumo-service.hostfilter")

namespace {

QString addressForm(const QHostAddress &address)
{
    QHostAddress plain(address);
    plain.setScopeId(QString());
    if (plain.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + plain.toString().toLower() + QLatin1Char(']');
    return plain.toString();
}

} // namespace

HostFilter::HostFilter(const QStringList &acceptedHosts)
{
    for (const QString &name : {orlaxe::system::serviceHostAlias(), QStringLiteral("localhost"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("[::1]")})
        m_accepted.insert(name);
    for (const QString &entry : acceptedHosts) {
        const QString host = hostOf(entry.trimmed());
        if (!host.isEmpty())
            m_accepted.insert(host);
        else if (!entry.trimmed().isEmpty())
            qCWarning(hostFilterLogging) << "Accepted host" << entry << "is not a host name or address; ignored.";
    }
}

QString HostFilter::hostOf(const QString &value)
{
    // A name of letters, digits, hyphens and dots, an IPv4 address, or an
    // IPv6 address in brackets, each with an optional port.
    static const QRegularExpression form(
        QStringLiteral("\\A(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?\\.?)(?::[0-9]{0,5})?\\z"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return QString();
    QString host = match.captured(1).toLower();
    if (host.startsWith(QLatin1Char('['))) {
        // Written the way the address is written elsewhere: "[::1]" for "[0::1]".
        const QHostAddress address(host.mid(1, host.size() - 2));
        return address.protocol() == QAbstractSocket::IPv6Protocol ? addressForm(address) : QString();
    }
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1); // the same name, written as fully qualified
    return host;
}

QStringList HostFilter::acceptedHosts(const orlaxe::system::Settings &settings, bool listeningOnAnyAddress)
{
    QStringList hosts = settings.value(QStringLiteral("ch.orlaxe.vumo-service/acceptedHosts")).toStringList();
    if (listeningOnAnyAddress) {
        const QString name = QHostInfo::localHostName();
        hosts << name;
        if (!QHostInfo::localDomainName().isEmpty())
            hosts << name + QLatin1Char('.') + QHostInfo::localDomainName();
        for (const QHostAddress &address : QNetworkInterface::allAddresses())
            hosts << addressForm(address);
    }
    return hosts;
}

bool HostFilter::filterProcess(QSharedPointer<http::server::Request> request,
                               QSharedPointer<http::server::Response> response)
{
    const QString value = request->header(QStringLiteral("Host"));
    // Without a Host the request did not come through a browser, which always
    // names the host it means.
    if (value.isEmpty())
        return true;
    // Clients name the same few hosts over and over.
    if (m_acceptedValues.contains(value))
        return true;
    const QString host = hostOf(value);
    if (!host.isEmpty() && m_accepted.contains(host)) {
        if (m_acceptedValues.size() >= maxRemembered)
            m_acceptedValues.clear();
        m_acceptedValues.insert(value);
        return true;
    }
    qCWarning(hostFilterLogging).noquote() << "Request for a host this service does not answer for refused:"
                                           << logvalue::text(value, 256);
    response->writeHead(421);
    response->end(QByteArrayLiteral("Misdirected Request."));
    return false;
}
