// Registration of this device for a practitioner's vaccination-record
// credential: the registration state at the vendor, the enrolment and the
// organisations, each reported to the dialog through the store.
#include "configurationrepository.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/task/credentialadditionmyvaccines.h>
#include <VumoUILib/vumowebservice/getconfiguration.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webserviceprovider.h>

#include <orlaxe/system/device.h>

#include <QJsonDocument>

using task::CredentialAdditionMyvaccines;
using State = Actions::CredentialAdditionMyvaccinesState;

namespace {

// Shared by the status maps in this file, so that the key is spelled the same in all of them.
const QString MessageKey = QStringLiteral("message");

} // namespace

// The map holds just the fields a step wants to report: some callers send a message alone, others
// several flags with it.
void ConfigurationRepository::dispatchRegistrationStatus(const QVariantMap &status) const
{
    dispatch(Actions::registrationStatusChanged(status));
}

// Takes the plain enum and wraps it in the State class, which is what the action is built from.
void ConfigurationRepository::dispatchDialogPage(State::State state) const
{
    dispatch(Actions::credentialAdditionMyvaccinesChanged(State(state)));
}

// Asks the vendor whether this device is registered for the GLN. One status is dispatched when the
// check begins and another when it ends, and "checkRunning" tells them apart.
void ConfigurationRepository::requestRegistrationState(const QString &gln, const QString &service)
{
    // Other services have no such check; the call returns before any status is dispatched.
    if (service != VumoUILib::buildconstants::myvServiceKey())
        return;
    const QString deviceKey = orlaxe::system::Device::getKey();
    // The device key identifies this machine at the vendor: not for the log.
    qCDebug(configurationRepositoryLogging) << "Request registration state for GLN" << gln << "and device key"
                                            << (deviceKey.isEmpty() ? "<empty>" : "<hidden>");

    auto *request = new GetConfiguration(this, gln, deviceKey);
    connect(request, &GetConfiguration::error, this, [this](const QString &message) {
        qCDebug(configurationRepositoryLogging) << "request reg state returned with ERROR" << message;
        // Ends the dialog's check, which would otherwise wait forever.
        dispatchRegistrationStatus({{QStringLiteral("registered"), false},
                                    {QStringLiteral("checkRunning"), false},
                                    {MessageKey, tr("Error: %1").arg(message)}});
    });
    connect(request, &GetConfiguration::done, this, [this](const QJsonObject &answer) {
        qCDebug(configurationRepositoryLogging).noquote()
            << "request reg state returned with" << QJsonDocument(answer).toJson(QJsonDocument::Compact);
        // The presence of "device" alone decides, not its content: an answer with that key counts
        // as registered, an empty object as not registered.
        if (answer.contains(QStringLiteral("device")))
            dispatchRegistrationStatus({{QStringLiteral("registered"), true},
                                        {QStringLiteral("checkRunning"), false},
                                        {MessageKey, tr("Already registered.")}});
        else
            dispatchRegistrationStatus({{QStringLiteral("registered"), false},
                                        {QStringLiteral("checkRunning"), false},
                                        {MessageKey, tr("Not registered yet.")}});
    });
    // Dispatched before send(), so that this "running" state can't overwrite the result should the
    // request report back immediately.
    dispatchRegistrationStatus({{QStringLiteral("registered"), false},
                                {QStringLiteral("checkRunning"), true},
                                {QStringLiteral("running"), true}});
    request->send();
}

// Does the part that registration and repair share: creates the task, shows the working page and
// connects the organisation signals. The task is returned unstarted so that the caller can add its
// own connections first. The caller must have checked m_provider, which is used here without a
// test.
task::CredentialAdditionMyvaccines *ConfigurationRepository::createMyvTask(const QString &profileId,
                                                                          const QString &workingMessage,
                                                                          State::State organizationsPage)
{
    auto *task = new CredentialAdditionMyvaccines(m_certificateService, profileId,
                                                  m_provider->createMyvOrganizationRequest());
    // The task deletes itself after its last signal; as a child it also goes
    // with the repository.
    task->setParent(this);

    // The page is switched before its message is dispatched, an order the outcome handlers below
    // keep too.
    dispatchDialogPage(State::WORKING_SCREEN);
    dispatchRegistrationStatus({{MessageKey, workingMessage}});

    connect(task, &CredentialAdditionMyvaccines::getOrganizationProgress, this,
            [this](const CredentialAdditionMyvaccines::Progress &progress) {
                dispatchRegistrationStatus(progress.status);
            });
    connect(task, &CredentialAdditionMyvaccines::getOrganizationError, this,
            [this](const CredentialAdditionMyvaccines::Error &error) {
                // Failing to fetch the organisations does not undo an enrolment, so this counts as
                // partial success. A repair, which enrols nothing, ends on the same page when the
                // fetch fails.
                dispatchDialogPage(State::REGISTRATION_PARTIAL_SUCCESS);
                dispatchRegistrationStatus({{MessageKey, tr("Error: %1").arg(error.message)}});
            });
    connect(task, &CredentialAdditionMyvaccines::getOrganizationSuccess, this,
            [this, organizationsPage](const CredentialAdditionMyvaccines::Result &result) {
                // The caller chose this page: REGISTRATION_SUCCESS after an enrolment,
                // ORGANIZATION_PROMPT after a repair.
                dispatchDialogPage(organizationsPage);
                dispatchRegistrationStatus(result.status);
            });
    return task;
}

// Enrols with the GLN and code, stores the resulting credential in the profile and relies on the
// handlers from createMyvTask() for the organisations.
void ConfigurationRepository::startMyvRegistration(const QString &gln, const QString &code, const QString &profileId)
{
    // Needed before createMyvTask(), which dereferences the provider.
    if (!m_provider)
        return;
    auto *task = createMyvTask(profileId, tr("Registration in progress"), State::REGISTRATION_SUCCESS);
    connect(task, &CredentialAdditionMyvaccines::registrationProgress, this,
            [this](const CredentialAdditionMyvaccines::Progress &progress) {
                dispatchRegistrationStatus(progress.status);
            });
    connect(task, &CredentialAdditionMyvaccines::registrationError, this,
            [this](const CredentialAdditionMyvaccines::Error &error) {
                // Nothing was enrolled in this case, so the failure page is used rather than the
                // partial success of a failed organisation fetch.
                dispatchDialogPage(State::REGISTRATION_FAILURE);
                dispatchRegistrationStatus({{MessageKey, tr("Error: %1").arg(error.message)}});
            });
    // Stores the credential without changing the page; the dialog moves on with the organisation
    // result.
    connect(task, &CredentialAdditionMyvaccines::registrationSuccess, this,
            [this, profileId](const Credential &credential) {
                // The profile may have been deleted while the request was under way. The
                // credential is then dropped with a warning instead of being added under an id
                // that no longer exists.
                if (profiles.contains(profileId))
                    addProfileCredential(profileId, credential);
                else
                    qCWarning(configurationRepositoryLogging)
                        << "No profile" << profileId << "for the enrolled credential.";
            });
    // Comes last so that all handlers are in place before the first signal.
    task->startFromGlnCode(gln, code);
}

// Starts from an existing credential and therefore skips the enrolment: no registration signals
// are connected, and the outcome is reported by the organisation handlers alone.
void ConfigurationRepository::startMyvRepair(const QString &profileId, Credential credential)
{
    if (!m_provider)
        return;
    createMyvTask(profileId, tr("Fetching organizations..."), State::ORGANIZATION_PROMPT)->startFromCredential(credential);
}
