/*
 * Posts a patient as FHIR JSON to the local service and reports the answered patient or an error
 * text. send() starts the reply under m_call's watch, requestDone() finishes it, and the static
 * readAnswer() turns the received data into a result without needing a request object. Refusals by
 * the service are read here, while other failures and successes go through
 * LocalServiceCall::judge().
 */
#include "createmyvdossier.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/serialization/patientfromjson.h>
#include <fhir/stu3/serialization/patienttojson.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <VumoUILib/util/personallog.h>

Q_LOGGING_CATEGORY(createMyvDossier, "ch.orlaxe.vumo.vumoui.createmyvdossier")

using webservice::request::LocalServiceCall;

namespace {

// The service's code for a dossier that exists already.
constexpr int patientExists = 6;

} // namespace

CreateMyvDossier::CreateMyvDossier(const QString &baseUrl, QNetworkAccessManager *manager,
                                   const domain::Patient &patient, QObject *parent)
    : QObject(parent), m_manager(manager), m_patient(patient), m_baseUrl(baseUrl), m_call(this, createMyvDossier())
{
}

void CreateMyvDossier::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/myvaccines/patient/"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    qCDebug(createMyvDossier).noquote() << "Send request to:" << request.url().toString();
    const QByteArray body =
        QJsonDocument(fhir::stu3::PatientToJson(m_patient).toJson(fhir::stu3::FhirSerializer::Full)).toJson();
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    // The network layer reads the upload buffer while sending, so it has to stay open and alive
    // until the reply has finished.
    m_call.watch(manager->post(request, m_call.upload(body)), &CreateMyvDossier::requestDone);
}

void CreateMyvDossier::requestDone()
{
    // This only schedules the deletion; the object stays valid for the rest of the handler,
    // including the signal below.
    deleteLater();
    // Must come before answerToRead(), since finishing is what reads the reply.
    m_call.finish();
    const webservice::request::Reading<domain::Patient> reading = readAnswer(m_call.answerToRead());
    if (reading.ok)
        emit done(reading.value);
    else
        emit error(reading.error);
}

webservice::request::Reading<domain::Patient> CreateMyvDossier::readAnswer(const webservice::request::Received &received)
{
    webservice::request::Reading<domain::Patient> reading;
    const int status = received.status;
    // The service's refusals carry a code and a message of their own; 403
    // and time-outs go by the shared rules.
    if (!received.lost && !received.timedOut && received.error != QNetworkReply::NoError && status != 403) {
        qCInfo(createMyvDossier) << "Error encountered creating a myvaccines dossier" << status;
        // A body that is no JSON object becomes {}, whose code reads as 0 and whose message is
        // empty, so the network error's text is used in the end.
        const QJsonObject object = QJsonDocument::fromJson(received.body).object();
        qCDebug(createMyvDossier).noquote() << QString::fromUtf8(QJsonDocument(object).toJson());
        QString message;
        // Code 6 gives the translated text even if the service sent a message; code 7 with the
        // message "Invalid" gives "Invalid".
        if (object.value(QStringLiteral("code")).toInt() == patientExists)
            message = tr("Patient already exists on %1.").arg(VumoUILib::buildconstants::myvServiceDisplayName());
        else
            message = object.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = received.errorText;
        qCDebug(createMyvDossier).noquote()
            << "Error:" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(received.error) << ","
            << message;
        reading.error = message;
        return reading;
    }

    // Successful, lost and timed-out replies and status 403 get here; every other network error
    // has returned above.
    const LocalServiceCall::Answer answer =
        LocalServiceCall::judge(received, staticMetaObject.className(), createMyvDossier(), QString());
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    fhir::stu3::PatientFromJson(reading.value, object).parse();
    // The answer describes a patient, so the body passes through the masking before it is logged.
    qCDebug(createMyvDossier).noquote() << "Created dossier:" << personallog::masked(answer.body);
    reading.ok = true;
    return reading;
}
