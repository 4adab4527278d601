#pragma once

#include "filter.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace orlaxe {
namespace system {
class Settings;
}
} // namespace orlaxe

Q_DECLARE_LOGGING_CATEGORY(accessControlFilterLogging)

// CORS gate. A request with an "Origin" passes only when the origin's host
// is accepted: an accepted-domain pattern must match the whole host, or the
// whole part after one of its dots (the domain and its subdomains). A browser
// request from another site without an "Origin" (an image, a form, a no-cors
// fetch) is refused the same way, unless it is a top-level navigation.
// Passing requests get the CORS answer headers; preflights are answered here.
class AccessControlFilter : public Filter
{
public:
    // Regular expressions, one per accepted domain; empty and invalid
    // entries accept nothing.
    explicit AccessControlFilter(QStringList acceptedDomains);

    bool filterProcess(QSharedPointer<http::server::Request> request,
                       QSharedPointer<http::server::Response> response) override;

    // The patterns configured in "ch.orlaxe.vumo-service/acceptedDomains";
    // none when the setting is absent, so no browser origin is accepted.
    static QStringList acceptedDomains(const orlaxe::system::Settings &settings);

private:
    struct Pattern
    {
        QString text;
        QRegularExpression expression;
    };
    // What an "Origin" value comes to: its host and the first pattern that
    // accepts it (-1: none), or not a valid URL.
    struct OriginCheck
    {
        bool valid = false;
        QString host;
        int pattern = -1;
    };
    static constexpr int maxRememberedOrigins = 64;

    OriginCheck checkOrigin(const QString &origin);

    std::vector<Pattern> m_acceptedDomains;
    QHash<QString, OriginCheck> m_checkedOrigins;
};
