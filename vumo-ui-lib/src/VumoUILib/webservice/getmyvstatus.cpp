/*
 * Performs one status query and turns its answer into a typed status or an error text. send()
 * issues the GET and leaves it to m_call to bring control to requestDone(), which passes the
 * received answer to the static readAnswer() and emits the outcome. readAnswer() touches no
 * member, so the failure run has to be handed in, and it may be null.
 */
#include "getmyvstatus.h"

#include <structure/jsondocument/j4pluginmyvstatus.h>

#include <QJsonDocument>

Q_LOGGING_CATEGORY(getMyvStatusLogging, "ch.orlaxe.vumo.vumoui.getmyvstatus")

using webservice::request::LocalServiceCall;

GetMyvStatus::GetMyvStatus(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, getMyvStatusLogging())
{
}

void GetMyvStatus::send()
{
    const QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/myvaccines/status/"));
    QNetworkReply *reply = LocalServiceCall::managerFor(m_manager, request)->get(request);
    m_call.watch(reply, &GetMyvStatus::requestDone);
    // Separate from the path through requestDone(): this handler tells the transport failure as
    // soon as the reply reports it. A timeout is recognised through m_call and gets its own text.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        emit error(m_call.hasTimedOut() ? tr("Request timed out.") : webservice::request::replyErrorText(reply));
    });
}

void GetMyvStatus::requestDone()
{
    // Takes effect only when control is back in the event loop, so the members and signals used
    // below are still valid.
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<Success> reading = readAnswer(m_call.answerToRead(), m_failureRun);
    if (reading.ok)
        emit success(reading.value);
    else
        emit error(reading.error);
}

webservice::request::Reading<GetMyvStatus::Success> GetMyvStatus::readAnswer(
    const webservice::request::Received &received, webservice::request::FailureRun *run)
{
    webservice::request::Reading<Success> reading;
    const LocalServiceCall::Answer answer =
        LocalServiceCall::judge(received, staticMetaObject.className(), getMyvStatusLogging(),
                                QStringLiteral("Error encountered querying the vaccination-record status."),
                                LocalServiceCall::Inspect(), run);
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    const std::optional<j4::plugin::myv::Status> status =
        structure::jsondocument::J4PluginMyvStatus::parse(QJsonDocument::fromJson(answer.body));
    // An answer that passed judge() can still hold no status document; invalid JSON, for one,
    // reaches the parser as a null document.
    if (!status) {
        reading.error = tr("Could not parse status from content.");
        // judge() has already accepted this answer, so the parse failure is added to the run here.
        if (run)
            run->repeats(reading.error);
        return reading;
    }
    // Reached only after the body has parsed: an answer that arrives but cannot be read does not
    // end the run here.
    if (run)
        run->succeeded(getMyvStatusLogging());
    reading.ok = true;
    // Filled by position, so the order must match the declaration of Success.
    reading.value = {status->pluginStatus, status->checkSettingsStatus, status->synchronizing};
    return reading;
}
