#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QBuffer>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace webservice {
namespace request {

Q_DECLARE_LOGGING_CATEGORY(setContextLogging)

// Publishes members of a context: PUT of the document on base + "/context/"
// + id + "/". The service merges the top-level members (creating the context
// when it has none under the id) and `done` carries the whole merged
// context. The document is serialised at construction. The request deletes
// itself after its answer.
class SetContext : public QObject
{
    Q_OBJECT

public:
    SetContext(const QString &baseUrl, const QString &contextId, const QJsonDocument &document,
               QNetworkAccessManager *manager, QObject *parent);

    void send();
    // As CreateContext::waitForFinished.
    void waitForFinished(int msecs);
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }
    // The context loop's run of failures, which the answer continues.
    void setFailureRun(FailureRun *run) { m_call.setFailureRun(run); }

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(QJsonObject object);

private:
    QNetworkAccessManager *m_manager;
    QBuffer *m_buffer = nullptr;
    QString m_contextId;
    QString m_baseUrl;
    QByteArray m_body;
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
