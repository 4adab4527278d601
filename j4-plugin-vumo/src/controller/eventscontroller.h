#pragma once

#include "controller/sessioncollection.h"
#include "format/jsonprocessor.h"

#include <http/controller.h>

#include <orlaxe/smartcard/types.h>

#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>

class CardReader;

Q_DECLARE_LOGGING_CATEGORY(eventsControllerLogging)

// One JSON long poll: waits, without time-out, for the next card event of
// the client's session and answers it as JSON. Deletes itself once it has
// answered.
class EventsController : public QObject, public http::Controller
{
    Q_OBJECT

public:
    EventsController(QSharedPointer<orlaxe::smartcard::Provider> provider, QSharedPointer<CardReader> cardReader,
                     QSharedPointer<SessionCollection> sessionCollection);
    ~EventsController() override;

    void release() override;
    void setRequest(QSharedPointer<http::server::Request> request) override;
    void setResponse(QSharedPointer<http::server::Response> response) override;
    void onNewRequest() override;

public slots:
    void messagesUpdated();

private:
    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    QSharedPointer<CardReader> m_cardReader;
    QSharedPointer<http::server::Request> m_request;
    QSharedPointer<http::server::Response> m_response;
    QSharedPointer<SessionCollection> m_sessionCollection;
    QSharedPointer<Session> m_session;
    JsonProcessor m_jsonProcessor;
};
