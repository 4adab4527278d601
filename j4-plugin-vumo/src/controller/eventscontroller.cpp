#include "controller/eventscontroller.h"

#include "card/cardreader.h"

#include <http/server/request.h>
#include <http/server/response.h>

#include <google/protobuf/message.h>

Q_LOGGING_CATEGORY(eventsControllerLogging, "ch.orlaxe.vumo-service.vumo.eventscontroller")

EventsController::EventsController(QSharedPointer<orlaxe::smartcard::Provider> provider,
                                   QSharedPointer<CardReader> cardReader,
                                   QSharedPointer<SessionCollection> sessionCollection)
    : m_provider(std::move(provider))
    , m_cardReader(std::move(cardReader))
    , m_sessionCollection(std::move(sessionCollection))
{
}

EventsController::~EventsController()
{
    qCDebug(eventsControllerLogging) << "~EventsController";
}

void EventsController::release()
{
    qCDebug(eventsControllerLogging) << "EventsController::release()";
    delete this;
}

void EventsController::setRequest(QSharedPointer<http::server::Request> request)
{
    m_request = std::move(request);
}

void EventsController::setResponse(QSharedPointer<http::server::Response> response)
{
    m_response = std::move(response);
}

void EventsController::onNewRequest()
{
    m_session = m_sessionCollection->getSession(m_request);
    // Waits for the next event even when the queue holds older ones.
    connect(m_session.data(), &Session::messagesUpdated, this, &EventsController::messagesUpdated);
}

void EventsController::messagesUpdated()
{
    // Answer once: later pushes before the deferred deletion must not reach
    // the ended response.
    disconnect(m_session.data(), &Session::messagesUpdated, this, &EventsController::messagesUpdated);
    const QSharedPointer<google::protobuf::Message> message = m_session->popMessage();
    m_jsonProcessor.setFormatSource(message.data());
    QByteArray body;
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    if (m_response) {
        // A new client learns its session here, so its next poll finds the
        // events queued meanwhile.
        m_sessionCollection->processSession(*m_session, m_response);
        m_response->setHeader(QStringLiteral("Content-Type"), m_jsonProcessor.getContentType());
        m_response->writeHead(200);
        m_response->end(body);
    }
    deleteLater();
}
