#pragma once

#include <VumoUILib/hin/outsidecall.h>

#include <QDateTime>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getADSwissAccessTokenLogging)

// Exchanges an OAuth2 authorization code for an access token at the HIN
// OAuth2 server: POST of the form grant_type, code, client_id,
// client_secret and redirect_uri to base + "/REST/v1/OAuth/GetAccessToken"
// (an empty base: the setting "hinoauth2/url"; the client id and secret
// from "adswiss-ci/clientId" and "adswiss-ci/clientSecret"). `done` carries
// "access_token", now plus "expires_in" seconds and the whole answer. The
// server is verified as any outside peer. A network failure emits `error`
// twice. The request deletes itself after its answer; it must live on the
// heap.
class GetADSwissAccessToken : public QObject
{
    Q_OBJECT

public:
    // Without a manager the request makes its own.
    GetADSwissAccessToken(QString baseUrl, QString code, QNetworkAccessManager *manager, QObject *parent);

    // The PKCE verifier of the sign-in that gave the code (RFC 7636), sent
    // as "code_verifier"; none: the form has no such field.
    void setCodeVerifier(const QByteArray &verifier) { m_codeVerifier = verifier; }

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

signals:
    void done(QString token, QDateTime expirationDate, QJsonObject data);
    void error(QString message);

private:
    void requestDone();

    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    QString m_code;
    QByteArray m_codeVerifier;
    hin::OutsideCall m_call;
};
