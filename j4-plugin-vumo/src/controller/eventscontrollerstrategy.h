#pragma once

#include "controller/messagefilter.h"
#include "controller/sessioncollection.h"

#include <http/controllerstrategy.h>

#include <orlaxe/smartcard/types.h>

#include <QObject>
#include <QSharedPointer>

class CardReader;

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

// The card-event routes: the JSON long poll "/vumo/events/" and the XML-RPC
// endpoint "/RPC2". Owns the clients' sessions and queues every card event
// that the filter passes in each of them.
class EventsControllerStrategy : public QObject, public http::ControllerStrategy
{
    Q_OBJECT

public:
    EventsControllerStrategy(QSharedPointer<orlaxe::smartcard::Provider> provider,
                             QSharedPointer<CardReader> cardReader, QSharedPointer<MessageFilter> messageFilter,
                             QSharedPointer<SessionCollection> sessions = QSharedPointer<SessionCollection>::create());
    ~EventsControllerStrategy() override;

    http::Controller *createController(QSharedPointer<http::server::Request> request) override;

public slots:
    void cardReaderManagerEvent(QSharedPointer<google::protobuf::Message> message);

private:
    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    QSharedPointer<CardReader> m_cardReader;
    QSharedPointer<SessionCollection> m_sessionCollection;
    QSharedPointer<MessageFilter> m_messageFilter;
};
