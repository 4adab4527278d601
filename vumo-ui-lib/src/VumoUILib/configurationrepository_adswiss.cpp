// An ADSwiss credential: the local HIN client's identities while the dialog
// is open, the access token for the chosen identity and the practitioner
// behind it, and the token stored in a profile. Tokens and authorization
// codes never reach the log.
#include "configurationrepository.h"

#include <VumoUILib/hin/getadswissaccesstoken.h>
#include <VumoUILib/hin/getadswisspractitioner.h>
#include <VumoUILib/hin/hinsettings.h>
#include <VumoUILib/task/credentialadditionadswiss.h>
#include <VumoUILib/webserviceprovider.h>

#include <fhir/stu3/humanname.h>
#include <fhir/stu3/identifier.h>
#include <fhir/stu3/util/identifier.h>

using task::CredentialAdditionADSwiss;

namespace {

// Service name written into the token credentials that addAdSwissSecretToProfile() stores.
const QString AdSwissService = QStringLiteral("ADSwiss");

} // namespace

// Runs a first lookup at once instead of waiting for the timer's first interval. The timer is
// stopped again by the cancel action or by addAdSwissSecretToProfile() once a token is stored.
void ConfigurationRepository::startAdSwissCredentialDialog()
{
    updateCredentialAdditionADSwissTask();
    m_adSwissTaskTimer.start();
}

// Starts one lookup of the local HIN identities and turns the task's signals into the repository's
// own. If the identities can't be fetched, the outcome of the client status check decides which
// error is shown.
void ConfigurationRepository::updateCredentialAdditionADSwissTask()
{
    qCDebug(configurationRepositoryLogging) << "updateCredentialAdditionADSwissTask";
    // Keeps lookups from overlapping: while one is running, a further call returns here. The
    // pointer is cleared by ended() below, so an outcome that skipped ended() would block later
    // lookups.
    if (m_credentialAdditionADSwiss) {
        qCDebug(configurationRepositoryLogging) << "m_credentialAdditionADSwiss is not nullptr.";
        return;
    }
    if (!m_provider)
        return;

    auto *task = new CredentialAdditionADSwiss(*m_provider->networkAccessManager());
    // The task deletes itself after its final signal; as a child it also
    // goes with the repository.
    task->setParent(this);
    m_credentialAdditionADSwiss = task;
    // A task may report an end twice; only the running one is forgotten.
    const auto ended = [this, task] {
        // Suppose task A ends and a new call stores task B. A second end from A then finds B in
        // the pointer and leaves it, where an unconditional reset would let a third lookup start
        // beside B.
        if (m_credentialAdditionADSwiss == task)
            m_credentialAdditionADSwiss = nullptr;
    };

    connect(task, &CredentialAdditionADSwiss::localHinIdentitiesProgress, this, [this](const QString &message) {
        qCDebug(configurationRepositoryLogging) << "localHinIdentitiesProgress";
        qCDebug(configurationRepositoryLogging) << "hinContactProgress(" << message << ")";
        emit hinContactProgress(message);
    });
    // Not treated as the end of the task: the pointer stays set, because the client status
    // outcomes handled below can still follow.
    connect(task, &CredentialAdditionADSwiss::localHinIdentitiesError, this, [this](const QString &message) {
        qCDebug(configurationRepositoryLogging) << "localHinIdentitiesError";
        qCDebug(configurationRepositoryLogging) << "hinClientError(" << message << ")";
        emit hinClientError(message);
    });
    connect(task, &CredentialAdditionADSwiss::localHinIdentitiesSuccess, this,
            [this, ended](const QVariantList &identities) {
                qCDebug(configurationRepositoryLogging) << "localHinIdentitiesSuccess";
                qCDebug(configurationRepositoryLogging) << "localHinIdsChanged(" << identities << ")";
                // Cleared before the signals go out, so that a slot which directly asks for
                // another lookup is not turned away by the check at the top.
                ended();
                emit localHinIdsChanged(identities);
                // Sent after the identities, so the list has been announced by the time the view
                // is told to show the HIN profile page.
                emit credentialAdditionADSwissStateChanged(ADSwissViewModel::HinProfile);
            });
    connect(task, &CredentialAdditionADSwiss::getHinClientStatusProgress, this, [this](const QString &message) {
        qCDebug(configurationRepositoryLogging) << "getHinClientStatusProgress";
        qCDebug(configurationRepositoryLogging) << "hinContactProgress(" << message << ")";
        emit hinContactProgress(message);
    });
    connect(task, &CredentialAdditionADSwiss::getHinClientStatusError, this, [this, ended](const QString &message) {
        // Prefixes the task's message, so "timeout" becomes "HIN client is unavailable: timeout".
        const QString text = QStringLiteral("HIN client is unavailable: %1").arg(message);
        qCDebug(configurationRepositoryLogging) << "getHinClientStatusError";
        qCDebug(configurationRepositoryLogging) << "hinContactError(" << text << ")";
        ended();
        emit hinContactError(text);
    });
    // A successful status check is still reported as a contact error: the client answers, but the
    // identities the dialog needs are missing.
    connect(task, &CredentialAdditionADSwiss::getHinClientStatusSuccess, this, [this, ended] {
        const QString text = QStringLiteral("HIN client was found but identities could not be fetched.");
        qCDebug(configurationRepositoryLogging) << "getHinClientStatusSuccess";
        qCDebug(configurationRepositoryLogging) << "hinContactError(" << text << ")";
        ended();
        emit hinContactError(text);
    });
    // Started after all connections are made, so a signal emitted during the start is not lost.
    task->startFromLocalHinIdentites();
}

// Chains two requests: the authorization code is exchanged for a token, then the token is used to
// look up the practitioner behind the HIN id. The token and the practitioner details are announced
// by separate signals, the token first.
void ConfigurationRepository::getADSwissAccessToken(const QString &profileId, const QString &hinId,
                                                    const QString &authCode, const QString &codeVerifier)
{
    Q_UNUSED(profileId)
    if (!m_provider)
        return;
    // Captured by the token handler for the second request, so the manager must still exist when
    // the first answer arrives.
    QNetworkAccessManager *manager = m_provider->networkAccessManager();
    // Both requests delete themselves after their answer.
    auto *request = new GetADSwissAccessToken(hin::oauth2Url(), authCode, manager, this);
    // Has to be set before send(). A PKCE verifier consists of ASCII characters, so the conversion
    // to Latin-1 loses nothing.
    request->setCodeVerifier(codeVerifier.toLatin1());
    connect(request, &GetADSwissAccessToken::error, this, [hinId](const QString &message) {
        qCWarning(configurationRepositoryLogging) << "getADSwissAccessToken() No token for HIN id" << hinId << ":"
                                                  << message;
    });
    connect(request, &GetADSwissAccessToken::done, this,
            [this, hinId, manager](const QString &token, const QDateTime &expirationDate) {
                qCDebug(configurationRepositoryLogging) << "getADSwissAccessToken() Token for HIN id" << hinId
                                                        << "expires at" << expirationDate;
                // Emitted before the lookup starts, so the token is available even if the
                // practitioner can't be found.
                emit newADSwissAccessToken(token, expirationDate);

                // Created only here because it authenticates with the token just received. The
                // repository is its parent, and as the context object of the connections it also
                // ends them when it is destroyed.
                auto *lookup = new GetAdSwissPractitioner(hinId, token.toLatin1(), manager, QString(), this);
                connect(lookup, &GetAdSwissPractitioner::error, this, [hinId](const QString &message) {
                    qCWarning(configurationRepositoryLogging)
                        << "getADSwissAccessToken() No practitioner for HIN id" << hinId << ":" << message;
                });
                // The HIN id is captured by value and passed along, so the receiver can match the
                // details to the identity they belong to.
                connect(lookup, &GetAdSwissPractitioner::done, this,
                        [this, hinId](const domain::Practitioner &practitioner) {
                            onAdSwissPractitionerFound(hinId, practitioner);
                        });
                lookup->send();
            });
    request->send();
}

// Reduces the practitioner resource to a GLN and a display name. Where several identifiers or
// names exist the first one is used, and the signal is emitted even when one or both are missing.
void ConfigurationRepository::onAdSwissPractitionerFound(const QString &hinId, const domain::Practitioner &practitioner)
{
    const QStringList glns = domain::util::findIdentifierValue(practitioner.identifier(), QStringLiteral("GLN"));

    QString name;
    // A local copy that must outlive the reference to its first entry taken below.
    const QVector<domain::HumanName> names = practitioner.name();
    if (!names.isEmpty()) {
        qCDebug(configurationRepositoryLogging) << "getADSwissAccessToken() Practitioner has name entries.";
        const domain::HumanName &first = names.first();
        name = first.text();
        if (name.isEmpty()) {
            qCDebug(configurationRepositoryLogging)
                << "getADSwissAccessToken() Practitioner name entry without text..create from parts.";
            // Given names are joined with spaces and the family name follows: "Anna" and "Maria"
            // with family "Muster" give "Anna Maria Muster".
            name = QStringLiteral("%1 %2").arg(QStringList(first.given().toList()).join(QLatin1Char(' ')), first.family());
        }
    }

    if (glns.isEmpty()) {
        // The dashes take the GLN's place in the signal, so receivers must not treat that argument
        // as a number without checking. The name may be empty here as well.
        emit detailsForHinIdFound(hinId, QStringLiteral("---"), name);
        return;
    }
    emit detailsForHinIdFound(hinId, glns.first(), name);
    qCDebug(configurationRepositoryLogging) << "getADSwissAccessToken() Found GLN" << glns.first();
}

// Builds a credential from the token and its details and adds it to an existing profile.
void ConfigurationRepository::addAdSwissSecretToProfile(const QString &profileId, const QString &token,
                                                        const QString &gln, const QString &hinId,
                                                        const QDateTime &expirationDate, const QString &name)
{
    // The token is logged as empty or hidden, which is enough to spot a missing one without
    // writing it out.
    qCDebug(configurationRepositoryLogging) << "addAdSwissSecretToProfile()"
                                            << "profile:" << profileId << "token:" << (token.isEmpty() ? "<empty>" : "<hidden>")
                                            << "gln:" << gln << "hinId:" << hinId
                                            << "expirationDate:" << expirationDate << "name:" << name;
    // An unknown profile id stores nothing and also leaves the timer running, since the stop comes
    // after the credential is added.
    if (!profiles.contains(profileId))
        return;

    Credential credential;
    // The GLN is the primary id and the HIN id a secondary one, so code that searches by HIN id
    // has to look at the secondary ids.
    credential.setPrimaryId(gln);
    credential.setSecondaryIds({hinId});
    credential.setSubjectName(name);
    credential.setExpirationDate(expirationDate);
    credential.setSecret(token);
    credential.setType(QStringLiteral("token"));
    credential.setService(AdSwissService);
    addProfileCredential(profileId, credential);

    // With the token stored the dialog has reached its goal, and the identities need no further
    // refreshing.
    m_adSwissTaskTimer.stop();
}
