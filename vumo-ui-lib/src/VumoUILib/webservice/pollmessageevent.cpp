/*
 * Keeps one GET open until messages arrive, the request fails or the poll's limit passes, and
 * turns that outcome into signals. send() starts the reply and hands it to m_call, which runs
 * requestDone() at its end. requestDone() settles an expiry itself and passes anything else
 * through the static readAnswer(), which works on the received data and the failure run it is
 * given.
 */
#include "pollmessageevent.h"

#include <structure/request/messageupdate.h>

#include <QJsonDocument>

Q_LOGGING_CATEGORY(PollMessageEventLogging, "ch.orlaxe.vumo.vumoui.pollmessageevent")

using webservice::request::LocalServiceCall;

// A false result leaves update as it was, since fill() runs only after a successful parse.
bool webservice::readMessageUpdate(const QByteArray &body, structure::content::MessageUpdate &update)
{
    structure::request::MessageUpdate reader;
    // Malformed JSON becomes a null document here, so the parser's verdict covers broken syntax as
    // well as a wrong shape.
    if (!reader.parse(QJsonDocument::fromJson(body)))
        return false;
    reader.fill(update);
    return true;
}

PollMessageEvent::PollMessageEvent(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, PollMessageEventLogging(), defaultPollLimit)
{
    m_call.setLongPoll(true);
}

void PollMessageEvent::send()
{
    const QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/message/event"));
    qCDebug(PollMessageEventLogging).noquote() << "Long polling to url " + request.url().toString();
    QNetworkReply *reply = LocalServiceCall::managerFor(m_manager, request)->get(request);
    m_call.watch(reply, &PollMessageEvent::requestDone);
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        // An expired poll is no failure.
        if (!m_call.hasTimedOut())
            emit error({webservice::request::replyErrorText(reply)});
    });
}

void PollMessageEvent::requestDone()
{
    // Deletion waits for the event loop, so the members stay usable for the rest of this handler.
    deleteLater();
    m_call.finish();
    // Tested before the answer is read, so that an expired poll never ends in error.
    if (m_call.hasTimedOut()) {
        qCDebug(PollMessageEventLogging) << "No message within the poll's limit.";
        // Held by the service for its whole limit: the service works.
        if (m_call.failureRun())
            m_call.failureRun()->succeeded(PollMessageEventLogging());
        emit expired();
        return;
    }
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead(), m_call.failureRun()));
}

webservice::request::Reading<PollMessageEvent::Result, PollMessageEvent::Error> PollMessageEvent::readAnswer(
    const webservice::request::Received &received, webservice::request::FailureRun *run)
{
    const QString infoText = QStringLiteral("Error encountered long polling messages.");
    return webservice::readMessageAnswer<PollMessageEvent>(
        LocalServiceCall::judge(received, staticMetaObject.className(), PollMessageEventLogging(), infoText,
                                LocalServiceCall::Inspect(), run),
        PollMessageEventLogging(), infoText, run);
}
