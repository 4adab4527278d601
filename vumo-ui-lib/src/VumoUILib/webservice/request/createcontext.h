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

Q_DECLARE_LOGGING_CATEGORY(createContextLogging)

// Creates a new context on the local service: POST of the document to the
// base followed by "/context/". `done` carries the answer, whose "_id" is the
// new context's id. The request deletes itself after its answer.
class CreateContext : public QObject
{
    Q_OBJECT

public:
    // The base is the service's scheme, host and port without a trailing
    // slash; the manager must outlive the request.
    CreateContext(const QString &baseUrl, const QJsonDocument &document, QNetworkAccessManager *manager,
                  QObject *parent);

    void send();
    // Waits, handling the thread's events, until the request has reported or
    // msecs have passed. The request may be gone afterwards.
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
    QString m_baseUrl;
    QByteArray m_body;
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
