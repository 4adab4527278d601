#include "controller/vumomanagerproxycontroller.h"

#include "card/cardreader.h"

#include <http/server/request.h>
#include <http/server/response.h>

#include <orlaxe/smartcard/provider.h>

#include <vumo/vumomanager.h>

#include <QJsonDocument>
#include <QJsonObject>

VumoManagerProxyController::~VumoManagerProxyController() = default;

void VumoManagerProxyController::release()
{
    delete this;
}

void VumoManagerProxyController::setRequest(QSharedPointer<http::server::Request> request)
{
    m_request = std::move(request);
}

void VumoManagerProxyController::setResponse(QSharedPointer<http::server::Response> response)
{
    m_response = std::move(response);
}

void VumoManagerProxyController::onNewRequest()
{
    process();
}

void VumoManagerProxyController::respondOk(QByteArray body)
{
    if (!m_response)
        return;
    m_response->setHeader(QStringLiteral("Content-Type"), m_jsonProcessor.getContentType());
    m_response->writeHead(200);
    m_response->end(body);
}

void VumoManagerProxyController::respondNotFound(QString message)
{
    respondError(404, message);
}

void VumoManagerProxyController::respondBadRequest(QString message)
{
    respondError(400, message);
}

void VumoManagerProxyController::respondForbidden(QString message)
{
    respondError(403, message);
}

void VumoManagerProxyController::respondFailed(QString message)
{
    respondError(500, message);
}

void VumoManagerProxyController::respondError(int status, const QString &message)
{
    if (!m_response)
        return;
    QJsonObject error;
    error.insert(QStringLiteral("code"), status);
    error.insert(QStringLiteral("error"), message);
    m_response->writeHead(status);
    m_response->end(QJsonDocument(error).toJson(QJsonDocument::Indented));
}
