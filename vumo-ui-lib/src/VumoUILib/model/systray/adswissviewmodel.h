#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>

// State of the dialog that adds an ADSwiss credential to a profile: the
// dialog step, the HIN identities of the local HIN client, the token just
// obtained with its practitioner, and the texts of the errors on the way.
class ADSwissViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString externalState READ externalState NOTIFY externalStateChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(QString authCode READ authCode NOTIFY authCodeChanged)
    Q_PROPERTY(QDateTime expirationDate READ expirationDate NOTIFY expirationDateChanged)
    Q_PROPERTY(QString expirationDateString READ expirationDateString NOTIFY expirationDateStringChanged)
    Q_PROPERTY(QString activeHinIdentity READ activeHinIdentity NOTIFY activeHinIdentityChanged)
    Q_PROPERTY(QVariantList hinIdentities READ hinIdentities NOTIFY hinIdentitiesChanged)
    Q_PROPERTY(QString gln READ gln NOTIFY glnChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString authCodeError READ authCodeError NOTIFY authCodeErrorChanged)
    Q_PROPERTY(QString hinClientError READ hinClientError NOTIFY hinClientErrorChanged)
    Q_PROPERTY(QString hinContactProgress READ hinContactProgress NOTIFY hinContactProgressChanged)
    Q_PROPERTY(QString hinContactError READ hinContactError NOTIFY hinContactErrorChanged)

public:
    // The dialog step the system asks for; QML sees only its text. The fixed
    // underlying type keeps values outside the list well-defined.
    enum ADSwissCredentialState : int {
        ContactingHin = 0,
        HinProfile = 1,
        HinAuthentication = 2,
        TokenGeneration = 3,
    };

    explicit ADSwissViewModel(QObject *parent = nullptr);
    ~ADSwissViewModel() override;

    // Empties everything but the dialog step, which outlives a run.
    void reset();

    void setToken(const QString &token);
    void setAuthCode(const QString &authCode);
    void setActiveHinIdentity(const QString &activeHinIdentity);
    void setAuthCodeError(const QString &error);
    void setName(const QString &name);
    void setGln(const QString &gln);
    // Announces the date and then its text.
    void setExpirationDate(const QDateTime &date);
    void setHinIdentities(const QVariantList &identities);
    void setHinClientError(const QString &hinClientError);
    void setHinContactError(QString hinContactError);
    void setHinContactProgress(QString hinContactProgress);
    // Announces on every call; an unknown state keeps the current text.
    void setExternalState(ADSwissCredentialState state);

    const QString &externalState() const { return m_externalState; }
    const QString &token() const { return m_token; }
    const QString &authCode() const { return m_authCode; }
    const QDateTime &expirationDate() const { return m_expirationDate; }
    // The date in the system locale's short format; empty for no date.
    QString expirationDateString() const;
    const QString &activeHinIdentity() const { return m_activeHinIdentity; }
    const QVariantList &hinIdentities() const { return m_hinIdentities; }
    const QString &gln() const { return m_gln; }
    const QString &name() const { return m_name; }
    const QString &authCodeError() const { return m_authCodeError; }
    const QString &hinClientError() const { return m_hinClientError; }
    const QString &hinContactProgress() const { return m_hinContactProgress; }
    const QString &hinContactError() const { return m_hinContactError; }

signals:
    void tokenChanged(QString token);
    void authCodeChanged(QString authCode);
    void expirationDateChanged(QDateTime date);
    void expirationDateStringChanged(QString expirationDateString);
    void activeHinIdentityChanged(QString activeHinIdentity);
    void hinIdentitiesChanged(QVariantList identities);
    void glnChanged(QString gln);
    void nameChanged(QString name);
    void externalStateChanged(QString externalState);
    void authCodeErrorChanged(QString error);
    void hinContactProgressChanged(QString hinContactProgress);
    void hinContactErrorChanged(QString hinContactError);
    void hinClientErrorChanged(QString hinClientError);

private:
    QString m_token;
    QString m_authCode;
    QDateTime m_expirationDate;
    QString m_activeHinIdentity;
    QVariantList m_hinIdentities;
    QString m_gln;
    QString m_name;
    QString m_externalState;
    QString m_authCodeError;
    QString m_hinClientError;
    QString m_hinContactProgress;
    QString m_hinContactError;
};

Q_DECLARE_METATYPE(ADSwissViewModel::ADSwissCredentialState)
