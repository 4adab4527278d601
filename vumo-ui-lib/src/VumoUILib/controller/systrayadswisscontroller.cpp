/*
 * Runs an OAuth2 authorization-code sign-in with PKCE: clear() makes a fresh state and verifier,
 * requestAuthCode() sends the state and the verifier's hash to the browser, and getToken() hands
 * the returned code and the verifier itself to the store. The calls have to come in that order,
 * with no clear() between the last two, or code and verifier no longer belong together. Only
 * m_state and m_codeVerifier change between calls; the other slots pass their arguments on as
 * store actions.
 */
#include "systrayadswisscontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"
#include "VumoUILib/controller/secretlog.h"
#include "VumoUILib/hin/hinsettings.h"
#include "VumoUILib/model/systray/configurationmodel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QUrl>

Q_LOGGING_CATEGORY(systrayadswisscontrollerLogging, "ch.orlaxe.vumo.vumoui.systray.adswisscontroller")

namespace {

// No 0 and no lower case: the state stays readable when typed by hand.
constexpr char stateAlphabet[] = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Without the terminating NUL that sizeof counts: 9 digits and 26 letters make 35, so bounded()
// yields the indexes 0 to 34.
constexpr int stateAlphabetLength = sizeof(stateAlphabet) - 1;
// Ten draws from 35 characters give about 2.8e15 states, roughly 51 bits.
constexpr int stateLength = 10;

// From the system's cryptographic source: the state is what tells our own
// authorization answer from one pushed through the redirect address by
// anyone else, so it must not be guessable.
QString newState()
{
    QString state;
    state.reserve(stateLength);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < stateLength; ++i)
        state.append(QLatin1Char(stateAlphabet[random->bounded(stateAlphabetLength)]));
    return state;
}

// PKCE (RFC 7636): the code that comes back through the redirect address
// passes through other programs' command lines on its way, so it is worth
// nothing without this verifier, which never leaves the process.
QByteArray newCodeVerifier()
{
    // The bytes may start uninitialized because generate() overwrites all 32. As base64url without
    // padding they become 43 characters, the shortest verifier that PKCE allows.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray codeChallenge(const QByteArray &verifier)
{
    // The hash is taken over the encoded verifier text, not over the 32 bytes behind it, because
    // the server hashes the text it receives with the token request.
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

SysTrayAdSwissController::SysTrayAdSwissController(ApplicationStore &store, ConfigurationModel &configurationModel,
                                                   QObject *parent)
    : QObject(parent), m_store(store), m_configurationModel(configurationModel), m_codeVerifier(newCodeVerifier())
{
}

SysTrayAdSwissController::~SysTrayAdSwissController() = default;

// State and verifier change together, so an answer to an authorization page opened earlier matches
// neither the state the model now expects nor the new verifier.
void SysTrayAdSwissController::clear()
{
    m_state = newState();
    m_codeVerifier = newCodeVerifier();
    m_configurationModel.expectADSwissAuthState(m_state);
    m_configurationModel.servicesViewModel()->adSwissViewModel()->reset();
}

void SysTrayAdSwissController::start()
{
    clear();
    m_store.dispatch(Actions::startAdSwissCredentialDialog());
}

// Leaves the state and the verifier as they are; the next start() replaces both.
void SysTrayAdSwissController::cancel()
{
    m_store.dispatch(Actions::cancelAdSwissCredentialDialog());
}

void SysTrayAdSwissController::activateHinId(const QString &hinId)
{
    m_store.dispatch(Actions::activateHinId(hinId));
}

// The state and the challenge go into the query unescaped: digits, capitals and the base64url
// characters have no special meaning there. A changed state alphabet must keep to such characters.
void SysTrayAdSwissController::requestAuthCode()
{
    // The user signs in to HIN on this page: never over plain HTTP.
    const QString text = hin::oauth2Url() + QStringLiteral("/REST/v1/OAuth/GetAuthCode/ADSwiss_CI-Test")
                         + QStringLiteral("?response_type=code&client_id=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(hin::adswissClientId())))
                         + QStringLiteral("&redirect_uri=") + QString::fromLatin1(hin::adswissRedirectUri())
                         + QStringLiteral("&state=") + m_state + QStringLiteral("&code_challenge=")
                         + QString::fromLatin1(codeChallenge(m_codeVerifier))
                         + QStringLiteral("&code_challenge_method=S256");
    const QUrl url(text, QUrl::TolerantMode);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qCWarning(systrayadswisscontrollerLogging)
            << "requestAuthCode() the authorization page is not opened: its base is no HTTPS address:"
            << hin::oauth2Url();
        return;
    }
    QDesktopServices::openUrl(url);
}

void SysTrayAdSwissController::getToken(const QString &profileId, const QString &hinId, const QString &authCode)
{
    qCDebug(systrayadswisscontrollerLogging) << "Get access token for profile" << profileId << "for HIN ID" << hinId
                                             << "using auth code" << secretForLog(authCode);
    m_store.dispatch(Actions::getADSwissAccessToken(profileId, hinId, authCode, QString::fromLatin1(m_codeVerifier)));
}

void SysTrayAdSwissController::addToken(const QString &profileId, const QString &token, const QString &gln,
                                        const QString &hinId, const QDateTime &expirationDate, const QString &name)
{
    qCDebug(systrayadswisscontrollerLogging) << "addSecret() - Add" << secretForLog(token) << "to profile id"
                                             << profileId << ". GLN:" << gln;
    m_store.dispatch(Actions::addAdswissSecretToProfile(profileId, token, gln, hinId, expirationDate, name));
}

void SysTrayAdSwissController::deleteProfileCredential(const QString &profileId, const QString &credentialId)
{
    qCDebug(systrayadswisscontrollerLogging) << "Delete credential id" << credentialId << "from profile id"
                                             << profileId;
    m_store.dispatch(Actions::deleteProfileCredential(profileId, credentialId));
}
