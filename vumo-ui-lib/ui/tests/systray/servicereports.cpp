/*
 * Plays the part of the services behind a ConfigurationModel, turning calls with plain values into
 * the reports the model takes. Most methods pass their arguments straight on, some adding a
 * service key or a date counted from now. Profiles are the exception: addProfile() keeps a copy
 * under its id and hands it to the model, and when notify() sees a credential being deleted it
 * changes that copy and reports the whole profile again. A profile therefore has to be added here
 * before a deletion can have an effect.
 */
#include "servicereports.h"

#include <VumoUILib/actions.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/credential.h>
#include <VumoUILib/model/systray/configurationmodel.h>

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

ServiceReports::ServiceReports(ConfigurationModel &model, QObject *parent) : QObject(parent), m_model(model) {}

// Answers two kinds of action at once, within the call, and ignores the rest.
void ServiceReports::notify(const Actions::Action &action)
{
    if (action.type == Actions::CLEAR_ZSR_DIALOG) {
        m_model.onClearZsrDialog();
        return;
    }
    if (action.type != Actions::DELETE_PROFILE_CREDENTIAL)
        return;
    const QVariantMap payload = action.payload.toMap();
    const QString profileId = payload.value(QStringLiteral("profileId")).toString();
    const QString credentialId = payload.value(QStringLiteral("credentialId")).toString();
    // The iterator points into m_profiles, so the removal below changes the kept profile and a
    // later deletion builds on it. An unknown profile id is ignored.
    auto profile = m_profiles.find(profileId);
    if (profile == m_profiles.end())
        return;
    for (int i = 0; i < profile->credentials.size(); ++i) {
        if (profile->credentials.at(i).id() == credentialId) {
            // The loop ends right after the removal, as the following entries have moved up by
            // one. If no credential has the id, the model hears nothing.
            profile->credentials.removeAt(i);
            m_model.updateProfile(profileId, *profile);
            return;
        }
    }
}

// Each entry is a map of named values. An id used before replaces the kept profile.
void ServiceReports::addProfile(const QString &id, const QString &name, const QVariantList &credentials)
{
    ConfigurationProfile profile;
    profile.name = name;
    // Taken once, so the dates of all credentials in the profile count from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QVariant &entry : credentials) {
        const QVariantMap values = entry.toMap();
        Credential credential;
        credential.setService(values.value(QStringLiteral("service")).toString());
        credential.setId(values.value(QStringLiteral("id")).toString());
        credential.setSubjectName(values.value(QStringLiteral("name")).toString());
        credential.setPrimaryId(values.value(QStringLiteral("identifier")).toString());
        // Without this check a missing key would leave a list with one blank id instead of an
        // empty list.
        if (values.contains(QStringLiteral("secondaryIdentifier")))
            credential.setSecondaryIds({values.value(QStringLiteral("secondaryIdentifier")).toString()});
        credential.setSecondaryName(values.value(QStringLiteral("secondaryName")).toString());
        // Defaults to a year ahead; a negative number gives an expired credential, -1 one that
        // ended a day ago.
        credential.setExpirationDate(now.addDays(values.value(QStringLiteral("expiresInDays"), 365).toInt()));
        // The effective date is set just when asked for; 5 makes a credential that becomes valid
        // in five days.
        if (values.contains(QStringLiteral("effectiveInDays")))
            credential.setEffectiveDate(now.addDays(values.value(QStringLiteral("effectiveInDays")).toInt()));
        profile.credentials << credential;
    }
    m_profiles.insert(id, profile);
    m_model.addProfile(id, profile);
}

void ServiceReports::hinIdentities(const QVariantList &identities)
{
    m_model.onLocalHinIdsChanged(identities);
}

void ServiceReports::adSwissState(const QString &state)
{
    // The position in this list is cast to the enum, so its order must match the enum's values:
    // "hinAuthentication" becomes 2. An unknown name gives -1, so the spelling has to be exact.
    static const QStringList states{QStringLiteral("contactingHin"), QStringLiteral("hinProfile"),
                                    QStringLiteral("hinAuthentication"), QStringLiteral("tokenGeneration")};
    m_model.onCredentialAdditionADSwissStateChanged(
        static_cast<ADSwissViewModel::ADSwissCredentialState>(states.indexOf(state)));
}

void ServiceReports::hinContactError(const QString &error)
{
    m_model.onHinContactError(error);
}

void ServiceReports::hinClientError(const QString &error)
{
    m_model.onHinClientError(error);
}

void ServiceReports::authCode(const QString &code, const QString &state)
{
    m_model.onNewADSwissAuthCode(code, state);
}

void ServiceReports::authCodeError(const QString &error, const QString &state)
{
    m_model.onErrorADSwissAuthCode(error, state);
}

void ServiceReports::accessToken(const QString &token, int expiresInDays)
{
    // The caller gives days, the model gets a point in time: 0 means the token expires now, a
    // negative number that it already has.
    m_model.onNewADSwissAccessToken(token, QDateTime::currentDateTime().addDays(expiresInDays));
}

void ServiceReports::hinDetails(const QString &hinId, const QString &gln, const QString &name)
{
    m_model.onDetailsForHinIdFound(hinId, gln, name);
}

void ServiceReports::zsrForGln(const QString &zsr)
{
    m_model.onZsrDialogZsrForGlnChanged(zsr);
}

void ServiceReports::nameForZsr(const QString &name)
{
    m_model.onZsrDialogNameForZsrChanged(name);
}

void ServiceReports::registrationPage(const QString &status)
{
    m_model.credentialAdditionMyvaccinesStateChanged(status);
}

void ServiceReports::registrationCheckStarted()
{
    m_model.registrationCheckStarted();
}

void ServiceReports::registrationFound(bool registered)
{
    // The two outcomes are separate reports in the model, not one report with a flag.
    if (registered)
        m_model.registrationAvailable();
    else
        m_model.registrationNotFound();
}

void ServiceReports::registrationMessage(const QString &message)
{
    m_model.registrationStatusMessageChanged(message);
}

void ServiceReports::organizations(const QVariantMap &organizationsById)
{
    m_model.registrationOrganizationsChanged(organizationsById);
}

void ServiceReports::registrationCredentialId(const QString &credentialId)
{
    m_model.registrationCredentialIdChanged(credentialId);
}

void ServiceReports::importPasswordAsked(const QString &profileId)
{
    // The service key is fixed for the three import reports, so the caller chooses just the
    // profile.
    m_model.importCredentialsPasswordAsked(profileId, VumoUILib::buildconstants::myvServiceKey());
}

void ServiceReports::importFinished(const QString &profileId)
{
    m_model.importCredentialsFinished(profileId, VumoUILib::buildconstants::myvServiceKey());
}

void ServiceReports::importRefused(const QString &profileId, const QString &reason)
{
    m_model.importCredentialsRefused(profileId, VumoUILib::buildconstants::myvServiceKey(), reason);
}

QUrl ServiceReports::makeFolder(const QString &name)
{
    QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // mkpath() creates missing parents, the documents folder included, and succeeds if the folder
    // is already there, so repeated calls give the same URL.
    documents.mkpath(name);
    return QUrl::fromLocalFile(documents.absoluteFilePath(name));
}

QString ServiceReports::localPath(const QUrl &url) const
{
    // Reverses the URL made by makeFolder(); a URL that is not a local file gives an empty path.
    return url.toLocalFile();
}
