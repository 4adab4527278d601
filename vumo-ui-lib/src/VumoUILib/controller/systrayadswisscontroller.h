#pragma once

// The ADSwiss service page: the dialog that gets an access token for a HIN
// identity through the HIN OAuth2 authorization in the user's browser, and
// the tokens of a profile. Besides dispatching, it makes the state of each
// authorization request and opens the authorization page.

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ApplicationStore;
class ConfigurationModel;

Q_DECLARE_LOGGING_CATEGORY(systrayadswisscontrollerLogging)

class SysTrayAdSwissController : public QObject
{
    Q_OBJECT

public:
    // The store and the model outlive the controller.
    SysTrayAdSwissController(ApplicationStore &store, ConfigurationModel &configurationModel, QObject *parent);
    ~SysTrayAdSwissController() override;

public slots:
    // A new authorization state (which the configuration model then expects),
    // a new PKCE verifier and an empty ADSwiss dialog.
    void clear();
    void start();
    void cancel();
    void activateHinId(const QString &hinId);
    // Opens the authorization page, with the current state and the
    // challenge of the current verifier, in the browser.
    void requestAuthCode();
    // The token request carries the current verifier.
    void getToken(const QString &profileId, const QString &hinId, const QString &authCode);
    void addToken(const QString &profileId, const QString &token, const QString &gln, const QString &hinId,
                  const QDateTime &expirationDate, const QString &name);
    void deleteProfileCredential(const QString &profileId, const QString &credentialId);

private:
    ApplicationStore &m_store;
    ConfigurationModel &m_configurationModel;
    // The state of the open authorization request; empty before the first clear.
    QString m_state;
    // The sign-in's PKCE verifier, in memory only: a new one with every state
    // (and one from the start).
    QByteArray m_codeVerifier;
};
