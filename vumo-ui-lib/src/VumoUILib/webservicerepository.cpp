/*
 * Wires the provider's signals to setters and signals of this object once, in the constructor, so
 * its reports reach listeners without polling. Credentials go the other way: setCredentials() only
 * emits a signal, and the constructor's own connection to that signal hands the list to the
 * provider. The two request handlers get a request object from the provider, connect its outcome
 * signals and send it last. Of the reported values only the three reader fields are stored here;
 * the others are passed straight on.
 */
#include "webservicerepository.h"

#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/requestmyvaccess.h>
#include <VumoUILib/webserviceprovider.h>

#include <fhir/stu3/serialization/fhirtojson.h>

#include <QJsonDocument>

Q_LOGGING_CATEGORY(webServiceRepositoryLogging, "ch.orlaxe.vumo.vumoui.webservicerepository")

WebServiceRepository::WebServiceRepository(WebServiceProvider &provider, QObject *parent)
    : QObject(parent), m_provider(provider)
{
    // For listeners over queued connections and spies.
    qRegisterMetaType<QVector<Credential>>("QVector<Credential>");
    qRegisterMetaType<domain::Patient>("domain::Patient");

    // The text goes out before the flag, so a directly connected listener that reacts to the flag
    // has already received the message belonging to it.
    connect(&m_provider, &WebServiceProvider::myvAccessibleChanged, this,
            [this](bool accessible, const QString &message) {
                setMyvAccessibleStatusMessage(message);
                setMyvAccessible(accessible);
            });
    connect(&m_provider, &WebServiceProvider::myvServicePresentChanged, this,
            &WebServiceRepository::myvServicePresentChanged);
    // A report changing several fields emits once per field, in this order.
    connect(&m_provider, &WebServiceProvider::readerStatusChanged, this,
            [this](const QString &status, const QString &readerType, const QString &statusMessage) {
                // Going from (a, x, m) to (b, x, n) emits (b, x, m) and then (b, x, n): between
                // the two, listeners see a new status beside an old message.
                setReaderStatus(status);
                setReaderStatusType(readerType);
                setReaderStatusMessage(statusMessage);
            });
    connect(&m_provider, &WebServiceProvider::serviceIsSynchronizingChanged, this,
            &WebServiceRepository::serviceIsSynchronizingChanged);
    // This connection is the only path from setCredentials() to the provider. Without it the
    // signal would still reach other listeners, but nothing would be published.
    connect(this, &WebServiceRepository::credentialsChanged, this, &WebServiceRepository::publishCredentials);
}

void WebServiceRepository::setCredentials(const QVector<Credential> &credentials)
{
    qCDebug(webServiceRepositoryLogging) << "setCredentials() credentials count:" << credentials.size();
    emit credentialsChanged(credentials);
}

void WebServiceRepository::publishCredentials(const QVector<Credential> &credentials)
{
    qCDebug(webServiceRepositoryLogging) << "credentialsChanged() call publish for all. count:" << credentials.size();
    m_provider.publishCredentials(credentials);
}

void WebServiceRepository::notify(const Actions::Action &action)
{
    Q_UNUSED(action)
}

void WebServiceRepository::onCreateMyvDossierRequested(const domain::Patient &patient)
{
    CreateMyvDossier *request = m_provider.createMyvDossierRequest(patient);
    // Connected before send(), so an answer given during that call is not lost. With this object
    // as context, the connections end when it is destroyed and the lambdas cannot run on a
    // dangling pointer.
    connect(request, &CreateMyvDossier::done, this, [this](const domain::Patient &created) {
        qCDebug(webServiceRepositoryLogging).noquote()
            << "onCreateMyvDossierRequested() returned with:"
            << QString::fromUtf8(
                   QJsonDocument(fhir::stu3::FhirToJson(created).toJson(fhir::stu3::FhirSerializer::Full)).toJson());
        emit createMyvDossierSuccess(created);
    });
    connect(request, &CreateMyvDossier::error, this, [this](const QString &message) {
        qCDebug(webServiceRepositoryLogging) << "onCreateMyvDossierRequested() error returned:" << message;
        emit createMyvDossierError(message);
    });
    qCDebug(webServiceRepositoryLogging) << "onCreateMyvDossierRequested() send request";
    request->send();
}

void WebServiceRepository::onMyvAccessRequested(const QString &myvId, const QString &gln, const QString &org,
                                                const QString &card)
{
    RequestMyvAccess *request = m_provider.createMyvAccessRequest(myvId, gln, org, card);
    connect(request, &RequestMyvAccess::success, this, [this] {
        qCDebug(webServiceRepositoryLogging) << "onMyvAccessRequested() success";
        emit myvAccessRequestSuccess();
    });
    connect(request, &RequestMyvAccess::error, this, [this](const RequestMyvAccess::Error &error) {
        qCDebug(webServiceRepositoryLogging) << "onMyvAccessRequested() error:" << error.message;
        emit myvAccessRequestError(error.httpCode, error.message, error.operationOutcome);
    });
    request->send();
}

void WebServiceRepository::setMyvAccessible(bool accessible)
{
    // Nothing is stored, so a listener that connects later learns the state only from the next
    // report.
    emit myvAccessibleChanged(accessible);
}

void WebServiceRepository::setMyvAccessibleStatusMessage(const QString &message)
{
    emit myvAccessibleStatusMessageChanged(message);
}

// The field must be one of the three reader members, since the signal carries the members and not
// the argument. The value is stored before the signal goes out, so listeners get the new one. A
// null and an empty string compare equal: an empty first report emits nothing.
void WebServiceRepository::storeReaderField(QString &field, const QString &value)
{
    if (field == value)
        return;
    field = value;
    emit readerStatusChanged(m_readerStatus, m_readerStatusType, m_readerStatusMessage);
}

void WebServiceRepository::setReaderStatus(const QString &status)
{
    storeReaderField(m_readerStatus, status);
}

void WebServiceRepository::setReaderStatusType(const QString &type)
{
    storeReaderField(m_readerStatusType, type);
}

void WebServiceRepository::setReaderStatusMessage(const QString &message)
{
    storeReaderField(m_readerStatusMessage, message);
}
