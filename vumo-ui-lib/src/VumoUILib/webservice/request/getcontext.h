#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace webservice {
namespace request {

Q_DECLARE_LOGGING_CATEGORY(getContextLogging)

// Reads one context: GET of base + "/context/" + id + "/", joined as they
// stand. Either `send()` and the signals, or `execute()`, once. The request
// deletes itself after its answer.
class GetContext : public QObject
{
    Q_OBJECT

public:
    GetContext(const QString &baseUrl, const QString &contextId, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Sends and waits, handling the thread's events, for the answer: the
    // context, or {} when the request failed or ran into its time-out. The
    // request may be gone when it returns.
    QJsonObject execute();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The context object of an answer, or the failure's text.
    static Reading<QJsonObject> readAnswer(const Received &received);

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(QJsonObject object);

private:
    QNetworkAccessManager *m_manager;
    QString m_contextId;
    QString m_baseUrl;
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
