#include "controller/eventscontrollerstrategy.h"

#include "card/cardreader.h"
#include "controller/eventscontroller.h"
#include "controller/rpccontroller.h"

#include <http/server/request.h>

#include <QRegularExpression>

namespace {

const QRegularExpression restRegularExpression(QStringLiteral("^/vumo/events/$"));
const QRegularExpression rpcRegularExpression(QStringLiteral("^/RPC2$"));

} // namespace

EventsControllerStrategy::EventsControllerStrategy(QSharedPointer<orlaxe::smartcard::Provider> provider,
                                                   QSharedPointer<CardReader> cardReader,
                                                   QSharedPointer<MessageFilter> messageFilter,
                                                   QSharedPointer<SessionCollection> sessions)
    : m_provider(std::move(provider))
    , m_cardReader(std::move(cardReader))
    , m_sessionCollection(std::move(sessions))
    , m_messageFilter(std::move(messageFilter))
{
    if (m_cardReader)
        connect(m_cardReader.data(), &CardReader::crmEvent, this, &EventsControllerStrategy::cardReaderManagerEvent);
}

EventsControllerStrategy::~EventsControllerStrategy() = default;

http::Controller *EventsControllerStrategy::createController(QSharedPointer<http::server::Request> request)
{
    using Method = http::server::Request::HttpMethod;
    if (!request)
        return nullptr;
    const QString url = request->url().toString();
    if (request->method() == Method::HTTP_GET) {
        if (!url.startsWith(QLatin1String("/vumo/events/")) || !restRegularExpression.match(url).hasMatch())
            return nullptr;
        const QString contentType = request->header(QStringLiteral("Content-Type"));
        if (!contentType.isEmpty() && contentType != QLatin1String("application/json"))
            return nullptr;
        return new EventsController(m_provider, m_cardReader, m_sessionCollection);
    }
    if (request->method() == Method::HTTP_POST) {
        if (!url.startsWith(QLatin1String("/RPC2")) || !rpcRegularExpression.match(url).hasMatch())
            return nullptr;
        if (request->header(QStringLiteral("Content-Type")) != QLatin1String("text/xml"))
            return nullptr;
        return new RpcController(m_provider, m_cardReader, m_sessionCollection);
    }
    return nullptr;
}

void EventsControllerStrategy::cardReaderManagerEvent(QSharedPointer<google::protobuf::Message> message)
{
    if (!message || (m_messageFilter && !m_messageFilter->isValid(message.data())))
        return;
    for (const QSharedPointer<Session> &session : m_sessionCollection->getSessions())
        session->pushMessage(message);
}
