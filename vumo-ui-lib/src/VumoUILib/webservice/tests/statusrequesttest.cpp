/*
 * Turns the signals of a service request into text lines, so that a test can compare a whole
 * report as one string list. Each follow() overload remembers its request in a QPointer and
 * connects handlers that append to lines in the order of emission; waitForEnd() then waits until
 * the request is destroyed. Follow before sending, or early signals are lost. The handlers hold
 * the Outcome's address, so it must stay in place while the request can still report.
 */
#include "statusrequesttest.h"

#include <fhir/stu3/serialization/patienttojson.h>

#include <QJsonDocument>

namespace statustest {
namespace {

// QJsonObject keeps its keys sorted, so equal objects give equal text: an answer with b before a
// still prints {"a":2,"b":1}.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Identifiers m1 and m2 give "done [m1,m2]", an update without messages "done []".
QString messages(const structure::content::MessageUpdate &update)
{
    QStringList ids;
    for (const structure::content::Message &message : update.messages)
        ids << message.identifier();
    return QStringLiteral("done [%1]").arg(ids.join(QLatin1Char(',')));
}

QString configuration(const j4plugin::mediwincb::Configuration &value)
{
    // The three folders go in by one arg() call, which replaces in a single pass: a path that
    // itself contains %4 stays as it is.
    return QStringLiteral("done software=%1 communication=%2 folders=%3|%4|%5")
        .arg(value.softwareStatus)
        .arg(value.communicationStatus)
        .arg(value.communicationFolder, value.inputFolder, value.outputFolder);
}

// Fits requests whose error signal carries a plain string; those with an error struct connect
// their own handler. The request is the context object, so the connection ends with it.
template<typename Request>
void recordErrors(Request *request, QStringList &lines)
{
    QObject::connect(request, &Request::error, request,
                     [&lines](const QString &message) { lines << QStringLiteral("error ") + message; });
}

} // namespace

void Outcome::follow(GetReaderStatus *request)
{
    m_request = request;
    recordErrors(request, lines);
    QObject::connect(request, &GetReaderStatus::done, request,
                     [this](const QJsonObject &object) { lines << QStringLiteral("done ") + compact(object); });
}

void Outcome::follow(GetHinClientStatus *request)
{
    m_request = request;
    recordErrors(request, lines);
    // The enum goes into the text as its number, not its name.
    QObject::connect(request, &GetHinClientStatus::done, request,
                     [this](HinClientStatus status) { lines << QStringLiteral("done %1").arg(status); });
}

void Outcome::follow(PollMessageEvent *request)
{
    m_request = request;
    QObject::connect(request, &PollMessageEvent::done, request,
                     [this](const PollMessageEvent::Result &result) { lines << messages(result.messageUpdate); });
    QObject::connect(request, &PollMessageEvent::error, request,
                     [this](const PollMessageEvent::Error &error) { lines << QStringLiteral("error ") + error.message; });
    QObject::connect(request, &PollMessageEvent::expired, request, [this] { lines << QStringLiteral("expired"); });
}

void Outcome::follow(SynchronizeMessages *request)
{
    m_request = request;
    QObject::connect(request, &SynchronizeMessages::done, request,
                     [this](const SynchronizeMessages::Result &result) { lines << messages(result.messageUpdate); });
    QObject::connect(request, &SynchronizeMessages::error, request,
                     [this](const SynchronizeMessages::Error &error) { lines << QStringLiteral("error ") + error.message; });
}

void Outcome::follow(GetMyvStatus *request)
{
    m_request = request;
    recordErrors(request, lines);
    QObject::connect(request, &GetMyvStatus::success, request, [this](const GetMyvStatus::Success &success) {
        // An invalid date would print as an empty string; the word "invalid" makes it visible in
        // the line.
        const QDateTime start = success.checkSettingsStatus.startDateTime;
        lines << QStringLiteral("success plugin=%1 task=%2 start=%3 synchronizing=%4")
                     .arg(int(success.pluginStatus))
                     .arg(int(success.checkSettingsStatus.taskStatus))
                     .arg(start.isValid() ? start.toString(Qt::ISODate) : QStringLiteral("invalid"))
                     .arg(success.synchronizing ? "true" : "false");
    });
}

void Outcome::follow(CreateMyvDossier *request)
{
    m_request = request;
    recordErrors(request, lines);
    QObject::connect(request, &CreateMyvDossier::done, request, [this](const domain::Patient &patient) {
        lines << QStringLiteral("done ")
                     + compact(fhir::stu3::PatientToJson(patient).toJson(fhir::stu3::FhirSerializer::Full));
    });
}

void Outcome::follow(RequestMyvAccess *request)
{
    m_request = request;
    QObject::connect(request, &RequestMyvAccess::done, request,
                     [this](const QJsonObject &object) { lines << QStringLiteral("done ") + compact(object); });
    QObject::connect(request, &RequestMyvAccess::success, request, [this] { lines << QStringLiteral("success"); });
    QObject::connect(request, &RequestMyvAccess::error, request, [this](const RequestMyvAccess::Error &error) {
        lines << QStringLiteral("error ") + error.message;
        accessErrors << error;
    });
}

// Reading and setting share one format, so the line of a set configuration compares directly with
// the line of one read.
void Outcome::follow(GetMediWinCBConfiguration *request)
{
    m_request = request;
    recordErrors(request, lines);
    QObject::connect(request, &GetMediWinCBConfiguration::done, request,
                     [this](const j4plugin::mediwincb::Configuration &value) { lines << configuration(value); });
}

void Outcome::follow(SetMediWinCBConfiguration *request)
{
    m_request = request;
    recordErrors(request, lines);
    QObject::connect(request, &SetMediWinCBConfiguration::done, request,
                     [this](const j4plugin::mediwincb::Configuration &value) { lines << configuration(value); });
}

bool Outcome::waitForEnd(int timeoutMs) const
{
    // The QPointer turns null once the request is destroyed, so its lines are complete by then.
    // With nothing followed it is null from the start; after two follow() calls only the later
    // request counts.
    return requesttest::waitUntil([this] { return m_request.isNull(); }, timeoutMs);
}

QStringList withReplyText(QStringList lines)
{
    for (QString &line : lines) {
        // "error x - server replied: Not Found" becomes "error REPLY", while "error timeout" and a
        // done line quoting the same words stay.
        if (line.startsWith(QLatin1String("error ")) && line.contains(QLatin1String("server replied")))
            line = QStringLiteral("error REPLY");
    }
    return lines;
}

} // namespace statustest
