/*
 * Collects the values of a credential dialog and announces them to its views. Most setters hand
 * the member and the new value to storeIfChanged and emit when it returns true. Two differ: the
 * expiration date feeds a second, derived text property and so emits twice, and the dialog step is
 * turned from an enum into a text and emitted on every call. reset() uses the setters, so views
 * follow it through the ordinary signals.
 */
#include <VumoUILib/model/systray/adswissviewmodel.h>

#include <VumoUILib/model/systray/changedvalue.h>

#include <QLocale>

ADSwissViewModel::ADSwissViewModel(QObject *parent) : QObject(parent)
{
    // Lets the state travel in queued connections and signal spies.
    qRegisterMetaType<ADSwissCredentialState>("ADSwissViewModel::ADSwissCredentialState");
}

ADSwissViewModel::~ADSwissViewModel() = default;

// The fields empty in this order, each with its own signal: a directly connected slot on
// tokenChanged still reads the previous name and gln.
void ADSwissViewModel::reset()
{
    setToken(QString());
    setAuthCode(QString());
    setActiveHinIdentity(QString());
    setAuthCodeError(QString());
    setName(QString());
    setGln(QString());
    setExpirationDate(QDateTime());
    setHinIdentities(QVariantList());
    setHinClientError(QString());
    setHinContactError(QString());
    setHinContactProgress(QString());
}

void ADSwissViewModel::setToken(const QString &token)
{
    if (storeIfChanged(m_token, token))
        emit tokenChanged(m_token);
}

void ADSwissViewModel::setAuthCode(const QString &authCode)
{
    if (storeIfChanged(m_authCode, authCode))
        emit authCodeChanged(m_authCode);
}

void ADSwissViewModel::setActiveHinIdentity(const QString &activeHinIdentity)
{
    if (storeIfChanged(m_activeHinIdentity, activeHinIdentity))
        emit activeHinIdentityChanged(m_activeHinIdentity);
}

void ADSwissViewModel::setAuthCodeError(const QString &error)
{
    if (storeIfChanged(m_authCodeError, error))
        emit authCodeErrorChanged(m_authCodeError);
}

void ADSwissViewModel::setName(const QString &name)
{
    if (storeIfChanged(m_name, name))
        emit nameChanged(m_name);
}

void ADSwissViewModel::setGln(const QString &gln)
{
    if (storeIfChanged(m_gln, gln))
        emit glnChanged(m_gln);
}

void ADSwissViewModel::setExpirationDate(const QDateTime &date)
{
    // Returning here holds back both signals, so the text is not announced when storeIfChanged
    // reports no change.
    if (!storeIfChanged(m_expirationDate, date))
        return;
    emit expirationDateChanged(m_expirationDate);
    // The text is computed from m_expirationDate, so this has to come after the new date is
    // stored. A reset from a valid date announces an invalid date and then "".
    emit expirationDateStringChanged(expirationDateString());
}

void ADSwissViewModel::setHinIdentities(const QVariantList &identities)
{
    if (storeIfChanged(m_hinIdentities, identities))
        emit hinIdentitiesChanged(m_hinIdentities);
}

void ADSwissViewModel::setHinClientError(const QString &hinClientError)
{
    if (storeIfChanged(m_hinClientError, hinClientError))
        emit hinClientErrorChanged(m_hinClientError);
}

void ADSwissViewModel::setHinContactError(QString hinContactError)
{
    if (storeIfChanged(m_hinContactError, hinContactError))
        emit hinContactErrorChanged(m_hinContactError);
}

void ADSwissViewModel::setHinContactProgress(QString hinContactProgress)
{
    if (storeIfChanged(m_hinContactProgress, hinContactProgress))
        emit hinContactProgressChanged(m_hinContactProgress);
}

void ADSwissViewModel::setExternalState(ADSwissCredentialState state)
{
    // There is no default branch: a value such as 7 matches no case, leaves the text as it was and
    // still reaches the emit below. Before the first known state that text is empty. A new enum
    // value needs its own case here, or QML will go on seeing the previous step.
    switch (state) {
    case ContactingHin:
        m_externalState = QStringLiteral("contactingHin");
        break;
    case HinProfile:
        m_externalState = QStringLiteral("hinProfile");
        break;
    case HinAuthentication:
        m_externalState = QStringLiteral("hinAuthentication");
        break;
    case TokenGeneration:
        m_externalState = QStringLiteral("tokenGeneration");
        break;
    }
    emit externalStateChanged(m_externalState);
}

// Built anew on each call and not stored, so it follows the current date without a second field to
// keep in step.
QString ADSwissViewModel::expirationDateString() const
{
    // The system locale's short date and time; an invalid date gives "".
    return QLocale::system().toString(m_expirationDate, QLocale::ShortFormat);
}
