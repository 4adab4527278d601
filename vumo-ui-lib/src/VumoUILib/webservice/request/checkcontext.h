#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace webservice {
namespace request {

Q_DECLARE_LOGGING_CATEGORY(checkContextLogging)

// Whether the service still holds a context: GET of base + "/context/" + id
// + "/", of which only the status counts. A service that started anew holds
// none of the contexts of its predecessor, and a long poll on such an id
// waits for ever (another client may store a context under it). The request
// deletes itself after its answer.
class CheckContext : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Held,        // 200
        Missing,     // 404
        Unreachable, // no connection: refused, reset, closed
        Failed       // anything else: another status, a time-out, TLS
    };
    Q_ENUM(Outcome)

    CheckContext(const QString &baseUrl, const QString &contextId, QNetworkAccessManager *manager, QObject *parent);

    void send();

    static Outcome outcomeOf(const Received &received);

public slots:
    void requestDone();

signals:
    // The message is the network layer's text when the check did not reach
    // a verdict; empty otherwise.
    void done(webservice::request::CheckContext::Outcome outcome, const QString &message);

private:
    QNetworkAccessManager *m_manager;
    QString m_contextId;
    QString m_baseUrl;
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
