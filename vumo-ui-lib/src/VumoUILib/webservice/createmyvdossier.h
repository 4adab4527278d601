#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <fhir/stu3/patient.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(createMyvDossier)

// Asks the local service to create a dossier at the vaccination-record
// service: POST of the FHIR Patient on base + "/myvaccines/patient/". `done`
// carries the patient of the new dossier as answered. The request keeps its
// own copy of the patient, so the caller's may go before `send()`. It
// deletes itself after its answer.
class CreateMyvDossier : public QObject
{
    Q_OBJECT

public:
    CreateMyvDossier(const QString &baseUrl, QNetworkAccessManager *manager, const domain::Patient &patient,
                     QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The dossier's patient of an answer, or the failure's text: the
    // service's own message for its refusals.
    static webservice::request::Reading<domain::Patient> readAnswer(const webservice::request::Received &received);

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(domain::Patient patient);

private:
    QNetworkAccessManager *m_manager;
    domain::Patient m_patient;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
};
