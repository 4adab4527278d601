#include "controller/vumomanagerproxycontrollerstrategy.h"

#include "card/cardreader.h"
#include "controller/cardcontrollers.h"
#include "controller/tokencontrollers.h"

#include <orlaxe/smartcard/provider.h>

#include <vumo/vumomanager.h>

VumoManagerProxyControllerStrategy::VumoManagerProxyControllerStrategy(
    QSharedPointer<vumo::VumoManager> vumoManager, QSharedPointer<orlaxe::smartcard::Provider> provider, QSharedPointer<CardReader> cardReader,
    QSharedPointer<MessageFilter> messageFilter)
    : m_vumoManager(std::move(vumoManager))
    , m_provider(std::move(provider))
    , m_cardReader(std::move(cardReader))
    , m_messageFilter(std::move(messageFilter))
{
    QVector<QPair<QRegularExpression, Factory>> routes;
    routes.append({QRegularExpression(QStringLiteral("^/vumo/card/$")),
                   [this] { return new CardListController(m_messageFilter); }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/reader/$")), [] { return new ReaderListController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/$")), [] { return new TokenListController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/([A-Za-z0-9]+)/$")),
                   [] { return new TokenGetController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/([A-Za-z0-9]+)/init/$")),
                   [] { return new TokenInitializeController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/([A-Za-z0-9]+)/object/$")),
                   [] { return new ObjectListController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/([A-Za-z0-9]+)/object/(\\d+)/$")),
                   [] { return new ObjectGetController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/([A-Za-z0-9]+)/login/$")),
                   [] { return new TokenLoginController; }});
    routes.append({QRegularExpression(QStringLiteral("^/vumo/token/([A-Za-z0-9]+)/logout/$")),
                   [] { return new TokenLogoutController; }});
    m_routes.insert(http::server::Request::HTTP_GET, routes);
}

VumoManagerProxyControllerStrategy::~VumoManagerProxyControllerStrategy() = default;

http::Controller *VumoManagerProxyControllerStrategy::createController(QSharedPointer<http::server::Request> request)
{
    if (!request)
        return nullptr;
    const auto routes = m_routes.constFind(request->method());
    if (routes == m_routes.cend())
        return nullptr;
    const QString subject = request->url().toString();
    // Every route lies under "/vumo/".
    if (!subject.startsWith(QLatin1String("/vumo/")))
        return nullptr;
    for (const auto &route : *routes) {
        const QRegularExpressionMatch match = route.first.match(subject);
        if (!match.hasMatch())
            continue;
        VumoManagerProxyController *controller = route.second();
        controller->setVumoManager(m_vumoManager);
        controller->setProvider(m_provider);
        controller->setCardReader(m_cardReader);
        controller->setTexts(match.capturedTexts());
        return controller;
    }
    return nullptr;
}
