// Any bytes as the client side of one connection: the server's own
// connection object parses them from an in-memory socket, in slices, and a
// handler answers the requests it raises in one of several ways. Never a
// crash or leak, never a second request raised while an earlier one waits
// for its answer, and what is written back reads as HTTP responses: our
// answers in request order, each once with its own body, nothing after a
// response that closes the connection.
//
// Input: the first byte picks the slice size, the way requests are
// answered, whether bodies are kept, tight limits and whether the client
// hangs up at the end; the rest is what the client sends.
#include "fuzzreach.h"

#include <http/httpserver.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSharedPointer>
#include <QTcpSocket>
#include <QVector>

#include <http_parser.h>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// A connected TCP socket without a network: reads what the test feeds,
// keeps what the server writes.
class MemorySocket : public QTcpSocket
{
public:
    explicit MemorySocket(QByteArray *written)
        : m_written(written)
    {
        setSocketState(QAbstractSocket::ConnectedState);
        setOpenMode(QIODevice::ReadWrite);
    }

    void feed(const QByteArray &bytes)
    {
        m_incoming += bytes;
        emit readyRead();
    }

    void hangUp()
    {
        setSocketState(QAbstractSocket::UnconnectedState);
        emit disconnected();
    }

    qint64 bytesAvailable() const override { return m_incoming.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const int n = int(qMin<qint64>(maxSize, m_incoming.size()));
        memcpy(data, m_incoming.constData(), size_t(n));
        m_incoming.remove(0, n);
        if (n > 0)
            fuzzreach::reached(); // the server's parser takes them
        return n;
    }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (state() != QAbstractSocket::ConnectedState && state() != QAbstractSocket::ClosingState)
            return -1;
        m_written->append(data, int(size));
        return size;
    }

private:
    QByteArray m_incoming;
    QByteArray *m_written;
};

class Server : public http::HttpServer
{
public:
    void serve(QTcpSocket *socket) { serveConnection(socket); }
};

enum class Answer { OnEnd, AtOnce, Never, Later };

using Exchange = QPair<QSharedPointer<http::server::Request>, QSharedPointer<http::server::Response>>;

void answer(const QSharedPointer<http::server::Response> &response, int index)
{
    response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));
    response->setHeader(QStringLiteral("X-Index"), QString::number(index));
    response->writeHead(index % 3 == 2 ? 204 : 200);
    response->end(QByteArray::number(index));
}

// Reads what the server wrote as a client would. Our answers carry their
// exchange's index; the server's own refusals carry none.
class ResponseReader
{
public:
    explicit ResponseReader(const QVector<Exchange> &exchanges)
        : m_exchanges(exchanges)
    {
        http_parser_init(&m_parser, HTTP_RESPONSE);
        m_parser.data = this;
        http_parser_settings_init(&m_settings);
        m_settings.on_message_begin = [](http_parser *p) { return self(p)->begin(); };
        m_settings.on_header_field = [](http_parser *p, const char *at, size_t length) {
            self(p)->m_field = QByteArray(at, int(length)).toLower();
            return 0;
        };
        m_settings.on_header_value = [](http_parser *p, const char *at, size_t length) {
            if (self(p)->m_field == "x-index")
                self(p)->m_index = QByteArray(at, int(length)).toInt();
            return 0;
        };
        m_settings.on_headers_complete = [](http_parser *p) { return self(p)->headersComplete(); };
        m_settings.on_body = [](http_parser *p, const char *at, size_t length) {
            self(p)->m_body.append(at, int(length));
            return 0;
        };
        m_settings.on_message_complete = [](http_parser *p) { return self(p)->messageComplete(); };
    }

    // False when the bytes are not responses, or not the ones expected.
    bool read(const QByteArray &bytes)
    {
        const size_t parsed = http_parser_execute(&m_parser, &m_settings, bytes.constData(), size_t(bytes.size()));
        return parsed == size_t(bytes.size()) && HTTP_PARSER_ERRNO(&m_parser) == HPE_OK;
    }

private:
    static ResponseReader *self(http_parser *parser) { return static_cast<ResponseReader *>(parser->data); }

    int begin()
    {
        m_index = -1;
        m_field.clear();
        m_body.clear();
        return 0;
    }

    bool isHead() const
    {
        return m_exchanges.at(m_index).first->method() == http::server::Request::HTTP_HEAD;
    }

    int headersComplete()
    {
        if (m_index < 0)
            return 0;
        if (m_index <= m_lastIndex || m_index >= m_exchanges.size())
            std::abort(); // out of order, twice, or never raised
        m_lastIndex = m_index;
        return isHead() ? 1 : 0; // 1: no body follows
    }

    int messageComplete()
    {
        if (m_index >= 0 && m_parser.status_code == 200 && !isHead() && m_body != QByteArray::number(m_index))
            std::abort();
        return 0;
    }

    const QVector<Exchange> &m_exchanges;
    http_parser m_parser;
    http_parser_settings m_settings;
    QByteArray m_field;
    QByteArray m_body;
    int m_index = -1;
    int m_lastIndex = -1;
};

// Runs what the connection scheduled for later: deferred reading and its
// own deletion once the client has gone.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int sliceSizes[] = {1 << 30, 1, 2, 3, 7, 16, 64, 512};
    const uint8_t options = data[0];
    const int slice = sliceSizes[options & 0x07];
    const Answer mode = Answer((options >> 3) & 0x03);
    const bool storeBody = options & 0x20;
    const bool tightLimits = options & 0x40;
    const bool hangUp = options & 0x80;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QVector<Exchange> exchanges;
    QByteArray written;
    {
        Server server;
        server.setIdleTimeout(24 * 3600 * 1000); // never during a run
        if (tightLimits) {
            server.setMaxHeaderSize(200);
            server.setMaxBodySize(40);
        }
        QObject::connect(&server, &http::HttpServer::newRequest,
                         [&](QSharedPointer<http::server::Request> request,
                             QSharedPointer<http::server::Response> response) {
                             // One request at a time: the earlier ones are answered.
                             for (const Exchange &earlier : qAsConst(exchanges)) {
                                 if (!earlier.second->isEnded())
                                     std::abort();
                             }
                             const int index = exchanges.size();
                             exchanges.append(qMakePair(request, response));
                             if (storeBody)
                                 request->storeBody();
                             if (mode == Answer::AtOnce) {
                                 answer(response, index);
                             } else if (mode == Answer::OnEnd) {
                                 QObject::connect(request.data(), &http::server::Request::end,
                                                  [response, index] { answer(response, index); });
                             }
                         });

        QPointer<MemorySocket> socket = new MemorySocket(&written);
        server.serve(socket);
        for (int at = 0; at < input.size() && socket; at += slice) {
            socket->feed(input.mid(at, slice));
            settle();
        }
        if (mode == Answer::Later) {
            for (int i = 0; i < exchanges.size(); ++i) {
                answer(exchanges.at(i).second, i);
                settle();
            }
        }
        if (socket && hangUp) {
            socket->hangUp();
            settle();
        }
    }
    if (!ResponseReader(exchanges).read(written))
        std::abort();
    // Answers after the server and its connections are gone go nowhere.
    for (int i = 0; i < exchanges.size(); ++i)
        answer(exchanges.at(i).second, i);
    return 0;
}
