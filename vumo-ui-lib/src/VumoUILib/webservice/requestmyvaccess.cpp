/*
 * Builds a FHIR Parameters body from a patient, a practitioner and a context id, posts it, and
 * turns the answer into signals. Both constructors end in createData, which fills m_body, so send
 * needs no further set-up. The reply then runs through m_call to requestDone, which passes what
 * was received to the static readAnswer and emits signals by its result. readAnswer touches no
 * member of the object, so an answer can be read without a request being sent.
 */
#include "requestmyvaccess.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/parameters.h>
#include <fhir/stu3/serialization/fhirtojson.h>
#include <fhir/stu3/serialization/operationoutcomefromjson.h>
#include <fhir/stu3/serialization/parametersfromjson.h>
#include <fhir/stu3/util/identifier.h>

#include <QJsonDocument>
#include <VumoUILib/util/personallog.h>

Q_LOGGING_CATEGORY(requestMyvAccessLogging, "ch.orlaxe.vumo.vumoui.requestmyvaccess")

using webservice::request::LocalServiceCall;
namespace buildconstants = VumoUILib::buildconstants;

namespace {

domain::Identifier identifier(const QString &system, const QString &value)
{
    domain::Identifier result;
    result.setSystem(system);
    result.setValue(value);
    return result;
}

domain::Parameters::Parameter parameter(const QString &name)
{
    domain::Parameters::Parameter result;
    result.setName(name);
    return result;
}

} // namespace

RequestMyvAccess::RequestMyvAccess(const QString &baseUrl, QNetworkAccessManager *manager, const QString &contextId,
                                   const domain::Patient &patient, const domain::Practitioner &practitioner,
                                   QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, requestMyvAccessLogging())
{
    createData(contextId, patient, practitioner);
}

RequestMyvAccess::RequestMyvAccess(const QString &baseUrl, QNetworkAccessManager *manager, const QString &contextId,
                                   const QString &myvId, const QString &org, const QString &gln, const QString &card,
                                   QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, requestMyvAccessLogging())
{
    // The plain ids are wrapped in resources that hold nothing but identifiers, so both
    // constructors can share createData.
    domain::Patient patient;
    patient.setIdentifier({identifier(buildconstants::myvPatientSystem(), myvId),
                           domain::util::createVekaNrIdentifier(card)});
    domain::Practitioner practitioner;
    practitioner.setIdentifier({domain::util::createGlnIdentifier(gln),
                                identifier(buildconstants::myvOrganizationSystem(), org)});
    createData(contextId, patient, practitioner);
}

void RequestMyvAccess::createData(const QString &contextId, const domain::Patient &patient,
                                  const domain::Practitioner &practitioner)
{
    domain::Parameters::Parameter patientParameter = parameter(QStringLiteral("patient"));
    patientParameter.setResource(patient);
    domain::Parameters::Parameter practitionerParameter = parameter(QStringLiteral("practitioner"));
    practitionerParameter.setResource(practitioner);
    domain::Parameters::Parameter contextParameter = parameter(QStringLiteral("contextId"));
    contextParameter.setValueString(contextId);
    domain::Parameters parameters;
    parameters.setParameter({patientParameter, practitionerParameter, contextParameter});
    // The body is serialised here, once. Later changes to the caller's patient or practitioner do
    // not reach the request, and another call of createData replaces the whole body.
    m_body = QJsonDocument(fhir::stu3::FhirToJson(parameters).toJson(fhir::stu3::FhirSerializer::Full)).toJson();
}

void RequestMyvAccess::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/myvaccines/$authorize"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = LocalServiceCall::managerFor(m_manager, request)->post(request, m_call.upload(m_body));
    m_call.watch(reply, &RequestMyvAccess::requestDone);
    // This gives the first of the two errors of a transport failure; requestDone gives the second.
    // The code is 0 when no HTTP status arrived, because an unset attribute converts to 0. The
    // time-out is asked about first, so that an expiry is named as such instead of by the reply's
    // own text.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        emit error({reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    m_call.hasTimedOut() ? tr("Request timed out.") : webservice::request::replyErrorText(reply), {}});
    });
}

void RequestMyvAccess::requestDone()
{
    // Deletion waits for the event loop, so the members and signals used below are still valid.
    // Scheduling it first also covers the early return.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<Confirmation, Error> reading = readAnswer(m_call.answerToRead());
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    // Emitted before the confirmation is looked at, so a receiver of done must not take it as a
    // grant of access; success says that.
    emit done(reading.value.object);
    if (reading.value.confirmed) {
        qCDebug(requestMyvAccessLogging) << "Request for authorization succeeded.";
        emit success();
    } else {
        // The 500 is set here and is not the status of the answer. A 200 answer with an unreadable
        // body also ends here, after done with an empty object.
        emit error({500, tr("Response unexpectedly did not contain a confirmation."), {}});
    }
}

webservice::request::Reading<RequestMyvAccess::Confirmation, RequestMyvAccess::Error> RequestMyvAccess::readAnswer(
    const webservice::request::Received &received)
{
    webservice::request::Reading<Confirmation, Error> reading;
    // For a lost answer httpCode keeps its 0 and no body is looked at.
    if (!received.lost) {
        reading.error.httpCode = received.status;
        // A refusal explains itself in an OperationOutcome, 403 included; the
        // answer rules read the same body after this look.
        if (!received.timedOut && received.error != QNetworkReply::NoError) {
            // A body that is no JSON gives an empty object here, so the outcome gets no content
            // and the message still comes from the answer rules below.
            const QJsonObject body = QJsonDocument::fromJson(received.body).object();
            domain::OperationOutcomeFromJson(reading.error.operationOutcome, body).parse();
        }
    }
    const LocalServiceCall::Answer answer =
        LocalServiceCall::judge(received, staticMetaObject.className(), requestMyvAccessLogging(),
                                QStringLiteral("Error encountered posting to $authorize."));
    if (!answer.ok) {
        reading.error.message = answer.message;
        return reading;
    }

    qCDebug(requestMyvAccessLogging).noquote() << personallog::masked(answer.body);
    // Unreadable JSON is no failure at this point: it becomes an empty object, which yields no
    // parameters and leaves confirmed false.
    reading.value.object = QJsonDocument::fromJson(answer.body).object();
    domain::Parameters parameters;
    fhir::stu3::ParametersFromJson(parameters, reading.value.object).parse();
    // One matching parameter is enough, wherever it stands in the list. Both comparisons are
    // exact, so a value of "Authorized" would not confirm.
    for (const domain::Parameters::Parameter &parameter : parameters.parameter()) {
        if (parameter.name() == QLatin1String("status") && parameter.valueString() == QLatin1String("authorized"))
            reading.value.confirmed = true;
    }
    reading.ok = true;
    return reading;
}
