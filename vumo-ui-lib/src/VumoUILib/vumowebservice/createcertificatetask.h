#pragma once

#include <VumoUILib/credential.h>
#include <VumoUILib/vumowebservice/certificateservice.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(createCertificateTaskLogging)

namespace task {

// The certificate part of an enrolment for one service and GLN on a
// registered device: fetches the subject from the vendor's web service, has
// the openssl tool make a key and a request, has the request signed, writes
// the key, certificate and PKCS#12 files into the work directory and imports
// the PKCS#12 file into the keychain. The tool's runs, the files and the
// keychain are left to the thread pool: the task's thread only hands on
// their results. `success` carries a keychain credential and the validity
// the service reported. The task deletes itself after its outcome; it must
// live on the heap.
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
    // Work still running on the pool is left to finish; the generated key's
    // files are removed then, a store's files stay.
    ~CreateCertificateTask() override;

    // What the key generation gives: the key and the request read in, their
    // files already removed.
    struct GeneratedKey
    {
        bool keyRead = false;
        bool requestRead = false;
        QByteArray privateKey;
        QString request;
        QString keyPath;
        QString requestPath;
    };

    // What storing the certificate gives: the exception's text when the store
    // refused, else the import's references and what it read.
    struct Stored
    {
        bool refused = false;
        QString failure;
        QPair<QByteArray, QString> references;
        QSslKey key;
        QSslCertificate certificate{QByteArray(), QSsl::Pem};
        QList<QSslCertificate> authorities;
    };

signals:
    void error(QString message);
    void success(Result result);

public slots:
    void start();
    void onConfigurationReceived(QJsonObject configuration);
    void onKeyPairGenerated(const GeneratedKey &generated);
    void onCertificateReceived(QString rootCaCertificate, QString caCertificate, QString certificate,
                               QDateTime validFrom, QDateTime validUntil);

private:
    void onCertificateStored(const Stored &stored, const QDateTime &validFrom, const QDateTime &validUntil);

    QString m_service;
    QString m_gln;
    QString m_workDirectory;
    QByteArray m_privateKey;
    certificate::CertificateService &m_certificateService;
};

} // namespace task
