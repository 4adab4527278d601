#pragma once

#include "request.h"
#include "response.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

#include <http_parser.h>

class QTcpSocket;

Q_DECLARE_LOGGING_CATEGORY(httpServerLogging)

namespace http {
namespace server {

struct Limits
{
    int maxHeaderSize;
    qint64 maxBodySize;
    int idleTimeout; // ms
    int headerTimeout; // ms, from the start of waiting for a request to its last header
};

// A single-shot time-out that is cheap to restart: the timer underneath is
// started once and, when it fires before the latest deadline, set again for
// the rest. Restarting a QTimer at every request of a connection costs more
// than many a request itself.
class Deadline
{
public:
    Deadline(int interval, QObject *context, std::function<void()> expired);
    // Expires one interval from now, unless started or stopped again first.
    void start();
    void stop() { m_armed = false; }

private:
    void fire();

    QTimer m_timer;
    std::function<void()> m_expired;
    qint64 m_at = 0; // ms, steady clock
    int m_interval;
    bool m_armed = false;
};

// One client connection: feeds the socket's bytes to the parser, raises one
// request at a time and writes its response. Reading pauses while a complete
// request waits for its answer, so pipelined requests are answered in order.
class Connection : public QObject
{
    Q_OBJECT

public:
    Connection(QTcpSocket *socket, const Limits &limits, QObject *parent);
    ~Connection() override;

    // Called by Response::end.
    void send(Response *response, int status, const QVector<QPair<QString, QString>> &headers, const QByteArray &body);

signals:
    void newRequest(QSharedPointer<http::server::Request> request, QSharedPointer<http::server::Response> response);

private:
    enum class Pause { None, HeadersComplete, MessageComplete };

    void onReadyRead();
    void onDisconnected();
    void onIdleTimeout();
    void onHeaderTimeout();
    void onSocketError();
    void scheduleProcessing();
    void process();
    void handleHeadersComplete();
    void handleMessageComplete();
    void pushHeader();
    void finishExchange();
    void fail(int status);
    void close();
    // Closes after a refusal while the client may still be sending: the
    // answer goes out, our side is shut for writing and what still arrives is
    // read and dropped for a short while, so the client reads the answer
    // instead of a connection reset.
    void lingerAndClose();
    void shutWriteWhenSent();
    void write(int status, const QVector<QPair<QString, QString>> &headers, const QByteArray &body, bool closeAfter);
    void sendBytes(const QByteArray &bytes);
    void acknowledgeNow();
    void updateIdleTimer();

    static const http_parser_settings *parserSettings();
    static int onMessageBegin(http_parser *parser);
    static int onUrl(http_parser *parser, const char *at, size_t length);
    static int onHeaderField(http_parser *parser, const char *at, size_t length);
    static int onHeaderValue(http_parser *parser, const char *at, size_t length);
    static int onHeadersComplete(http_parser *parser);
    static int onBody(http_parser *parser, const char *at, size_t length);
    static int onMessageComplete(http_parser *parser);
    bool countHeaderBytes(size_t length);

    QTcpSocket *m_socket;
    Limits m_limits;
    Deadline m_idleTimer;
    Deadline m_headerTimer;
    QTimer m_lingerTimer;
    http_parser m_parser;
    QByteArray m_buffer; // read but not yet parsed
    bool m_processing = false;
    bool m_processingScheduled = false;
    bool m_closing = false;
    bool m_gone = false;
    bool m_lingering = false;
    bool m_writeShut = false;
    bool m_directWrites = false; // a plain TCP socket: answers may go to the descriptor
    bool m_waitingForWrites = false; // reading stopped until the client takes our answers
    Pause m_pause = Pause::None;
    int m_failStatus = 0;

    // The exchange in progress.
    QByteArray m_url;
    QByteArray m_field;
    QByteArray m_value;
    Request::HeaderList m_headers;
    bool m_lastWasValue = false;
    bool m_inMessage = false;
    bool m_headersDone = false;
    qint64 m_headerBytes = 0;
    qint64 m_bodyBytes = 0;
    bool m_keepAlive = true;
    bool m_http10 = false;
    bool m_headRequest = false;
    bool m_expectContinue = false;
    bool m_requestComplete = false;
    bool m_responseDone = false;
    QSharedPointer<Request> m_request;
    QSharedPointer<Response> m_response;
};

} // namespace server
} // namespace http
