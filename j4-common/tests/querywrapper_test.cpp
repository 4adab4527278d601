#include "web/querywrapper.h"

#include <testsupport/reservedport.h>
#include <testsupport/logcapture.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using web::QueryWrapper;

namespace {

// A one-answer-per-connection HTTP/1.1 server on 127.0.0.1 with a free port.
// It records the last request and answers with whatever the test set.
class TinyHttpServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    TinyHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TinyHttpServer::accept);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            ADD_FAILURE() << "cannot listen: " << m_server.errorString().toStdString();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    Answer answer;
    QByteArray requestHead;
    QByteArray requestBody;

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        int length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (buffer.size() < end + 4 + length)
            return;
        requestHead = head;
        requestBody = buffer.mid(end + 4, length);
        m_buffers.remove(socket);

        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
        for (const auto &header : answer.headers)
            response += header.first + ": " + header.second + "\r\n";
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
        response += answer.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

class QueryWrapperTest : public ::testing::Test
{
protected:
    QueryWrapperTest() { manager.setProxy(QNetworkProxy::NoProxy); }

    // Runs the event loop until the wrapper's callback has run.
    QueryWrapper send(const std::function<QueryWrapper(const QueryWrapper::Callback &)> &start)
    {
        QEventLoop loop;
        bool finished = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QueryWrapper wrapper = start([&] {
            finished = true;
            loop.quit();
        });
        guard.start(10000);
        if (!finished)
            loop.exec();
        EXPECT_TRUE(finished) << "no answer";
        return wrapper;
    }

    QueryWrapper get(const QString &base, const QString &path, QueryWrapper::ContentType type = QueryWrapper::json)
    {
        return send([&](const QueryWrapper::Callback &done) { return QueryWrapper::get(manager, base, path, type, done); });
    }

    QNetworkAccessManager manager;
    TinyHttpServer server;
};

TEST_F(QueryWrapperTest, JsonAnswerIsFound)
{
    server.answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    server.answer.body = R"({"access_token":"abc"})";
    const QueryWrapper wrapper = get(server.base(), "/auth/status");

    EXPECT_TRUE(server.requestHead.startsWith("GET /auth/status HTTP/1.1"));
    EXPECT_TRUE(server.requestHead.contains("Content-Type: application/json; charset=utf-8"));
    EXPECT_EQ(wrapper.httpCode().code(), 200);
    EXPECT_TRUE(wrapper.httpCode().isSuccessful());
    EXPECT_EQ(wrapper.contentType(), QueryWrapper::json);
    QJsonDocument document;
    ASSERT_TRUE(wrapper.find(document));
    EXPECT_EQ(document.object().value("access_token"), "abc");

    // The body is read once.
    testsupport::LogCapture log;
    EXPECT_FALSE(wrapper.find(document));
    EXPECT_TRUE(document.isNull());
    EXPECT_TRUE(log.contains(QtWarningMsg, "Json parse error; \"", "ch.orlaxe.vumo-service.vezaduvevi.querywrapper"));
}

TEST_F(QueryWrapperTest, PostSendsIndentedJsonAsJson)
{
    server.answer.status = 299;
    server.answer.headers = {{"Content-Type", "application/fhir+json; charset=utf-8"}};
    server.answer.body = "[1]";
    const QJsonDocument body(QJsonObject{{"username", "u"}});
    const QueryWrapper wrapper = send([&](const QueryWrapper::Callback &done) {
        return QueryWrapper::post(manager, server.base(), "/auth/login", body, done);
    });

    EXPECT_TRUE(server.requestHead.startsWith("POST /auth/login HTTP/1.1"));
    EXPECT_TRUE(server.requestHead.contains("Content-Type: application/json; charset=utf-8"));
    EXPECT_EQ(server.requestBody, body.toJson());
    EXPECT_TRUE(wrapper.httpCode().isSuccessful());
    EXPECT_EQ(wrapper.contentType(), QueryWrapper::fhirJson);
    QJsonDocument document;
    EXPECT_TRUE(wrapper.find(document));
    EXPECT_TRUE(document.isArray());
}

TEST_F(QueryWrapperTest, GetSendsTheGivenContentTypeText)
{
    get(server.base(), "/x", QueryWrapper::other);
    EXPECT_TRUE(server.requestHead.contains("Content-Type: unknown"));
    get(server.base(), "/x", QueryWrapper::fhirJson);
    EXPECT_TRUE(server.requestHead.contains("Content-Type: application/fhir+json; charset=utf-8"));
}

TEST_F(QueryWrapperTest, ErrorStatusGivesStandardRecordWithBodyInLog)
{
    server.answer.status = 404;
    server.answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    server.answer.body = R"({"error":"no such user"})";
    const QueryWrapper wrapper = get(server.base(), "/missing");

    EXPECT_FALSE(wrapper.httpCode().isSuccessful());
    testsupport::LogCapture log;
    const QueryWrapper::Error error = wrapper.errorStandard();
    EXPECT_EQ(error.statusCode, 404);
    EXPECT_EQ(error.networkError, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(error.message, QStringLiteral("Unexpected response 404: %1").arg(wrapper.errorString()));
    EXPECT_FALSE(wrapper.errorString().isEmpty());
    EXPECT_TRUE(log.contains(QtWarningMsg, error.message + R"(: {"error":"no such user"})"));
}

TEST_F(QueryWrapperTest, WrongOrMissingContentType)
{
    server.answer.headers = {{"Content-Type", "text/plain"}};
    server.answer.body = "hello";
    const QueryWrapper plain = get(server.base(), "/");
    EXPECT_EQ(plain.contentType(), QueryWrapper::other);
    EXPECT_EQ(plain.errorWrongFormat(QueryWrapper::json).message,
              "Unexpected content format text/plain encountered. Expected application/json; charset=utf-8");

    server.answer.headers.clear();
    server.answer.body.clear();
    const QueryWrapper none = get(server.base(), "/");
    EXPECT_EQ(none.contentType(), QueryWrapper::other);
    const QueryWrapper::Error error = none.errorWrongFormat(QueryWrapper::json);
    EXPECT_EQ(error.message, "Unexpected content format undefined encountered. Expected application/json; charset=utf-8");
    EXPECT_EQ(error.statusCode, 200);
    QJsonDocument document(QJsonObject{{"stale", true}});
    EXPECT_FALSE(none.find(document));
    EXPECT_TRUE(document.isNull());
    EXPECT_EQ(none.errorWrongContent("json object").message, "Expected content of type json object not found.");
}

TEST_F(QueryWrapperTest, ResponseTextStopsAtZeroByte)
{
    server.answer.body = QByteArray("before\0after", 12);
    const QueryWrapper wrapper = get(server.base(), "/");
    EXPECT_EQ(wrapper.responseContentString(), "before");
}

TEST_F(QueryWrapperTest, ClosedPortIsATransportFailure)
{
    const testsupport::ReservedPort closed;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closed.port());

    const QueryWrapper wrapper = get(base, "/auth/login");
    EXPECT_EQ(wrapper.httpCode().code(), 0);
    EXPECT_FALSE(wrapper.httpCode().isSuccessful());
    const QueryWrapper::Error error = wrapper.errorStandard();
    EXPECT_EQ(error.statusCode, 0);
    EXPECT_EQ(error.networkError, QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(error.message, QStringLiteral("Unexpected response 0: %1").arg(wrapper.errorString()));
}

TEST(QueryWrapperValueTest, ContentTypeRecognitionAndCodes)
{
    const struct
    {
        const char *header;
        QueryWrapper::ContentType type;
    } cases[] = {
        {"application/json; charset=utf-8", QueryWrapper::json},
        {"application/fhir+json; charset=utf-8; fhirVersion=3.0", QueryWrapper::fhirJson},
        {"application/json; charset=utf-8, application/fhir+json; charset=utf-8", QueryWrapper::fhirJson},
        {"application/json", QueryWrapper::other},
        {"application/json; charset=UTF-8", QueryWrapper::other},
        {"application/json;charset=utf-8", QueryWrapper::other},
        {"", QueryWrapper::other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(QueryWrapper::parseContentTypeString(QString::fromUtf8(c.header)), c.type);
    }
    for (const auto type : {QueryWrapper::other, QueryWrapper::json, QueryWrapper::fhirJson})
        EXPECT_EQ(QueryWrapper::parseContentTypeString(QueryWrapper::contentTypeString(type)), type);

    EXPECT_FALSE(QueryWrapper::HttpCode(199).isSuccessful());
    EXPECT_TRUE(QueryWrapper::HttpCode(200).isSuccessful());
    EXPECT_TRUE(QueryWrapper::HttpCode(299).isSuccessful());
    EXPECT_FALSE(QueryWrapper::HttpCode(300).isSuccessful());

    // Without a reply the wrapper answers but reports nothing.
    const QueryWrapper empty;
    EXPECT_EQ(empty.httpCode().code(), 0);
    QJsonDocument document;
    EXPECT_FALSE(empty.find(document));
}

} // namespace
