/*
 * Logs in with a user name and password and hands the answered JSON object to a callback.
 * createAndSend() makes the request, connects both callbacks and sends; from then on the object
 * looks after its own deletion. When the reply ends, onRequestFinished() has readAnswer() turn the
 * received data into a success or into an error with status, network error and text. A refused
 * address takes a shorter way: its error comes from the event loop and nothing is sent.
 */
#include "getvumocloudoauth2token.h"

#include <VumoUILib/util/securebase.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>

#include <QJsonDocument>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogin, "ch.orlaxe.vumo.vumoui.webservice.request.postvumologin")

namespace webservice {
namespace request {

namespace {

const char loginPath[] = "/auth/login";

} // namespace

GetVumoCloudOAuth2Token::GetVumoCloudOAuth2Token()
    : QObject(nullptr), m_call(this, ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogin())
{
}

GetVumoCloudOAuth2Token::~GetVumoCloudOAuth2Token() = default;

GetVumoCloudOAuth2Token *GetVumoCloudOAuth2Token::createAndSend(QNetworkAccessManager &manager, const QString &baseUrl,
                                                                const Parameter &parameter, ErrorCallback errorCallback,
                                                                SuccessCallback successCallback, QObject *parent,
                                                                int transferTimeoutMs)
{
    // The request gets no parent and deletes itself after its outcome, so the returned pointer
    // must not be used once control is back in the event loop after a callback.
    Q_UNUSED(parent)
    auto *request = new GetVumoCloudOAuth2Token;
    // Set before send(), so that the limit is in place when the call starts to watch the reply.
    request->m_call.setTransferTimeout(transferTimeoutMs);
    // The request is the context of both connections, so the callbacks stay connected for as long
    // as it lives, and what they capture must live as long. Being direct, they run inside the
    // emit.
    connect(request, &GetVumoCloudOAuth2Token::error, request, std::move(errorCallback), Qt::DirectConnection);
    connect(request, &GetVumoCloudOAuth2Token::success, request, std::move(successCallback), Qt::DirectConnection);
    request->send(manager, baseUrl, parameter);
    return request;
}

void GetVumoCloudOAuth2Token::send(QNetworkAccessManager &manager, const QString &baseUrl, const Parameter &parameter)
{
    qCDebug(ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogin).noquote()
        << "Complete url to be used for vumo access token: " + baseUrl + QLatin1String(loginPath);
    // The password goes to HTTPS addresses only.
    if (securebase::refuses(QUrl(baseUrl + QLatin1String(loginPath), QUrl::TolerantMode), vumoCloudUrlKey(),
                            ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogin())) {
        // Both codes are 0 because no request was made; the text alone gives the reason.
        const Error refused{0, 0, securebase::refusal(vumoCloudUrlKey())};
        // Deferred, so that the caller has the pointer from createAndSend() before the error
        // callback runs. The deletion belongs here, as onRequestFinished() never runs for a
        // refused address. With this as the context, the timer does nothing if the object is
        // deleted earlier.
        QTimer::singleShot(0, this, [this, refused] {
            emit error(refused);
            deleteLater();
        });
        return;
    }

    // The log shows the name and the flag; the password stays out of it.
    QJsonObject shown{{QStringLiteral("username"), parameter.userName}, {QStringLiteral("rememberMe"), true}};
    qCDebug(ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogin).noquote()
        << "Payload of oauth2 token request: " + QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));

    // A copy of the logged object, so both agree on name and flag; inserting the password into the
    // copy leaves the logged one unchanged.
    QJsonObject body = shown;
    body.insert(QStringLiteral("password"), parameter.password);
    // The reply is watched by the call below, which runs the handler.
    m_wrapper = web::QueryWrapper::post(manager, baseUrl, QLatin1String(loginPath), QJsonDocument(body),
                                        web::QueryWrapper::Callback());
    m_call.watch(m_wrapper.reply(), &GetVumoCloudOAuth2Token::onRequestFinished);
}

void GetVumoCloudOAuth2Token::onRequestFinished()
{
    deleteLater();
    // The reply goes once control is back in the event loop; it is read here.
    m_call.finish();
    const Reading<Success, Error> reading = readAnswer(m_call.answerToRead());
    // Exactly one of the two signals is emitted for a finished reply, before the deferred deletion
    // takes place.
    if (reading.ok)
        emit success(reading.value);
    else
        emit error(reading.error);
}

Reading<GetVumoCloudOAuth2Token::Success, GetVumoCloudOAuth2Token::Error> GetVumoCloudOAuth2Token::readAnswer(
    const Received &received)
{
    // The query wrapper's rules and texts, over the answer read before.
    Reading<Success, Error> reading;
    // Filled in first, so that each failure below carries both codes. A broken body that came with
    // status 200 therefore gives an error whose httpCode is 200.
    reading.error.httpCode = received.status;
    reading.error.networkError = received.error;
    // Stores the message, logs it with the rest and returns a copy of the reading, so that a
    // caller can return the result directly.
    const auto fail = [&reading](const QString &message, const QByteArray &rest) {
        reading.error.message = message;
        // The logged text stops at the first zero byte: the bytes 'a', 'b', 0, 'c' are logged as
        // "ab".
        const int zero = rest.indexOf('\0');
        qCWarning(QueryWrapperLogging).noquote()
            << message + QStringLiteral(": ") + QString::fromUtf8(zero < 0 ? rest : rest.left(zero));
        return reading;
    };

    if (!web::QueryWrapper::HttpCode(received.status).isSuccessful()) {
        // The returned copy is dropped here, since the message may still change below. The log
        // thus keeps the network layer's text, while after a time-out with status 0 the caller
        // gets "Unexpected response 0: Request timed out.", translated where a translation exists.
        fail(QStringLiteral("Unexpected response %1: %2").arg(QString::number(received.status), received.errorText),
             received.body);
        if (received.timedOut)
            reading.error.message =
                QStringLiteral("Unexpected response %1: %2").arg(received.status).arg(tr("Request timed out."));
        return reading;
    }

    // The wrapper reads the body once: later texts show none of it.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(received.body, &parseError);
    // An empty body is a parse error too, so a successful status without content ends here and not
    // in an empty object.
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(QueryWrapperLogging).noquote()
            << QStringLiteral("Json parse error; \"%1\" trying to parse content: ").arg(parseError.errorString())
                   + QString::fromUtf8(received.body);
        // This text names the content type the service sent, not what the body held: broken JSON
        // sent as application/json is reported under that type.
        QString type = QString::fromUtf8(received.contentType);
        if (type.isEmpty())
            type = QStringLiteral("undefined");
        return fail(QStringLiteral("Unexpected content format %1 encountered. Expected %2")
                        .arg(type, web::QueryWrapper::contentTypeString(web::QueryWrapper::json)),
                    QByteArray());
    }
    // Valid JSON can still be an array such as [1], which has no keys to hand on.
    if (!document.isObject())
        return fail(QStringLiteral("Expected content of type %1 not found.").arg(QStringLiteral("json object")),
                    QByteArray());
    reading.ok = true;
    // The keys are not looked at: {} is a success as well, so the callback has to check for those
    // it needs.
    reading.value.object = document.object();
    return reading;
}

} // namespace request
} // namespace webservice
