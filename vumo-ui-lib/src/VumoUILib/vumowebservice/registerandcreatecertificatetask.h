#pragma once

#include <VumoUILib/credential.h>
#include <VumoUILib/vumowebservice/certificateservice.h>

#include <QDateTime>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(registerAndCreateCertificateTaskLogging)

namespace task {

class CreateCertificateTask;

// Enrols a client certificate for one service and GLN on this device: the
// device is registered at the vendor's web service with the registration
// code, then the certificate part runs (CreateCertificateTask). Progress goes
// out as "Register for <service> ..." and "Create <service> certificate ...";
// `success` carries a keychain credential and the validity, `error` the
// failing step's text (a failed registration may tell twice). The task
// deletes itself after its outcome; it must live on the heap.
class RegisterAndCreateCertificateTask : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        Credential credential;
        QDateTime validFrom;
        QDateTime validUntil;
    };

    // The certificate service must outlive the task. The certificate files
    // go into the work directory, which the caller keeps private and
    // removes.
    RegisterAndCreateCertificateTask(certificate::CertificateService &certificateService, const QString &service,
                                     const QString &gln, const QString &registrationCode,
                                     const QString &workDirectory, QObject *parent);

signals:
    void error(QString message);
    void success(Result result);
    void statusChanged(QString message);

public slots:
    void start();
    void onDeviceRegistered(QJsonObject device);

private:
    QString m_service;
    QString m_gln;
    QString m_registrationCode;
    CreateCertificateTask *m_createCertificateTask;
};

} // namespace task
