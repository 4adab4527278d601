#pragma once

#include "basecontroller.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(contextEventControllerLogging)

class ContextControllerStrategy;
class ContextService;

// Long poll on one context: answers at once when the context differs from
// what this client was last given, otherwise at the context's next change.
// Ends its own life once it has answered.
class ContextEventController : public QObject, public BaseController
{
    Q_OBJECT

public:
    ContextEventController(ContextControllerStrategy &strategy, ContextService &contextService,
                           http::server::Request::HttpMethod method, const QString &id)
        : m_strategy(strategy), m_contextService(contextService), m_method(method), m_id(id)
    {
    }
    void onNewRequest() override;

private slots:
    void onContextChanged(const QString &key, const QJsonValue &context);

private:
    void setCacheHeaders();

    ContextControllerStrategy &m_strategy;
    QString m_item;
    ContextService &m_contextService;
    http::server::Request::HttpMethod m_method;
    QString m_id;
    QString m_client;
    bool m_newClient = false;
    bool m_answered = false;
};
