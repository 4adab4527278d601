#pragma once

#include "basecontroller.h"

#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(MessageControllerLogging)
Q_DECLARE_LOGGING_CATEGORY(MessageEventControllerLogging)

class MessageService;

// Drops the consumed messages and answers with those still held.
class MessageController : public BaseController
{
public:
    MessageController(MessageService &messageService, http::server::Request::HttpMethod)
        : m_messageService(messageService)
    {
    }
    void onNewRequest() override;

private:
    MessageService &m_messageService;
};

// Long poll: answers with the held messages as soon as there are any.
// Ends its own life once it has answered.
class MessageEventController : public QObject, public BaseController
{
    Q_OBJECT

public:
    explicit MessageEventController(MessageService &messageService) : m_messageService(messageService) {}
    void onNewRequest() override;

private slots:
    void onMessagesAvailable();

private:
    MessageService &m_messageService;
};
