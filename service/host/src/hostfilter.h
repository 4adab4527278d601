#pragma once

#include "filter.h"

#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orlaxe {
namespace system {
class Settings;
}
} // namespace orlaxe

Q_DECLARE_LOGGING_CATEGORY(hostFilterLogging)

// Answers only requests addressed to a name of this machine. A web page
// whose own domain was made to resolve to 127.0.0.1 (DNS rebinding) would
// otherwise talk to the service as a page of the same origin; its requests
// still name that domain in "Host" and are refused with 421. Requests
// without a "Host" (HTTP/1.0 programs) pass.
class HostFilter : public Filter
{
public:
    // Host names or addresses (IPv6 in brackets), compared without regard to
    // case and port, accepted besides the service's own names.
    explicit HostFilter(const QStringList &acceptedHosts = QStringList());

    bool filterProcess(QSharedPointer<http::server::Request> request,
                       QSharedPointer<http::server::Response> response) override;

    // The entries of "ch.orlaxe.vumo-service/acceptedHosts"; when the service
    // listens on every address also the machine's host name and addresses.
    static QStringList acceptedHosts(const orlaxe::system::Settings &settings, bool listeningOnAnyAddress);

    // The host of a "Host" header value without its port, in lower case;
    // empty when the value is not a valid host[:port].
    static QString hostOf(const QString &value);

private:
    static constexpr int maxRemembered = 64;
    QSet<QString> m_accepted;
    // "Host" values seen and accepted, as they stood.
    QSet<QString> m_acceptedValues;
};
