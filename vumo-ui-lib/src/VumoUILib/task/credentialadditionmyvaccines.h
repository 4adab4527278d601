#pragma once

// A practitioner's vaccination-record credential: the device is registered
// and a client certificate enrolled at the vendor's web service, then the
// organisations the practitioner may act for are fetched with that
// certificate. A repair skips the enrolment for a stored credential without
// organisation. The task reports through its signals and deletes itself after
// registrationError, getOrganizationError or getOrganizationSuccess.

#include <VumoUILib/credential.h>
#include <VumoUILib/vumowebservice/registerandcreatecertificatetask.h>

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUILibTaskCredentialAdditionMyvaccinesLogging)

class GetMyvOrganizations;

namespace certificate {
class CertificateService;
} // namespace certificate

namespace task {

class CredentialAdditionMyvaccines : public QObject
{
    Q_OBJECT

public:
    struct Progress
    {
        QVariantMap status; // {"message": text}
    };

    struct Error
    {
        QString message;
    };

    // "message"; after organisations were found also "credentialId" and
    // "availableOrgs" (id right-aligned in 16 characters -> name).
    struct Result
    {
        QVariantMap status;
    };

    // Where "now" comes from; the effective-date rule reads it.
    using Clock = std::function<QDateTime()>;

    // The certificate service outlives the task. The organisations request
    // is the caller's, used once; a request the task never started goes with
    // the task.
    CredentialAdditionMyvaccines(certificate::CertificateService &certificateService, QString profileId,
                                 GetMyvOrganizations *getMyvOrganizations);
    ~CredentialAdditionMyvaccines() override;

    void setClock(Clock now) { m_now = std::move(now); }

public slots:
    void startFromGlnCode(QString gln, QString code);
    void startFromCredential(Credential credential);
    void onRegisterAndCreateCertificateSuccess(task::RegisterAndCreateCertificateTask::Result result);
    void onRegisterAndCreateCertificateStatusChanged(const QString &message);
    void onRegisterAndCreateCertificateError(QString message);
    void onCertificateEffectiveDateTimerTimeout();
    void onGetMyvOrganizationsSuccess(const QJsonArray &data, const Credential &credential);
    void onGetMyvOrganizationsError(QString message);

signals:
    void registrationProgress(task::CredentialAdditionMyvaccines::Progress progress);
    void registrationError(task::CredentialAdditionMyvaccines::Error error);
    void registrationSuccess(Credential credential);
    void getOrganizationProgress(task::CredentialAdditionMyvaccines::Progress progress);
    void getOrganizationError(task::CredentialAdditionMyvaccines::Error error);
    void getOrganizationSuccess(task::CredentialAdditionMyvaccines::Result result);

private:
    // The enrolment's key, certificate and PKCS#12 files live only here.
    void removeWorkDirectory();

    Credential m_credential;
    certificate::CertificateService &m_certificateService;
    QString m_profileId;
    QTimer m_certificateEffectiveDateTimer;
    QPointer<GetMyvOrganizations> m_getMyvOrganizations;
    bool m_organizationsRequested = false;
    bool m_enrolmentEnded = false;
    std::unique_ptr<QTemporaryDir> m_workDirectory;
    Clock m_now;
};

} // namespace task

Q_DECLARE_METATYPE(task::CredentialAdditionMyvaccines::Progress)
Q_DECLARE_METATYPE(task::CredentialAdditionMyvaccines::Error)
Q_DECLARE_METATYPE(task::CredentialAdditionMyvaccines::Result)
