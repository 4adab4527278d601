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
    Q_UNUSED(parent)
    auto *request = new GetVumoCloudOAuth2Token;
    request->m_call.setTransferTimeout(transferTimeoutMs);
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
        const Error refused{0, 0, securebase::refusal(vumoCloudUrlKey())};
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

    QJsonObject body = shown;
    body.insert(QStringLiteral("password"), parameter.password);
    // The reply is watched by the call below, which runs the handler.
    m_wrapper = web::QueryWrapper::post(manager, baseUrl, QLatin1String(loginPath), QJsonDocument(body),
                                        web::QueryWrapper::Callback());
    m_call.watch(m_wrapper.reply(), &GetVumoCloudOAuth2Token::onRequestFinished);
}

GetVumoCloudOAuth2Token::Error GetVumoCloudOAuth2Token::fromWrapper(const web::QueryWrapper::Error &error)
{
    Error result;
    result.httpCode = error.statusCode;
    result.networkError = error.networkError;
    result.message = error.message;
    return result;
}

void GetVumoCloudOAuth2Token::onRequestFinished()
{
    deleteLater();
    // The reply goes once control is back in the event loop; it is read here.
    m_call.finish();

    if (!m_wrapper.httpCode().isSuccessful()) {
        Error failure = fromWrapper(m_wrapper.errorStandard());
        if (m_call.hasTimedOut())
            failure.message = QStringLiteral("Unexpected response %1: %2").arg(failure.httpCode).arg(tr("Request timed out."));
        emit error(failure);
        return;
    }

    QJsonDocument document;
    if (!m_wrapper.find(document)) {
        emit error(fromWrapper(m_wrapper.errorWrongFormat(web::QueryWrapper::json)));
        return;
    }
    if (!document.isObject()) {
        emit error(fromWrapper(m_wrapper.errorWrongContent(QStringLiteral("json object"))));
        return;
    }
    emit success(Success{document.object()});
}

} // namespace request
} // namespace webservice
