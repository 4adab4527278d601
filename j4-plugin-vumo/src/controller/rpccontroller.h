#pragma once

#include "controller/sessioncollection.h"
#include "format/xmlrpcprocessor.h"

#include <http/controller.h>

#include <orlaxe/smartcard/types.h>

#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>

class CardReader;

Q_DECLARE_LOGGING_CATEGORY(rpcControllerLogging)

// One XML-RPC call on "/RPC2": "w8crm.getCards" answers the cards in the
// readers at once, "w8crm.listenEvents" waits for the next card event of the
// caller's session. Deletes itself once it has answered.
class RpcController : public QObject, public http::Controller
{
    Q_OBJECT

public:
    RpcController(QSharedPointer<orlaxe::smartcard::Provider> provider, QSharedPointer<CardReader> cardReader,
                  QSharedPointer<SessionCollection> sessionCollection);
    ~RpcController() override;

    void release() override;
    void setRequest(QSharedPointer<http::server::Request> request) override;
    void setResponse(QSharedPointer<http::server::Response> response) override;
    void onNewRequest() override;

public slots:
    void messagesUpdated();

private:
    void answerCards();

    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    QSharedPointer<CardReader> m_cardReader;
    QSharedPointer<http::server::Request> m_request;
    QSharedPointer<http::server::Response> m_response;
    QSharedPointer<SessionCollection> m_sessionCollection;
    QSharedPointer<Session> m_session;
    XmlRpcProcessor m_xmlRpcProcessor;
};
