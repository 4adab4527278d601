/*
 * Enrols with a GLN and a code, waits if the new certificate is about to become effective, then
 * fetches the organizations that belong to it. A second entry point starts from an existing
 * credential and skips the enrolment. Both paths store the credential in m_credential and meet in
 * onCertificateEffectiveDateTimerTimeout, which sends the one request object handed to the
 * constructor. That request can be sent once, and each final signal schedules the task's deletion,
 * so an object serves a single run and must live on the heap.
 */
#include "credentialadditionmyvaccines.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/getmyvorganizations.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLocale>
#include <QSslCertificate>
#include <QStandardPaths>

#include <utility>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUILibTaskCredentialAdditionMyvaccinesLogging,
                   "ch.orlaxe.vumo.vumoui.task.credentialadditionmyvaccines")

namespace task {

namespace {

// The Qt logging macros add the call parentheses to their argument themselves, so this function is
// passed to them by its bare name.
const QLoggingCategory &category()
{
    return ChOrlaxeVumoUILibTaskCredentialAdditionMyvaccinesLogging();
}

// Key of the user-visible text in the maps of both Progress and Result.
const QString messageKey = QStringLiteral("message");

// Certificates effective within this many milliseconds are waited for.
constexpr qint64 longestDistance = 3499;
// Added to the distance, so the wait ends safely after the effective date.
constexpr qint64 waitMargin = 500;

// Formats a date for the error texts shown to the user, in the system's locale.
QString shortDateTime(const QDateTime &time)
{
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

} // namespace

CredentialAdditionMyvaccines::CredentialAdditionMyvaccines(certificate::CertificateService &certificateService,
                                                           QString profileId, GetMyvOrganizations *getMyvOrganizations)
    : QObject(nullptr)
    , m_certificateService(certificateService)
    , m_profileId(std::move(profileId))
    , m_certificateEffectiveDateTimer(this)
    , m_getMyvOrganizations(getMyvOrganizations)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    // Listeners may take the values through queued connections and spies.
    qRegisterMetaType<Progress>("task::CredentialAdditionMyvaccines::Progress");
    qRegisterMetaType<Error>("task::CredentialAdditionMyvaccines::Error");
    qRegisterMetaType<Result>("task::CredentialAdditionMyvaccines::Result");
    // These three signals end the task. The deletion is deferred to the event loop, so code after
    // an emit may still use the members. registrationSuccess is not among them, because the
    // organizations are fetched after it.
    connect(this, &CredentialAdditionMyvaccines::registrationError, this, &QObject::deleteLater);
    connect(this, &CredentialAdditionMyvaccines::getOrganizationError, this, &QObject::deleteLater);
    connect(this, &CredentialAdditionMyvaccines::getOrganizationSuccess, this, &QObject::deleteLater);
    m_certificateEffectiveDateTimer.setSingleShot(true);
    connect(&m_certificateEffectiveDateTimer, &QTimer::timeout, this,
            &CredentialAdditionMyvaccines::onCertificateEffectiveDateTimerTimeout);
}

CredentialAdditionMyvaccines::~CredentialAdditionMyvaccines()
{
    // Covers a task destroyed while the enrolment is still running; after an ended enrolment the
    // folder is already gone and this does nothing.
    removeWorkDirectory();
    // A started request deletes itself after its answer; one never started
    // would wait for ever.
    if (m_getMyvOrganizations && !m_organizationsRequested)
        m_getMyvOrganizations->deleteLater();
}

void CredentialAdditionMyvaccines::removeWorkDirectory()
{
    // No folder is a normal state: before the start, after an earlier removal and on the repair
    // path.
    if (!m_workDirectory)
        return;
    // A failed removal is only logged; it does not change the outcome of the enrolment.
    if (!m_workDirectory->remove())
        qCWarning(category) << "Could not remove the enrolment's work directory" << m_workDirectory->path();
    m_workDirectory.reset();
}

// --- registration ---------------------------------------------------------------

void CredentialAdditionMyvaccines::startFromGlnCode(QString gln, QString code)
{
    // A private folder of this run in the temporary location, never the
    // shared location itself.
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).path();
    // QTemporaryDir replaces the trailing X characters with random ones, so parallel runs get
    // separate folders.
    m_workDirectory = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("vumo-enrolment-XXXXXX")));
    // A folder that exists but cannot be restricted to its owner counts as a failure too, so the
    // enrolment never starts in it.
    if (!m_workDirectory->isValid()
        || !QFile::setPermissions(m_workDirectory->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(category) << "Could not create a private work directory in" << base;
        m_workDirectory.reset();
        m_enrolmentEnded = true;
        emit registrationError(Error{tr("Could not create a private work directory for the certificate.")});
        return;
    }

    // As a child of this task the enrolment is destroyed with it. The signals are connected before
    // start(), so that a failure reported during that call is heard as well.
    auto *enrolment = new RegisterAndCreateCertificateTask(m_certificateService,
                                                           VumoUILib::buildconstants::myvServiceKey(), gln, code,
                                                           m_workDirectory->path(), this);
    connect(enrolment, &RegisterAndCreateCertificateTask::error, this,
            &CredentialAdditionMyvaccines::onRegisterAndCreateCertificateError);
    connect(enrolment, &RegisterAndCreateCertificateTask::statusChanged, this,
            &CredentialAdditionMyvaccines::onRegisterAndCreateCertificateStatusChanged);
    connect(enrolment, &RegisterAndCreateCertificateTask::success, this,
            &CredentialAdditionMyvaccines::onRegisterAndCreateCertificateSuccess);
    enrolment->start();
}

void CredentialAdditionMyvaccines::onRegisterAndCreateCertificateStatusChanged(const QString &message)
{
    // Drops status texts that arrive after the end, so no progress follows a final result.
    if (m_enrolmentEnded)
        return;
    emit registrationProgress(Progress{QVariantMap{{messageKey, message}}});
}

void CredentialAdditionMyvaccines::onRegisterAndCreateCertificateError(QString message)
{
    // A failing registration may tell twice; the task ends at the first.
    if (m_enrolmentEnded)
        return;
    m_enrolmentEnded = true;
    // The folder is removed before the signal, so listeners find the files already gone.
    removeWorkDirectory();
    emit registrationError(Error{message});
}

void CredentialAdditionMyvaccines::onRegisterAndCreateCertificateSuccess(RegisterAndCreateCertificateTask::Result result)
{
    if (m_enrolmentEnded)
        return;
    // Set before anything is emitted: a late error or status from the enrolment can then no longer
    // contradict the reported success.
    m_enrolmentEnded = true;
    // The identity is in the keychain; the files are not needed any more.
    removeWorkDirectory();

    const Credential &credential = result.credential;
    const QDateTime effective = result.validFrom;
    qCDebug(category) << "Credential for:" << credential.service() << "," << credential.primaryId();
    qCDebug(category) << "Credential common name:"
              << credential.sslConfiguration().localCertificate().subjectInfo(QSslCertificate::CommonName);
    qCDebug(category) << "Credential effective Date: " << effective;
    qCDebug(category) << "Credential expiration Date: " << result.validUntil;

    // Kept in a member because the request may be sent from the timer, long after the result
    // parameter is gone.
    m_credential = credential;
    emit registrationSuccess(m_credential);

    // msecsTo() gives 0 for an invalid date, which would pass as already effective below; this
    // branch leads to the same request but logs the reason.
    if (!effective.isValid()) {
        qCWarning(category) << "Certificate received has an invalid effective datetime: " << effective
                    << ". Proceeding anyways.";
        onCertificateEffectiveDateTimerTimeout();
        return;
    }
    const QDateTime now = m_now();
    // Positive while the certificate is not yet effective. With a distance of 2000 ms the timer
    // runs 2500 ms; 3499 is the last distance waited for, and 3500 ends in the error.
    const qint64 distance = now.msecsTo(effective);
    if (distance <= 0) {
        qCDebug(category) << "Certificate has an already passed effectiveDateTime: " << effective << ". Proceeding...";
        onCertificateEffectiveDateTimerTimeout();
    } else if (distance <= longestDistance) {
        qCWarning(category) << "Certificate has an effectiveDate that is in the future below 3500 miliseconds:"
                    << " Current timeDate: " << now << " effectie date: " << effective << ". Setting up a timer for "
                    << distance + waitMargin << " miliseconds until this difference is done.";
        m_certificateEffectiveDateTimer.setSingleShot(true);
        // The cast cannot overflow, since the sum is at most 3499 + 500 = 3999.
        m_certificateEffectiveDateTimer.setInterval(static_cast<int>(distance + waitMargin));
        m_certificateEffectiveDateTimer.start();
    } else {
        qCWarning(category) << "Certificate has an effectiveDate that is in the future with a distance longer than 3500 miliseconds:"
                    << " Current timeDate: " << now << " effectie date: " << effective
                    << ". Emitting an error stating the certificate is unexpectedly valid in the distant future.";
        // registrationSuccess has already been emitted here, so a listener can see a successful
        // registration followed by this error. The request stays unsent and the destructor
        // disposes of it.
        emit getOrganizationError(
            Error{tr("The server returned a valid certificate but it appears to be effective at a later date: %1")
                      .arg(shortDateTime(effective))});
    }
}

// --- organisations --------------------------------------------------------------

void CredentialAdditionMyvaccines::onCertificateEffectiveDateTimerTimeout()
{
    // Runs on the timer's timeout, but is also called directly when no wait is needed and by the
    // repair path. m_credential must be set before.
    qCDebug(category) << "Sending organizations request to myv.";
    // Without a request object, or with one already sent, the run ends in an error instead of
    // leaving the listeners without an answer.
    if (!m_getMyvOrganizations || m_organizationsRequested) {
        qCWarning(category) << "No organizations request left to send.";
        emit getOrganizationError(Error{tr("The organizations could not be requested.")});
        return;
    }
    // From here on the destructor leaves the request alone.
    m_organizationsRequested = true;
    connect(m_getMyvOrganizations, &GetMyvOrganizations::error, this,
            &CredentialAdditionMyvaccines::onGetMyvOrganizationsError);
    connect(m_getMyvOrganizations, &GetMyvOrganizations::done, this,
            &CredentialAdditionMyvaccines::onGetMyvOrganizationsSuccess);
    // The credential has to be in place before start().
    m_getMyvOrganizations->setCredential(m_credential);
    m_getMyvOrganizations->start();
}

void CredentialAdditionMyvaccines::onGetMyvOrganizationsSuccess(const QJsonArray &data, const Credential &credential)
{
    qCDebug(category) << "Received result from GetOrganization request...";
    QVariantMap organizations;
    for (const QJsonValue &element : data) {
        const QJsonObject organization = element.toObject();
        // toObject() turns an element that is not an object into an empty one, so such entries are
        // skipped along with empty objects.
        if (organization.isEmpty())
            continue;
        // JSON numbers are doubles; format 'f' with no decimals avoids exponent notation. The
        // width of 16 pads on the left with spaces, so 1234 becomes twelve spaces and "1234". A
        // missing orgId is read as 0, and of entries with equal ids the last one wins.
        const QString id = QStringLiteral("%1").arg(organization.value(QStringLiteral("orgId")).toDouble(0), 16, 'f', 0);
        organizations.insert(id, organization.value(QStringLiteral("orgName")).toString());
    }
    // An answer without a usable entry is an error, so a success sent from this method has at
    // least one organization.
    if (organizations.isEmpty()) {
        emit getOrganizationError(Error{tr("No organizations found for given gln")});
        return;
    }
    qCDebug(category) << "GetOrganization request result contains organizations:" << organizations;
    emit getOrganizationSuccess(Result{QVariantMap{{messageKey, tr("Registration succeeded.")},
                                                   {QStringLiteral("credentialId"), credential.id()},
                                                   {QStringLiteral("availableOrgs"), organizations}}});
}

void CredentialAdditionMyvaccines::onGetMyvOrganizationsError(QString message)
{
    emit getOrganizationError(Error{message});
}

// --- repair -----------------------------------------------------------------------

void CredentialAdditionMyvaccines::startFromCredential(Credential credential)
{
    qCDebug(category) << "startFromCredential(credential) called:";
    qCDebug(category) << "id: " << credential.id();
    qCDebug(category) << "primaryId: " << credential.primaryId();
    qCDebug(category) << "secondaryId" << credential.secondaryIds();

    const QDateTime effective = credential.effectiveDate();
    // An invalid date counts as already passed. Unlike the enrolment, this path does not wait: a
    // date even 1 ms ahead is refused.
    const qint64 distance = effective.isValid() ? m_now().msecsTo(effective) : 0;
    if (distance > 0) {
        qCWarning(category) << "Credential has an effective date that is not yet passed: " << effective;
        emit getOrganizationError(Error{tr("The credential contains a valid certificate but it appears to be effective "
                                           "at a later date: %1. Until that date has passed it cannot be repaired.")
                                            .arg(shortDateTime(effective))});
        return;
    }
    // Secondary ids mean there is nothing left to fetch. This result holds the message alone, so
    // listeners must not expect credentialId or availableOrgs in it.
    if (!credential.secondaryIds().isEmpty()) {
        qCWarning(category) << "Credential already had secondary ids. Aborting credential addition: secondaryIds = "
                    << credential.secondaryIds();
        emit getOrganizationSuccess(Result{QVariantMap{{messageKey, tr("The credential has been set.")}}});
        return;
    }
    qCDebug(category) << "No secondaryIds found. organizations are not set for the credential.";
    m_credential = credential;
    // Emitted before the request, because the call below can report an error at once and progress
    // should not follow it.
    emit getOrganizationProgress(
        Progress{QVariantMap{{messageKey, tr("Credential has valid certificate. Trying to fetch organizations from myvaccines...")}}});
    onCertificateEffectiveDateTimerTimeout();
}

} // namespace task
