#pragma once

// Reports of the configuration classes as the composition root hands them to
// the configuration model, for the tests of the service pages: profiles with
// credentials of every kind, the ADSwiss, ZSR and registration reports, and
// the removal of a credential once the store has dispatched its deletion and
// the emptied ZSR dialog once the store has dispatched its clearing.
#include <VumoUILib/actionlistener.h>
#include <VumoUILib/configurationprofile.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

class ConfigurationModel;

class ServiceReports : public QObject, public ActionListener
{
    Q_OBJECT

public:
    explicit ServiceReports(ConfigurationModel &model, QObject *parent = nullptr);

    // Removes a deleted credential and reports the profile again, or empties
    // the ZSR dialog's model, inside the dispatch as the configuration
    // repository does.
    void notify(const Actions::Action &action) override;

    // A profile with the given credentials, each a map of "service", "id",
    // "name", "identifier", "secondaryIdentifier", "secondaryName",
    // "expiresInDays" (absent: one year) and "effectiveInDays".
    Q_INVOKABLE void addProfile(const QString &id, const QString &name, const QVariantList &credentials);

    // ADSwiss dialog.
    Q_INVOKABLE void hinIdentities(const QVariantList &identities);
    // "contactingHin", "hinProfile", "hinAuthentication" or "tokenGeneration".
    Q_INVOKABLE void adSwissState(const QString &state);
    Q_INVOKABLE void hinContactError(const QString &error);
    Q_INVOKABLE void hinClientError(const QString &error);
    Q_INVOKABLE void authCode(const QString &code, const QString &state);
    Q_INVOKABLE void authCodeError(const QString &error, const QString &state);
    Q_INVOKABLE void accessToken(const QString &token, int expiresInDays);
    Q_INVOKABLE void hinDetails(const QString &hinId, const QString &gln, const QString &name);

    // ZSR dialog.
    Q_INVOKABLE void zsrForGln(const QString &zsr);
    Q_INVOKABLE void nameForZsr(const QString &name);

    // Registration dialog.
    Q_INVOKABLE void registrationPage(const QString &status);
    Q_INVOKABLE void registrationCheckStarted();
    Q_INVOKABLE void registrationFound(bool registered);
    Q_INVOKABLE void registrationMessage(const QString &message);
    Q_INVOKABLE void organizations(const QVariantMap &organizationsById);
    Q_INVOKABLE void registrationCredentialId(const QString &credentialId);
    Q_INVOKABLE void importPasswordAsked(const QString &profileId);
    Q_INVOKABLE void importFinished(const QString &profileId);
    Q_INVOKABLE void importRefused(const QString &profileId, const QString &reason);

    // A new folder of that name in the temporary documents folder, as a URL,
    // and a URL's local path.
    Q_INVOKABLE QUrl makeFolder(const QString &name);
    Q_INVOKABLE QString localPath(const QUrl &url) const;

private:
    ConfigurationModel &m_model;
    QMap<QString, ConfigurationProfile> m_profiles;
};
