/*
 * Queries the organisations at the outside myvaccines service, identifying itself with the
 * certificate of a credential. setCredential() must run before start(), because it prepares the
 * TLS configuration that start() puts on the request. When the reply ends, requestDone() emits the
 * JSON array together with the same credential, or an error text. The object schedules its own
 * deletion at that point, so each instance serves one query.
 */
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
    // The setting wins over the address built in, and it is read anew at each start(), so a change
    // applies to the next query.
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
    // The credential itself is kept as well as the configuration derived from it, because done()
    // hands it back to the receiver.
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
    // Has to be set before get(), which takes the request as it is then; a later change would not
    // reach the connection.
    request.setSslConfiguration(m_sslConfiguration);
    m_reply = m_networkManager->get(request);
    // Logs each TLS error; none is ignored, so an unverified service fails
    // the request before anything is sent.
    m_call.watch(m_reply, &GetMyvOrganizations::requestDone);
    connect(m_reply, &QNetworkReply::sslErrors, this, &GetMyvOrganizations::logSslErrors);
}

void GetMyvOrganizations::logSslErrors(const QList<QSslError> &errors) const
{
    // Leaves early so that no certificate texts are put together when debug output is off.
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
    // Only marks the object for deletion; m_credential and the signals remain usable until control
    // returns to the event loop.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<QJsonArray> reading = readAnswer(m_call.answerToRead());
    if (reading.ok)
        emit done(reading.value, m_credential);
    else
        emit error(reading.error);
}

webservice::request::Reading<QJsonArray> GetMyvOrganizations::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<QJsonArray> reading;
    const int status = received.status;
    // The status becomes part of the text passed along: 500 gives "Error encountered querying the
    // myvaccines users: 500".
    const LocalServiceCall::Answer answer =
        LocalServiceCall::judge(received, staticMetaObject.className(), getMyvOrganizationsLogging(),
                                QStringLiteral("Error encountered querying the myvaccines users: %1").arg(status));
    if (!answer.ok) {
        // The network error's name is logged only where it adds something; lost replies, time-outs
        // and 403 are left out.
        if (!received.lost && received.error != QNetworkReply::NoError && status != 403 && !received.timedOut) {
            qCDebug(getMyvOrganizationsLogging).noquote()
                << "Error:" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(received.error) << ","
                << answer.message;
        }
        reading.error = answer.message;
        return reading;
    }
    // The organisations are the caller's to read.
    reading.ok = true;
    // A body that is no JSON array reads as an empty array and still counts as a success, so
    // receivers cannot tell it from an empty list.
    reading.value = QJsonDocument::fromJson(answer.body).array();
    return reading;
}
