#include "getmyvorganizations.h"

#include <VumoUILib/buildconstants.h>

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslError>
#include <QUrl>
#include <VumoUILib/myvaccinestrust.h>

Q_LOGGING_CATEGORY(getMyvOrganizationsLogging, "ch.orlaxe.vumo.vumoui.getmyvorganizations")

using webservice::request::LocalServiceCall;

QString myvaccinesUrl()
{
    return QSettings().value(myvaccinesUrlKey(), VumoUILib::buildconstants::myvServiceUrl()).toString();
}

GetMyvOrganizations::GetMyvOrganizations(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent),
      // No proxy of its own: the provider's choice for the local service does
      // not apply to an outside service.
      m_networkManager(new QNetworkAccessManager(this)),
      m_call(this, getMyvOrganizationsLogging())
{
    Q_UNUSED(baseUrl)
    Q_UNUSED(manager)
    // The credential travels with `done`, queued connections and spies too.
    qRegisterMetaType<Credential>("Credential");
}

void GetMyvOrganizations::setCredential(const Credential &credential)
{
    m_credential = credential;
    // The credential's authorities are not trusted for the service.
    m_sslConfiguration = myvtrust::sslConfiguration(credential.sslConfiguration(), getMyvOrganizationsLogging());
}

Credential GetMyvOrganizations::credential() const
{
    return m_credential;
}

void GetMyvOrganizations::start()
{
    const QUrl url(myvaccinesUrl() + QStringLiteral("/rest/vumo/organisations"), QUrl::TolerantMode);
    QNetworkRequest request(url);
    qCInfo(getMyvOrganizationsLogging) << "Sending request to URL" << url << "using credential of"
                                       << m_sslConfiguration.localCertificate().subjectInfo(QSslCertificate::CommonName);
    request.setSslConfiguration(m_sslConfiguration);
    m_reply = m_networkManager->get(request);
    // Logs each TLS error; none is ignored, so an unverified service fails
    // the request before anything is sent.
    m_call.watch(m_reply, &GetMyvOrganizations::requestDone);
    connect(m_reply, &QNetworkReply::sslErrors, this, &GetMyvOrganizations::logSslErrors);
}

void GetMyvOrganizations::logSslErrors(const QList<QSslError> &errors) const
{
    if (!getMyvOrganizationsLogging().isDebugEnabled())
        return;
    for (const QSslError &error : errors) {
        qCDebug(getMyvOrganizationsLogging).noquote()
            << "SSL error for certificate"
            << error.certificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1String(", ")) << ":"
            << error.errorString();
    }
}

void GetMyvOrganizations::requestDone()
{
    deleteLater();
    m_call.finish();
    const int status = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const LocalServiceCall::Answer answer =
        m_call.judge(QStringLiteral("Error encountered querying the myvaccines users: %1").arg(status));
    if (!answer.ok) {
        if (m_reply && m_reply->error() != QNetworkReply::NoError && status != 403 && !m_call.hasTimedOut()) {
            qCDebug(getMyvOrganizationsLogging).noquote()
                << "Error:" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_reply->error()) << ","
                << answer.message;
        }
        emit error(answer.message);
        return;
    }
    // The organisations are the caller's to read.
    emit done(QJsonDocument::fromJson(answer.body).array(), m_credential);
}
