#pragma once

#include <VumoUILib/credential.h>
#include <VumoUILib/vumowebservice/certificateservice.h>

#include <QByteArray>
#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(createCertificateTaskLogging)

namespace task {

// The certificate part of an enrolment for one service and GLN on a
// registered device: fetches the subject from the vendor's web service, has
// the openssl tool make a key and a request (on the thread pool), has the
// request signed, writes the key, certificate and PKCS#12 files into the
// work directory and imports the PKCS#12 file into the keychain. `success`
// carries a keychain credential and the validity the service reported. The
// task deletes itself after its outcome; it must live on the heap.
class CreateCertificateTask : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        Credential credential;
        QDateTime validFrom;
        QDateTime validUntil;
    };

    // The certificate service must outlive the task.
    CreateCertificateTask(certificate::CertificateService &certificateService, const QString &service,
                          const QString &gln, const QString &workDirectory, QObject *parent);
    // A key generation still running is left to finish; its files are
    // removed then.
    ~CreateCertificateTask() override;

signals:
    void error(QString message);
    void success(Result result);

public slots:
    void start();
    void onConfigurationReceived(QJsonObject configuration);
    void onKeyPairGenerated(QPair<QString, QString> pair);
    void onCertificateReceived(QString rootCaCertificate, QString caCertificate, QString certificate,
                               QDateTime validFrom, QDateTime validUntil);

private:
    QString m_service;
    QString m_gln;
    QString m_workDirectory;
    QByteArray m_privateKey;
    certificate::CertificateService &m_certificateService;
    QFutureWatcher<QPair<QString, QString>> *m_keyGeneration = nullptr;
};

} // namespace task
