#include "connection_p.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <chrono>
#include <climits>
#include <typeinfo>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(httpServerLogging, "ch.orlaxe.http.server")

namespace http {
namespace server {
namespace {

// Socket data Qt may hold for us; reading stops beyond it while a request
// waits for its answer, so a client cannot make us buffer without bound.
constexpr qint64 kReadBufferSize = 64 * 1024;
// Answers a client has not taken yet; beyond it no further request is read,
// so a client that sends without reading cannot make us buffer without bound.
constexpr qint64 kWriteBacklog = 1024 * 1024;
// How long a refused client may go on sending before the connection is cut.
constexpr int kLingerTime = 2000;

// Null for a status without a phrase of its own.
const char *reasonText(int status)
{
    const char *text = http_status_str(static_cast<enum http_status>(status));
    return !text || text[0] == '<' ? nullptr : text;
}

QByteArray reasonPhrase(int status)
{
    return QByteArray(reasonText(status));
}

// Framing is ours alone: these headers are never taken from a response.
bool isFramingHeader(const QString &name)
{
    switch (name.size()) {
    case 10: return name.compare(QLatin1String("Connection"), Qt::CaseInsensitive) == 0;
    case 14: return name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0;
    case 17: return name.compare(QLatin1String("Transfer-Encoding"), Qt::CaseInsensitive) == 0;
    default: return false;
    }
}

// The text as UTF-8, without a temporary copy when it is plain ASCII.
void appendUtf8(QByteArray &out, const QString &text)
{
    const QChar *chars = text.constData();
    const int length = text.size();
    for (int i = 0; i < length; ++i) {
        if (chars[i].unicode() >= 0x80) {
            out += text.toUtf8();
            return;
        }
    }
    const int at = out.size();
    out.resize(at + length);
    char *to = out.data() + at;
    for (int i = 0; i < length; ++i)
        to[i] = char(chars[i].unicode());
}

int statusForParserError(enum http_errno error)
{
    switch (error) {
    case HPE_HEADER_OVERFLOW:
        return 431;
    case HPE_INVALID_METHOD:
        return 501;
    default:
        return 400;
    }
}

Connection *connectionOf(http_parser *parser)
{
    return static_cast<Connection *>(parser->data);
}

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

Deadline::Deadline(int interval, QObject *context, std::function<void()> expired)
    : m_expired(std::move(expired))
    , m_interval(interval)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, context, [this] { fire(); });
}

void Deadline::start()
{
    m_at = steadyMilliseconds() + m_interval;
    m_armed = true;
    if (!m_timer.isActive())
        m_timer.start(m_interval);
}

void Deadline::fire()
{
    if (!m_armed)
        return;
    const qint64 left = m_at - steadyMilliseconds();
    if (left > 0) {
        m_timer.start(int(left));
        return;
    }
    m_armed = false;
    m_expired();
}

Connection::Connection(QTcpSocket *socket, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
    , m_idleTimer(limits.idleTimeout, this, [this] { onIdleTimeout(); })
    , m_headerTimer(limits.headerTimeout, this, [this] { onHeaderTimeout(); })
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadBufferSize);
    m_directWrites = typeid(*m_socket) == typeid(QTcpSocket) && m_socket->socketDescriptor() >= 0;
    http_parser_init(&m_parser, HTTP_REQUEST);
    m_parser.data = this;

    m_lingerTimer.setSingleShot(true);
    m_lingerTimer.setInterval(kLingerTime);
    connect(&m_lingerTimer, &QTimer::timeout, m_socket, &QAbstractSocket::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Connection::onSocketError);
    connect(m_socket, &QIODevice::bytesWritten, this, [this] {
        if (m_lingering) {
            shutWriteWhenSent();
        } else if (m_waitingForWrites && m_socket->bytesToWrite() <= kWriteBacklog) {
            m_waitingForWrites = false;
            scheduleProcessing();
        }
    });
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &Connection::shutWriteWhenSent);
    m_idleTimer.start();
    // Trickling bytes keep a connection from being idle, not from this.
    m_headerTimer.start();
}

Connection::~Connection() = default;

void Connection::onReadyRead()
{
    if (m_lingering) {
        m_socket->readAll(); // dropped: the request was refused
        return;
    }
    if (m_closing)
        return;
    updateIdleTimer();
    process();
}

void Connection::onSocketError()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        onDisconnected();
}

void Connection::onDisconnected()
{
    if (m_gone)
        return;
    m_gone = true;
    m_closing = true;
    m_idleTimer.stop();
    m_headerTimer.stop();
    m_lingerTimer.stop();
    // An exchange that can no longer complete: whoever holds its request
    // (a controller waiting for the body or for an event) lets it go now.
    if (m_request && !(m_requestComplete && m_responseDone)) {
        const QSharedPointer<Request> request = m_request;
        emit request->aborted();
    }
    // The request and response go when the last holder lets them go; we only
    // drop our references, later, outside any call that may be on the stack.
    deleteLater();
}

void Connection::onIdleTimeout()
{
    if (m_closing) {
        // The client does not take the last bytes; give up on them.
        m_socket->abort();
        return;
    }
    if (m_requestComplete && !m_responseDone)
        return;
    qCDebug(httpServerLogging) << "Closing idle connection.";
    close();
}

void Connection::onHeaderTimeout()
{
    if (m_closing || m_headersDone)
        return;
    qCDebug(httpServerLogging).nospace() << "Request headers did not arrive within " << m_limits.headerTimeout
                                         << " ms; closing the connection.";
    close();
}

void Connection::updateIdleTimer()
{
    // A complete request that waits for its answer (a long poll) is not idle.
    if (m_requestComplete && !m_responseDone)
        m_idleTimer.stop();
    else
        m_idleTimer.start();
}

void Connection::scheduleProcessing()
{
    if (m_processingScheduled)
        return;
    m_processingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_processingScheduled = false;
        process();
    });
}

void Connection::process()
{
    if (m_processing || m_closing)
        return;
    m_processing = true;
    QPointer<Connection> self(this);
    const http_parser_settings *settings = parserSettings();

    while (!m_closing) {
        if (m_requestComplete && !m_responseDone)
            break; // one request at a time: the rest waits in the socket
        if (!m_inMessage && m_socket->bytesToWrite() > kWriteBacklog) {
            m_waitingForWrites = true;
            break; // resumed by bytesWritten
        }
        if (m_buffer.isEmpty()) {
            const qint64 available = m_socket->bytesAvailable();
            if (available <= 0)
                break;
            // What is there, in one piece: readAll would grow its buffer
            // in steps of 16 KiB and shrink it again.
            m_buffer.resize(int(qMin<qint64>(available, INT_MAX)));
            const qint64 got = m_socket->read(m_buffer.data(), m_buffer.size());
            m_buffer.resize(int(qMax<qint64>(got, 0)));
            continue;
        }
        m_pause = Pause::None;
        const size_t parsed = http_parser_execute(&m_parser, settings, m_buffer.constData(), size_t(m_buffer.size()));
        m_buffer.remove(0, int(parsed));
        const enum http_errno error = HTTP_PARSER_ERRNO(&m_parser);
        if (error == HPE_PAUSED) {
            http_parser_pause(&m_parser, 0);
            // Application code runs here, outside the parser's callbacks.
            if (m_pause == Pause::HeadersComplete)
                handleHeadersComplete();
            else if (m_pause == Pause::MessageComplete)
                handleMessageComplete();
            if (!self)
                return;
            continue;
        }
        if (error != HPE_OK) {
            qCDebug(httpServerLogging) << "Malformed request:" << http_errno_name(error);
            fail(m_failStatus ? m_failStatus : statusForParserError(error));
            break;
        }
    }
    m_processing = false;
    // Answers given meanwhile go out now, not one turn of the event loop later.
    if (!m_closing && m_socket->bytesToWrite() > 0)
        m_socket->flush();
    if (!m_closing && m_inMessage && !m_requestComplete)
        acknowledgeNow();
}

void Connection::acknowledgeNow()
{
    // A client without TCP_NODELAY (Qt's own) writes a request's headers and
    // body apart and holds the body back until the headers are acknowledged;
    // the system would delay that acknowledgement by up to 40 ms while no
    // answer goes the other way. Only part of the request came: acknowledge
    // it at once.
    const int descriptor = int(m_socket->socketDescriptor());
    if (descriptor < 0)
        return;
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void Connection::handleHeadersComplete()
{
    m_headerTimer.stop();
    const unsigned method = m_parser.method;
    m_keepAlive = http_should_keep_alive(&m_parser) != 0;
    m_http10 = m_parser.http_major == 1 && m_parser.http_minor == 0;
    m_headRequest = method == HTTP_HEAD;

    if (m_parser.content_length != ULLONG_MAX && m_parser.content_length > quint64(m_limits.maxBodySize)) {
        fail(413);
        return;
    }
    const QUrl url = QUrl::fromEncoded(m_url, QUrl::TolerantMode);
    if (m_url.isEmpty() || !url.isValid()) {
        fail(400);
        return;
    }

    m_response.reset(new Response(this));
    if (method > HTTP_OPTIONS) {
        // Outside the methods requests are numbered by; the body is drained.
        QSharedPointer<Response> response = m_response;
        response->writeHead(501);
        response->end(reasonPhrase(501));
        return;
    }

    const bool hasBody = (m_parser.content_length != ULLONG_MAX && m_parser.content_length > 0)
                         || (m_parser.flags & F_CHUNKED);
    const auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    m_request.reset(new Request(Request::HttpMethod(method), url, m_headers, hasBody, ssl && ssl->isEncrypted()));
    m_expectContinue = !m_http10 && m_request->header(QStringLiteral("Expect")).compare(
                                        QLatin1String("100-continue"), Qt::CaseInsensitive) == 0;

    QPointer<Connection> self(this);
    QSharedPointer<Request> request = m_request;
    QSharedPointer<Response> response = m_response;
    emit newRequest(request, response);
    if (!self || m_closing)
        return;
    if (m_expectContinue && !m_responseDone) {
        sendBytes(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
        m_expectContinue = false;
    }
}

void Connection::handleMessageComplete()
{
    m_requestComplete = true;
    if (m_parser.upgrade) {
        // Upgrades and tunnels are not served; what follows is not HTTP.
        m_keepAlive = false;
        m_buffer.clear();
    }
    updateIdleTimer();
    if (m_request) {
        QPointer<Connection> self(this);
        QSharedPointer<Request> request = m_request;
        emit request->end();
        if (!self || m_closing)
            return;
    }
    if (m_responseDone)
        finishExchange();
}

void Connection::finishExchange()
{
    m_inMessage = false;
    m_request.reset();
    m_response.reset();
    m_requestComplete = false;
    m_responseDone = false;
    m_expectContinue = false;
    m_headersDone = false; // the next request's headers are awaited
    updateIdleTimer();
    m_headerTimer.start();
    if (!m_processing)
        scheduleProcessing();
}

void Connection::send(Response *response, int status, const QVector<QPair<QString, QString>> &headers, const QByteArray &body)
{
    if (m_closing || m_responseDone || response != m_response.data()) {
        qCDebug(httpServerLogging) << "Response for a closed exchange dropped.";
        return;
    }
    // A client that waits for "100 Continue" may never send the body it
    // announced; without it the connection cannot be read further.
    const bool closeAfter = !m_keepAlive || (!m_requestComplete && m_expectContinue);
    write(status, headers, body, closeAfter);
    m_responseDone = true;
    if (closeAfter) {
        close();
        return;
    }
    if (m_requestComplete)
        finishExchange();
}

void Connection::write(int status, const QVector<QPair<QString, QString>> &headers, const QByteArray &body, bool closeAfter)
{
    const bool bodyAllowed = status >= 200 && status != 204 && status != 304;
    const bool withBody = bodyAllowed && !m_headRequest;
    int size = 128 + (withBody ? body.size() : 0);
    for (const auto &header : headers)
        size += 4 + header.first.size() + 3 * header.second.size();
    QByteArray out;
    out.reserve(size);
    out += "HTTP/1.1 ";
    out += QByteArray::number(status);
    out += ' ';
    if (const char *reason = reasonText(status))
        out += reason;
    out += "\r\n";
    for (const auto &header : headers) {
        if (isFramingHeader(header.first))
            continue;
        appendUtf8(out, header.first);
        out += ": ";
        appendUtf8(out, header.second);
        out += "\r\n";
    }
    if (bodyAllowed) {
        out += "Content-Length: ";
        out += QByteArray::number(body.size());
        out += "\r\n";
    }
    if (closeAfter)
        out += "Connection: close\r\n";
    else if (m_http10)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (withBody)
        out += body;
    sendBytes(out);
}

void Connection::sendBytes(const QByteArray &bytes)
{
    // A plain socket with nothing queued takes the answer straight away.
    // Handing it to Qt would switch the socket's write notifier on and off
    // again, and the event loop underneath wakes itself for each switch.
    qint64 sent = 0;
    if (m_directWrites && m_socket->bytesToWrite() == 0) {
        const int descriptor = int(m_socket->socketDescriptor());
        while (sent < bytes.size()) {
            const ssize_t n = ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // full, or failed: Qt takes the rest, and reports a failure its own way
        }
    }
    if (sent < bytes.size())
        m_socket->write(bytes.constData() + sent, bytes.size() - sent);
}

void Connection::fail(int status)
{
    qCDebug(httpServerLogging) << "Refusing request with status" << status;
    if (!m_responseDone && !m_closing) {
        write(status, {qMakePair(QStringLiteral("Content-Type"), QStringLiteral("text/plain"))}, reasonPhrase(status), true);
        m_responseDone = true;
    }
    lingerAndClose();
}

void Connection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_buffer.clear();
    // Bounds the wait for a client that does not take the last bytes.
    m_idleTimer.start();
    m_socket->disconnectFromHost();
}

void Connection::lingerAndClose()
{
    if (m_closing)
        return;
    m_closing = true;
    m_lingering = true;
    m_buffer.clear();
    m_idleTimer.stop();
    m_headerTimer.stop();
    m_lingerTimer.start();
    m_socket->readAll();
    shutWriteWhenSent();
}

void Connection::shutWriteWhenSent()
{
    if (!m_lingering || m_writeShut || m_gone)
        return;
    if (m_socket->bytesToWrite() > 0)
        m_socket->flush();
    const auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    if (m_socket->bytesToWrite() > 0 || (ssl && ssl->encryptedBytesToWrite() > 0))
        return; // called again once written
    // The answer is with the system: end our direction, keep reading theirs.
    m_writeShut = true;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

const http_parser_settings *Connection::parserSettings()
{
    static const http_parser_settings settings = [] {
        http_parser_settings s;
        http_parser_settings_init(&s);
        s.on_message_begin = &Connection::onMessageBegin;
        s.on_url = &Connection::onUrl;
        s.on_header_field = &Connection::onHeaderField;
        s.on_header_value = &Connection::onHeaderValue;
        s.on_headers_complete = &Connection::onHeadersComplete;
        s.on_body = &Connection::onBody;
        s.on_message_complete = &Connection::onMessageComplete;
        return s;
    }();
    return &settings;
}

bool Connection::countHeaderBytes(size_t length)
{
    m_headerBytes += qint64(length);
    if (m_headerBytes > m_limits.maxHeaderSize) {
        m_failStatus = 431;
        return false;
    }
    return true;
}

void Connection::pushHeader()
{
    if (!m_field.isEmpty())
        m_headers.append(qMakePair(m_field.toLower(), m_value.trimmed()));
    m_field.clear();
    m_value.clear();
    m_lastWasValue = false;
}

int Connection::onMessageBegin(http_parser *parser)
{
    Connection *c = connectionOf(parser);
    c->m_inMessage = true;
    c->m_url.clear();
    c->m_field.clear();
    c->m_value.clear();
    c->m_headers.clear();
    c->m_lastWasValue = false;
    c->m_headersDone = false;
    c->m_headerBytes = 0;
    c->m_bodyBytes = 0;
    c->m_failStatus = 0;
    c->m_headRequest = false;
    c->m_expectContinue = false;
    c->m_requestComplete = false;
    c->m_responseDone = false;
    return 0;
}

int Connection::onUrl(http_parser *parser, const char *at, size_t length)
{
    Connection *c = connectionOf(parser);
    if (!c->countHeaderBytes(length))
        return 1;
    c->m_url.append(at, int(length));
    return 0;
}

int Connection::onHeaderField(http_parser *parser, const char *at, size_t length)
{
    Connection *c = connectionOf(parser);
    if (!c->countHeaderBytes(length))
        return 1;
    if (c->m_headersDone)
        return 0; // trailers of a chunked body are not kept
    if (c->m_lastWasValue)
        c->pushHeader();
    c->m_field.append(at, int(length));
    return 0;
}

int Connection::onHeaderValue(http_parser *parser, const char *at, size_t length)
{
    Connection *c = connectionOf(parser);
    if (!c->countHeaderBytes(length))
        return 1;
    if (c->m_headersDone)
        return 0;
    c->m_value.append(at, int(length));
    c->m_lastWasValue = true;
    return 0;
}

int Connection::onHeadersComplete(http_parser *parser)
{
    Connection *c = connectionOf(parser);
    c->pushHeader();
    c->m_headersDone = true;
    c->m_pause = Pause::HeadersComplete;
    http_parser_pause(parser, 1);
    return 0;
}

int Connection::onBody(http_parser *parser, const char *at, size_t length)
{
    Connection *c = connectionOf(parser);
    c->m_bodyBytes += qint64(length);
    if (c->m_bodyBytes > c->m_limits.maxBodySize) {
        c->m_failStatus = 413;
        return 1;
    }
    if (c->m_request)
        c->m_request->appendBody(at, length);
    return 0;
}

int Connection::onMessageComplete(http_parser *parser)
{
    Connection *c = connectionOf(parser);
    c->m_pause = Pause::MessageComplete;
    http_parser_pause(parser, 1);
    return 0;
}

} // namespace server
} // namespace http
