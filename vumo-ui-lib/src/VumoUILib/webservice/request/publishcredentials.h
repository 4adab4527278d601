#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include "structure/content/credentialvariable.h"

#include <QBuffer>
#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QVector>

namespace webservice {
namespace request {

Q_DECLARE_LOGGING_CATEGORY(publishCredentialsLogging)

// Hands the practitioner's credentials to a context of the local service:
// POST of the credential variables as a JSON array on base + "/context/" +
// id + "/credentials/". The body is made at construction and never logged.
// The request deletes itself after its answer.
class PublishCredentials : public QObject
{
    Q_OBJECT

public:
    PublishCredentials(const QString &baseUrl, const QString &contextId,
                       const QVector<structure::content::CredentialVariable> &credentials,
                       QNetworkAccessManager *manager, QObject *parent);

    void send();
    // As CreateContext::waitForFinished.
    void waitForFinished(int msecs);
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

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
