#pragma once

#include "format/jsonprocessor.h"

#include <http/controller.h>

#include <orlaxe/smartcard/types.h>

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CardReader;

namespace vumo {
class VumoManager;
}

// Base of the card, reader and token controllers: holds what the route
// table hands over and fixes the form of every answer. A derived controller
// answers exactly once in process(), which runs in onNewRequest().
class VumoManagerProxyController : public http::Controller
{
public:
    VumoManagerProxyController() = default;
    ~VumoManagerProxyController() override;

    void release() override;
    void setRequest(QSharedPointer<http::server::Request> request) override;
    void setResponse(QSharedPointer<http::server::Response> response) override;
    void onNewRequest() override;

    void setVumoManager(QSharedPointer<vumo::VumoManager> vumoManager) { m_vumoManager = std::move(vumoManager); }
    void setProvider(QSharedPointer<orlaxe::smartcard::Provider> provider) { m_provider = std::move(provider); }
    void setCardReader(QSharedPointer<CardReader> cardReader) { m_cardReader = std::move(cardReader); }
    // The texts that the route's expression captured, the whole match first.
    void setTexts(QStringList texts) { m_texts = std::move(texts); }

protected:
    virtual void process() = 0;

    // 200 with the JSON content type and the body as it is.
    void respondOk(QByteArray body);
    // Errors: {"code", "error"} as indented JSON, without a content type.
    void respondNotFound(QString message = QStringLiteral("Not found."));
    void respondBadRequest(QString message = QStringLiteral("Bad request."));
    void respondForbidden(QString message = QStringLiteral("Access denied."));
    // 500 in the same form, for a failure of the device.
    void respondFailed(QString message);

    QSharedPointer<vumo::VumoManager> m_vumoManager;
    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    QSharedPointer<CardReader> m_cardReader;
    QSharedPointer<http::server::Request> m_request;
    QSharedPointer<http::server::Response> m_response;
    QStringList m_texts;
    JsonProcessor m_jsonProcessor;

private:
    void respondError(int status, const QString &message);
};
