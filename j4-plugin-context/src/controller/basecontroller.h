#pragma once

#include "http/controller.h"

#include <QSharedPointer>

// What every controller of the plug-in keeps: the request and its response.
class BaseController : public http::Controller
{
public:
    void release() override { delete this; }
    void setRequest(QSharedPointer<http::server::Request> request) override { m_request = request; }
    void setResponse(QSharedPointer<http::server::Response> response) override { m_response = response; }

protected:
    void answer(int status, const QByteArray &body = QByteArray(), const QString &contentType = QString())
    {
        if (!contentType.isEmpty())
            m_response->setHeader(QStringLiteral("Content-Type"), contentType);
        m_response->writeHead(status);
        m_response->end(body);
    }

    QSharedPointer<http::server::Request> m_request;
    QSharedPointer<http::server::Response> m_response;
};
