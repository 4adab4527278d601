#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <fhir/stu3/operationoutcome.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/practitioner.h>

#include <QBuffer>
#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(requestMyvAccessLogging)

// Asks the local service to grant an organisation access to a patient's
// dossier at the vaccination-record service: POST of a FHIR Parameters
// resource (the patient, the practitioner, the context id) on base +
// "/myvaccines/$authorize". The answer's Parameters must hold a "status"
// parameter "authorized": then `done` and `success`; otherwise `done` and
// an `error` with the code 500. A transport failure emits `error` twice:
// first the network layer's text, then the outcome of the answer rules with
// the OperationOutcome of the answer's body. The body is made at
// construction. The request deletes itself after its answer.
class RequestMyvAccess : public QObject
{
    Q_OBJECT

public:
    struct Error
    {
        int httpCode = 0;
        QString message;
        domain::OperationOutcome operationOutcome;
    };

    RequestMyvAccess(const QString &baseUrl, QNetworkAccessManager *manager, const QString &contextId,
                     const domain::Patient &patient, const domain::Practitioner &practitioner, QObject *parent);
    // The patient by its dossier id (myvId) and insurance-card number (card),
    // the practitioner by GLN (gln) and organisation id (org).
    RequestMyvAccess(const QString &baseUrl, QNetworkAccessManager *manager, const QString &contextId,
                     const QString &myvId, const QString &org, const QString &gln, const QString &card,
                     QObject *parent);

    void createData(const QString &contextId, const domain::Patient &patient, const domain::Practitioner &practitioner);
    void send();
    void requestDone();
    // Default 30000 ms; an expiry is a transport failure.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // What an answer tells: the answer object and whether it confirms the
    // access (ok), or the failure with the service's OperationOutcome.
    struct Confirmation
    {
        QJsonObject object;
        bool confirmed = false;
    };
    static webservice::request::Reading<Confirmation, Error> readAnswer(const webservice::request::Received &received);

signals:
    void error(RequestMyvAccess::Error message);
    void done(QJsonObject object);
    void success();

private:
    QNetworkAccessManager *m_manager;
    QByteArray m_body;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
};
