/*
 * Requests a JSON array over TLS with a client certificate and returns it together with the
 * credential it was asked for. setCredential() or setSslConfiguration() must come before start(),
 * which copies the TLS configuration into the request. The reply then reaches requestDone()
 * through m_call, and the static readAnswer() decides between done and error. TLS errors are
 * logged on the way but do not change the outcome here.
 */
#include "getorganizations.h"

#include <VumoUILib/buildconstants.h>

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslError>
#include <QUrl>
#include <VumoUILib/myvaccinestrust.h>

Q_LOGGING_CATEGORY(getOrganizationsLogging, "ch.orlaxe.vumo.vumoui.getorganizations")

namespace {

// A list, since a subject may hold several common names or none; used for log output.
QStringList commonNames(const QSslCertificate &certificate)
{
    return certificate.subjectInfo(QSslCertificate::CommonName);
}

} // namespace

GetOrganizations::GetOrganizations(QObject *parent)
    : QObject(parent)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getOrganizationsLogging())
{
}

void GetOrganizations::setCredential(const Credential &credential)
{
    // Both members are overwritten, so a configuration from an earlier setSslConfiguration() is
    // lost. To combine the two, call setSslConfiguration() last: done then still carries this
    // credential, while the connection uses the other configuration.
    m_credential = credential;
    m_sslConfiguration = credential.sslConfiguration();
}

void GetOrganizations::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
}

Credential GetOrganizations::credential() const
{
    return m_credential;
}

void GetOrganizations::start()
{
    // Read at each start, so a changed setting counts for the next request; the build constant
    // applies when the key is absent.
    const QString base =
        QSettings().value(QStringLiteral("myvaccines/url"), VumoUILib::buildconstants::myvServiceUrl()).toString();
    QNetworkRequest request(QUrl(base + QStringLiteral("/rest/vumo/organisations"), QUrl::TolerantMode));
    qCInfo(getOrganizationsLogging) << "Sending request to URL" << request.url() << "using credential of"
                                    << commonNames(m_sslConfiguration.localCertificate());
    // The key and certificate of the configuration; not its authorities.
    request.setSslConfiguration(myvtrust::sslConfiguration(m_sslConfiguration, getOrganizationsLogging()));
    m_reply = m_networkManager->get(request);
    m_call.watch(m_reply, &GetOrganizations::requestDone);
    // Said per certificate; none is ignored, so an unverified service fails
    // the request before anything is sent.
    connect(m_reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError> &errors) {
        // The list may name several errors, for different certificates of the chain, so each is
        // logged with its own certificate.
        for (const QSslError &error : errors) {
            qCDebug(getOrganizationsLogging) << "SSL error for certificate" << commonNames(error.certificate()) << ":"
                                             << error.errorString();
        }
    });
}

void GetOrganizations::requestDone()
{
    // Deferred to the event loop, so m_credential is still valid when done is emitted below.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<QJsonArray> reading = readAnswer(m_call.answerToRead());
    if (reading.ok)
        emit done(reading.value, m_credential);
    else
        emit error(reading.error);
}

webservice::request::Reading<QJsonArray> GetOrganizations::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<QJsonArray> reading;
    const vendor::Answer answer(received, staticMetaObject.className(), getOrganizationsLogging());
    const int status = answer.status();
    // A 404 skips the error branch and the status check after it, while a 403 that failed stops
    // here with errorText().
    if (answer.failed() && status != 404) {
        qCInfo(getOrganizationsLogging) << "Error encountered when fetching the organizations.";
        reading.error = answer.errorText();
        qCDebug(getOrganizationsLogging).noquote() << reading.error;
        return reading;
    }
    if (status != 200 && status != 404) {
        reading.error = answer.unexpectedStatus();
        return reading;
    }
    if (!answer.hasJsonContent()) {
        reading.error = answer.unexpectedFormat();
        return reading;
    }
    // A 404 is an empty list.
    reading.ok = true;
    // array() yields an empty array when the body is an object or does not parse. A body of
    // {"message":"x"} thus gives ok with no entries, not an error.
    reading.value = QJsonDocument::fromJson(answer.body()).array();
    return reading;
}
