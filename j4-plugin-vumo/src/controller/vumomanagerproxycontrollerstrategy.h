#pragma once

#include "controller/messagefilter.h"

#include <http/controllerstrategy.h>
#include <http/server/request.h>

#include <orlaxe/smartcard/types.h>

#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QVector>

#include <functional>

class CardReader;

namespace vumo {
class VumoManager;
}
class VumoManagerProxyController;

// The card, reader and token routes: GET only, the whole request target
// (path and query) matched against anchored expressions, so a path without
// its final slash or with a query reaches no controller.
class VumoManagerProxyControllerStrategy : public http::ControllerStrategy
{
public:
    VumoManagerProxyControllerStrategy(QSharedPointer<vumo::VumoManager> vumoManager,
                                       QSharedPointer<orlaxe::smartcard::Provider> provider,
                                       QSharedPointer<CardReader> cardReader,
                                       QSharedPointer<MessageFilter> messageFilter);
    ~VumoManagerProxyControllerStrategy() override;

    http::Controller *createController(QSharedPointer<http::server::Request> request) override;

private:
    using Factory = std::function<VumoManagerProxyController *()>;

    QSharedPointer<vumo::VumoManager> m_vumoManager;
    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    QSharedPointer<CardReader> m_cardReader;
    QSharedPointer<MessageFilter> m_messageFilter;
    QMap<http::server::Request::HttpMethod, QVector<QPair<QRegularExpression, Factory>>> m_routes;
};
