/*
 * Serves the two halves of an OAuth2 code flow as handlers on a FakePeer. The GET handler stores a
 * Grant under a new code and returns that code in a 302 Location; the POST handler finds the Grant
 * by the code in its form body, compares the rest of the form with it and answers the token
 * fixture. Both share one AuthorityState with the HinOAuth2Authority object. They run in the
 * peer's thread while setChecksPkce may run in another, so the state's mutex guards the flag, the
 * counter and the grants.
 */
#include "hinoauth2.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace fakepeers {

namespace {

// What the authorization request said, kept for comparison with the token request. A redeemed
// grant stays in the hash, marked, and is then refused with the same error as an unknown code.
struct Grant
{
    QString clientId;
    QString redirectUri;
    QString challenge;
    QString method;
    bool redeemed = false;
};

QString value(const QUrlQuery &query, const QString &key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Answer oauthError(const QByteArray &code, int status = 400)
{
    return Answer::json(R"({"error": ")" + code + R"("})", status);
}

Answer redirect(const QString &target, const QUrlQuery &query)
{
    QUrl url(target);
    url.setQuery(query);
    Answer answer;
    answer.status = 302;
    answer.headers = {qMakePair(QByteArray("Location"), url.toEncoded())};
    return answer;
}

// RFC 7636, section 4.6.
bool verifies(const Grant &grant, const QString &verifier)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (!form.match(verifier).hasMatch())
        return false;
    if (grant.method == QLatin1String("plain"))
        return verifier == grant.challenge;
    // A SHA-256 digest is 32 bytes, which makes 43 base64url characters once the trailing "=" is
    // dropped. Challenges come without that padding, so keeping it here would make every
    // comparison fail.
    const QByteArray hash = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           == grant.challenge;
}

} // namespace

struct AuthorityState
{
    QMutex mutex;
    bool checksPkce = true;
    QHash<QString, Grant> grants;
    int issued = 0;
    QByteArray token;
};

QString HinOAuth2Authority::authorizationPath()
{
    return QStringLiteral("/REST/v1/OAuth/GetAuthCode/ADSwiss_CI-Test");
}

QString HinOAuth2Authority::tokenPath()
{
    return QStringLiteral("/REST/v1/OAuth/GetAccessToken");
}

HinOAuth2Authority::HinOAuth2Authority(FakePeer &peer, bool checksPkce) : m_state(std::make_shared<AuthorityState>())
{
    m_state->checksPkce = checksPkce;
    QFile token(QDir(fixtureDirectory()).filePath(QStringLiteral("hinoauth2/token.json")));
    if (token.open(QIODevice::ReadOnly))
        m_state->token = token.readAll();

    // The handlers capture the shared state and not this, so they keep working after the authority
    // object is gone.
    const std::shared_ptr<AuthorityState> state = m_state;
    peer.setHandler(QStringLiteral("GET"), authorizationPath(), [state](const Request &request) {
        const QUrlQuery query(request.query);
        const QString redirectUri = value(query, QStringLiteral("redirect_uri"));
        // Without a usable redirect address there is nowhere to send the browser, so this error is
        // answered directly with 400; the later ones travel in the redirect.
        if (!QUrl(redirectUri).isValid() || redirectUri.isEmpty())
            return oauthError("invalid_request");
        QUrlQuery answer;
        const QString clientState = value(query, QStringLiteral("state"));
        const auto fail = [&](const QString &code) {
            answer.addQueryItem(QStringLiteral("error"), code);
            answer.addQueryItem(QStringLiteral("state"), clientState);
            return redirect(redirectUri, answer);
        };
        Grant grant;
        grant.clientId = value(query, QStringLiteral("client_id"));
        grant.redirectUri = redirectUri;
        grant.challenge = value(query, QStringLiteral("code_challenge"));
        grant.method = value(query, QStringLiteral("code_challenge_method"));
        if (grant.method.isEmpty())
            grant.method = QStringLiteral("plain");
        if (value(query, QStringLiteral("response_type")) != QLatin1String("code") || grant.clientId.isEmpty())
            return fail(QStringLiteral("invalid_request"));
        const QMutexLocker locker(&state->mutex);
        if (state->checksPkce
            && (grant.challenge.isEmpty()
                || (grant.method != QLatin1String("S256") && grant.method != QLatin1String("plain"))))
            return fail(QStringLiteral("invalid_request"));
        const QString code = QStringLiteral("hin-code-%1").arg(++state->issued);
        state->grants.insert(code, grant);
        answer.addQueryItem(QStringLiteral("code"), code);
        answer.addQueryItem(QStringLiteral("state"), clientState);
        return redirect(redirectUri, answer);
    });
    peer.setHandler(QStringLiteral("POST"), tokenPath(), [state](const Request &request) {
        const QUrlQuery form(QString::fromLatin1(request.body));
        if (value(form, QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
            return oauthError("unsupported_grant_type");
        // Held from the lookup to the marking, so two requests with the same code cannot both
        // redeem it.
        const QMutexLocker locker(&state->mutex);
        const auto found = state->grants.find(value(form, QStringLiteral("code")));
        if (found == state->grants.end() || found->redeemed
            || found->clientId != value(form, QStringLiteral("client_id"))
            || found->redirectUri != value(form, QStringLiteral("redirect_uri")))
            return oauthError("invalid_grant");
        // A failed verifier leaves the code to its rightful holder.
        if (state->checksPkce && !verifies(*found, value(form, QStringLiteral("code_verifier"))))
            return oauthError("invalid_grant");
        found->redeemed = true;
        return Answer::json(state->token);
    });
}

void HinOAuth2Authority::setChecksPkce(bool checks)
{
    // The token route reads the flag when a code is redeemed, so a switch also affects codes
    // already issued.
    const QMutexLocker locker(&m_state->mutex);
    m_state->checksPkce = checks;
}

} // namespace fakepeers
