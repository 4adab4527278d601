// The context routes in the real daemon, with the test plug-in watching the
// chunk bus, through curl.
#include <testsupport/curl.h>
#include <testsupport/serviceprocess.h>
#include <testsupport/qtprinters.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using testsupport::curlRequest;
using testsupport::HttpReply;
using testsupport::ServiceProcess;

namespace {

// A curl request left running while the test does other things.
class PendingRequest : public testsupport::PendingCurl
{
public:
    using PendingCurl::PendingCurl;
    void collect() { m_reply = reply(); }
    int status() const { return m_reply.status; }
    QByteArray body() const { return m_reply.body; }

private:
    HttpReply m_reply;
};

class ContextRoutesTest : public ::testing::Test
{
protected:
    ContextRoutesTest() : m_service(ServiceProcess::ContextPlugin | ServiceProcess::TestPlugin) {}

    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(m_service.start(&why)) << why.toStdString();
    }

    QString log() { return m_service.log(); }
    bool waitForLog(const QString &text) { return m_service.waitForLog(text); }

    QString url(const QString &route) const { return m_service.url(route); }

    HttpReply request(const QString &method, const QString &route, const QByteArray &body = QByteArray(),
                      const QStringList &extra = {})
    {
        return m_service.request(method, route, body, extra);
    }

    // The chunks the test plug-in has seen.
    QJsonArray chunks() { return QJsonDocument::fromJson(request("GET", "/test/chunks").body).array(); }

    void publish(const QByteArray &chunk) { EXPECT_EQ(request("POST", "/test/chunks", chunk).status, 200); }

    // The bus as seen so far, once it holds a chunk that fits; empty after
    // the wait ran out.
    template<typename Predicate>
    QJsonArray waitForChunk(Predicate fits)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            const QJsonArray seen = chunks();
            for (const QJsonValue &chunk : seen) {
                if (fits(chunk.toObject()))
                    return seen;
            }
            QThread::msleep(50);
        }
        return QJsonArray();
    }

    // Index of the first chunk that fits, -1 for none.
    template<typename Predicate>
    static int indexOf(const QJsonArray &seen, Predicate fits)
    {
        for (int i = 0; i < seen.size(); ++i) {
            if (fits(seen.at(i).toObject()))
                return i;
        }
        return -1;
    }

    static auto replyTo(const QJsonValue &correlationId)
    {
        return [correlationId](const QJsonObject &chunk) {
            return chunk.value("exchange").toString() == "replies"
                   && chunk.value("properties").toObject().value("correlation-id") == correlationId;
        };
    }

    QString createContext()
    {
        const HttpReply reply = request("POST", "/context", "{}", {"-H", "Accept: text/plain"});
        EXPECT_EQ(reply.status, 200);
        return QString::fromUtf8(reply.body);
    }

private:
    ServiceProcess m_service;
};

QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST_F(ContextRoutesTest, CreateReadReplaceDelete)
{
    HttpReply reply = request("POST", "/context/", R"({"_id": "mine", "input": "x"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const QString id = json(reply.body).value("_id").toString();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{16}$").match(id).hasMatch()) << reply.body.constData();

    EXPECT_EQ(createContext().size(), 16);
    EXPECT_EQ(request("POST", "/context", "not json").status, 400);

    // A Latin-1 body is read as such.
    QTemporaryDir dir;
    QFile latin1(dir.filePath("latin1.json"));
    ASSERT_TRUE(latin1.open(QIODevice::WriteOnly));
    latin1.write("{\"input\": \"Ren\xe9\"}");
    latin1.close();
    reply = curlRequest({"-X", "POST", "--data-binary", "@" + latin1.fileName(), "-H",
                         "Content-Type: application/json; charset=ISO-8859-1", url("/context")});
    EXPECT_EQ(json(reply.body).value("input").toString(), QString::fromUtf8("Ren\xc3\xa9"));

    reply = request("PUT", "/context/abc", R"({"patient": {"id": "P"}})");
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(json(reply.body), json(R"({"patient": {"id": "P"}})"));
    reply = request("PUT", "/context/abc/", R"({"input": "Muster"})", {"-H", "Content-Type: application/json"});
    EXPECT_EQ(reply.status, 200);
    reply = request("GET", "/context/abc");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(json(reply.body), json(R"({"patient": {"id": "P"}, "input": "Muster", "matchingItems": []})"));

    // Routes that do not fit reach no controller.
    EXPECT_EQ(request("GET", "/context/abc?x=1").body, "Not found.");
    EXPECT_EQ(request("PUT", "/context/abc", "{}", {"-H", "Content-Type: application/json; charset=utf-8"}).status,
              404);
    EXPECT_EQ(request("GET", "/context/").status, 404);

    // The form route does nothing; the service still closes the exchange.
    reply = request("POST", "/context/abc$form", R"({"input": "ignored"})");
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(json(request("GET", "/context/abc").body).value("input").toString(), "Muster");

    EXPECT_EQ(request("DELETE", "/context/abc").status, 204);
    reply = request("DELETE", "/context/abc");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Context not found.");
    EXPECT_EQ(request("GET", "/context/abc").status, 404);

    // Creation, change and removal came out on the bus.
    QStringList seen;
    for (const QJsonValue &chunk : chunks()) {
        const QJsonObject object = chunk.toObject();
        seen << (object.contains("exchange") ? object.value("exchange").toString()
                                             : object.value("data").toObject().value("event").toString());
    }
    EXPECT_TRUE(seen.contains("context-created")) << seen.join(',').toStdString();
    EXPECT_TRUE(seen.contains("context-changed"));
    EXPECT_TRUE(seen.contains("context-removed"));
}

TEST_F(ContextRoutesTest, EveryFollowerGetsTheChange)
{
    const QString id = createContext();
    const QString events = url("/context/" + id + "/event");
    QTemporaryDir jars;
    const QStringList a{"-b", jars.filePath("a"), "-c", jars.filePath("a"), events};
    const QStringList b{"-b", jars.filePath("b"), "-c", jars.filePath("b"), events};

    // The first follower gets the context at once.
    PendingRequest first(a);
    ASSERT_TRUE(first.finished(20000));
    first.collect();
    EXPECT_EQ(first.status(), 200);
    EXPECT_EQ(json(first.body()).value("_id").toString(), id);

    // A second one waits for the next change ...
    PendingRequest second(b);
    EXPECT_FALSE(second.finished(500));
    EXPECT_EQ(request("PUT", "/context/" + id, R"({"input": "text"})").status, 200);
    ASSERT_TRUE(second.finished(20000));
    second.collect();
    EXPECT_EQ(json(second.body()).value("input").toString(), "text");

    // ... which the first, not polling just then, still gets.
    PendingRequest missed(a);
    ASSERT_TRUE(missed.finished(20000));
    missed.collect();
    EXPECT_EQ(json(missed.body()).value("input").toString(), "text");

    // Both waiting: one change answers both; one of them waits for a patient.
    PendingRequest waitingA(a);
    PendingRequest waitingB(QStringList{"-H", "Prefer: wait=$.patient"} + b);
    EXPECT_FALSE(waitingA.finished(500));
    EXPECT_EQ(request("PUT", "/context/" + id, R"({"input": "other"})").status, 200);
    ASSERT_TRUE(waitingA.finished(20000));
    EXPECT_FALSE(waitingB.finished(500));
    EXPECT_EQ(request("PUT", "/context/" + id, R"({"patient": {"id": "P"}})").status, 200);
    ASSERT_TRUE(waitingB.finished(20000));
    waitingB.collect();
    EXPECT_EQ(waitingB.status(), 200);
    EXPECT_EQ(json(waitingB.body()).value("patient").toObject().value("id").toString(), "P");
}

TEST_F(ContextRoutesTest, FilesGoUpAndComeBack)
{
    const QString id = createContext();
    static const char raw[] = "%PDF-1.4\r\n\r\n\x00\x01\xfe\xff\r\n--not-it\r\n";
    const QByteArray binary(raw, sizeof raw - 1);
    QTemporaryDir dir;
    QFile pdf(dir.filePath("report.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(binary);
    pdf.close();
    QFile other(dir.filePath("data.bin"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(QByteArray(3000, '\r'));
    other.close();

    HttpReply reply = curlRequest({"-F", "a=@" + pdf.fileName(), "-F", "b=@" + other.fileName(),
                                   url("/context/" + id + "/file")});
    EXPECT_EQ(reply.status, 204) << reply.body.constData();

    reply = request("GET", "/context/" + id + "/file/report.pdf");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, binary);
    EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
    reply = request("GET", "/context/" + id + "/file/data.bin", QByteArray(), {"-H", "Accept-Encoding: base64"});
    EXPECT_EQ(reply.header("Content-Encoding"), "base64");
    EXPECT_EQ(QByteArray::fromBase64(reply.body), QByteArray(3000, '\r'));
    reply = request("GET", "/context/" + id + "/file/report.pdf?download=true&filename=a%22b.pdf");
    EXPECT_EQ(reply.header("Content-Disposition"), R"(attachment; filename="a\"b.pdf";)");
    EXPECT_EQ(request("GET", "/context/" + id + "/file/report.pdf?download=true&filename=a%0D%0AX:1").status, 400);
    EXPECT_EQ(request("GET", "/context/" + id + "/file/none.txt").body, "File not found.");

    const QJsonArray attachments = json(request("GET", "/context/" + id).body).value("attachments").toArray();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments.at(0)["content"]["attachment"]["url"].toString(), "/context/" + id + "/file/data.bin");

    // No boundary or no part is refused.
    EXPECT_EQ(request("POST", "/context/" + id + "/file", "x", {"-H", "Content-Type: multipart/form-data"}).status,
              400);
    EXPECT_EQ(request("POST", "/context/" + id + "/file", "--b--\r\n",
                      {"-H", "Content-Type: multipart/form-data; boundary=b"})
                  .status,
              400);

    // The files go with the context.
    EXPECT_EQ(request("DELETE", "/context/" + id).status, 204);
    EXPECT_EQ(request("PUT", "/context/" + id, "{}").status, 201);
    EXPECT_EQ(request("GET", "/context/" + id + "/file/report.pdf").status, 404);
}

TEST_F(ContextRoutesTest, AFollowerOfADeletedContextLearnsItIsGone)
{
    const QString id = createContext();
    const QString events = url("/context/" + id + "/event");
    QTemporaryDir jars;
    const QStringList a{"-b", jars.filePath("a"), "-c", jars.filePath("a"), events};
    PendingRequest delivered(a);
    ASSERT_TRUE(delivered.finished(20000));
    EXPECT_EQ(request("DELETE", "/context/" + id).status, 204);

    // The follower, and anyone else, is told at once that it is gone.
    for (const QStringList &arguments : {a, QStringList{"-i", events}}) {
        PendingRequest gone(arguments);
        ASSERT_TRUE(gone.finished(20000));
        gone.collect();
        EXPECT_EQ(gone.status(), 404);
        EXPECT_TRUE(gone.body().isEmpty());
    }

    // A context that was never given out is waited for, as is one stored again.
    PendingRequest unknown({url("/context/neverthere/event")});
    EXPECT_FALSE(unknown.finished(500));
    EXPECT_EQ(request("PUT", "/context/" + id, R"({"input": "again"})").status, 201);
    PendingRequest again(a);
    ASSERT_TRUE(again.finished(20000));
    again.collect();
    EXPECT_EQ(again.status(), 200);
    EXPECT_EQ(json(again.body()).value("input").toString(), "again");
}

TEST_F(ContextRoutesTest, FilesAreServedAsDataNeverAsPartOfTheService)
{
    const QString id = createContext();
    QTemporaryDir dir;
    const QList<QPair<QString, QByteArray>> files = {
        {"page.html", "<script>alert(1)</script>"}, {"image.png", "\x89PNG"}};
    QStringList arguments;
    for (const auto &file : files) {
        QFile f(dir.filePath(file.first));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.second);
        f.close();
    }
    arguments << "-F" << "a=@" + dir.filePath("page.html") + ";type=text/html"
              << "-F" << "c=@" + dir.filePath("image.png") + ";type=image/png; charset=x";
    EXPECT_EQ(curlRequest(arguments + QStringList{url("/context/" + id + "/file")}).status, 204);
    // Parts that name no type, or something that is none.
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"b\"; filename=\"note.txt\"\r\n\r\nplain\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"d\"; filename=\"odd.txt\"\r\n"
                            "Content-Type: not a type\r\n\r\nodd\r\n--XyZ--\r\n";
    EXPECT_EQ(request("POST", "/context/" + id + "/file", body, {"-H", "Content-Type: multipart/form-data; boundary=XyZ"}).status,
              204);

    struct Case
    {
        const char *route;
        QByteArray contentType;
    };
    const QList<Case> cases = {
        {"page.html", "text/html"},
        {"note.txt", "application/octet-stream"},
        {"odd.txt", "application/octet-stream"},
        {"image.png", "image/png"},
        {"page.html?download=true", "application/octet-stream"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        const HttpReply reply = request("GET", "/context/" + id + "/file/" + c.route);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), c.contentType);
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(reply.header("Content-Security-Policy"), "sandbox");
    }
}

TEST(ContextBounds, BeyondTheBoundsNothingNewIsTakenAndNothingStoredIsLost)
{
    ServiceProcess service(ServiceProcess::ContextPlugin);
    service.setSettings("[ch.orlaxe.vumo-service.context]\nlimits.contexts=5\nlimits.fileBytes=1000\n");
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();

    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        const HttpReply reply = service.request("POST", "/context", "{}", {"-H", "Accept: text/plain"});
        ASSERT_EQ(reply.status, 200);
        ids << QString::fromUtf8(reply.body);
    }
    EXPECT_EQ(service.request("POST", "/context", "{}").status, 503);
    EXPECT_EQ(service.request("PUT", "/context/onemore", "{}").status, 503);
    EXPECT_EQ(service.request("PUT", "/context/" + ids.first(), R"({"input": "changed"})").status, 200);
    for (const QString &id : ids)
        EXPECT_EQ(service.request("GET", "/context/" + id).status, 200) << id.toStdString();

    QTemporaryDir dir;
    auto upload = [&](const QString &id, const QString &name, int size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        return curlRequest({"-F", "f=@" + f.fileName(), service.url("/context/" + id + "/file")}).status;
    };
    EXPECT_EQ(upload(ids.at(0), "a.bin", 600), 204);
    EXPECT_EQ(upload(ids.at(1), "b.bin", 600), 413);
    EXPECT_EQ(upload("onemore", "c.bin", 10), 503);
    EXPECT_EQ(service.request("GET", "/context/" + ids.at(1) + "/file/b.bin").status, 404);
    // Replacing a file counts only what it adds.
    EXPECT_EQ(upload(ids.at(0), "a.bin", 900), 204);
    EXPECT_EQ(service.request("GET", "/context/" + ids.at(0) + "/file/a.bin").body.size(), 900);
    // Deleting frees room for both.
    EXPECT_EQ(service.request("DELETE", "/context/" + ids.at(0)).status, 204);
    EXPECT_EQ(upload(ids.at(1), "b.bin", 600), 204);
    EXPECT_EQ(service.request("PUT", "/context/onemore", "{}").status, 201);
}

TEST_F(ContextRoutesTest, CredentialsArePublishedNeverLogged)
{
    const QString id = createContext();
    const QByteArray credentials =
        R"([{"service": "adswiss", "id": "gln", "key": "SECRET-KEY-1", "keyPass": "SECRET-PASS-2", "token": "SECRET-TOKEN-3"}])";
    HttpReply reply = request("POST", "/context/" + id + "/credentials", credentials);
    EXPECT_EQ(reply.status, 200);

    QList<QJsonObject> published;
    for (const QJsonValue &chunk : chunks()) {
        const QJsonObject data = chunk.toObject().value("data").toObject();
        if (data.value("event").toString().startsWith("credential"))
            published << data;
    }
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published.at(0).value("event").toString(), "credentialreset-published");
    EXPECT_EQ(published.at(1).value("event").toString(), "credential-published");
    EXPECT_EQ(published.at(1).value("data").toObject(), QJsonDocument::fromJson(credentials).array().at(0).toObject());

    // An incomplete credential refuses the whole request: nothing is published.
    const int before = chunks().size();
    reply = request("POST", "/context/" + id + "/credentials", R"([{"service": "a"}, {"id": "x"}])");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Incomplete credentials. Do not publish.");
    EXPECT_EQ(chunks().size(), before);

    EXPECT_TRUE(waitForLog(QStringLiteral("Credential chunk to be sent"))) << log().toStdString();
    const QString text = log();
    for (const char *secret : {"SECRET-KEY-1", "SECRET-PASS-2", "SECRET-TOKEN-3"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

TEST_F(ContextRoutesTest, MessagesComeAndGo)
{
    PendingRequest poll({url("/message/event")});
    EXPECT_FALSE(poll.finished(300));
    const QByteArray chunk = R"({"source": "j4-plugin-adswiss", "exchange": "vumo-context-add-messages",
        "messages": [{"id": "m1", "title": "T1", "text": "x", "timestamp": "2024-03-01T10:00:00"},
                     {"id": "m2", "title": "T2", "text": "y", "timestamp": "2024-03-01T10:00:00"}]})";
    EXPECT_EQ(request("POST", "/test/chunks", chunk).status, 200);
    ASSERT_TRUE(poll.finished(20000));
    poll.collect();
    EXPECT_EQ(poll.status(), 200);
    EXPECT_FALSE(QJsonDocument::fromJson(poll.body()).array().isEmpty());

    HttpReply reply = request("GET", "/message/event");
    EXPECT_EQ(QJsonDocument::fromJson(reply.body).array().size(), 2);
    reply = request("POST", "/message", R"(["m1", 5, "nobody"])");
    EXPECT_EQ(reply.status, 200);
    const QJsonArray left = QJsonDocument::fromJson(reply.body).array();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0)["id"].toString(), "m2");
    reply = request("POST", "/message", R"(["m2"])");
    EXPECT_EQ(QJsonDocument::fromJson(reply.body).array(), QJsonArray());
}

// Other plug-ins on the bus: the exchanges are answered under their
// correlation id, after the changes they caused were announced.
TEST_F(ContextRoutesTest, ExchangesAreAnsweredAfterTheirChanges)
{
    EXPECT_EQ(request("PUT", "/context/a", R"({"patient": "A"})").status, 201);
    EXPECT_EQ(request("PUT", "/context/b", R"({"patient": "B"})").status, 201);

    // The device plug-in's card reaches every context.
    publish(R"({"source": "Vumo", "exchange": "vumo-context-rpc-update",
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": {"n": 1}},
                "body": {"_id": "*", "currentCardContent": {"card": "80756"}}})");
    QJsonArray seen = waitForChunk(replyTo(QJsonObject{{"n", 1}}));
    ASSERT_FALSE(seen.isEmpty()) << log().toStdString();
    const int replyAt = indexOf(seen, replyTo(QJsonObject{{"n", 1}}));
    EXPECT_EQ(seen.at(replyAt)["body"].toObject(), json(R"({"currentCardContent": {"card": "80756"}})"));
    for (const QString id : {"a", "b"}) {
        const int changedAt = indexOf(seen, [id](const QJsonObject &chunk) {
            const QJsonObject data = chunk.value("data").toObject();
            return data.value("event") == "context-changed" && data.value("id") == id
                   && data.value("data").toObject().contains("currentCardContent");
        });
        EXPECT_NE(changedAt, -1) << id.toStdString();
        EXPECT_LT(changedAt, replyAt) << id.toStdString();
        EXPECT_EQ(json(request("GET", "/context/" + id).body).value("currentCardContent")["card"].toString(), "80756");
    }

    // Created under a new id, whatever id the request carried.
    publish(R"({"exchange": "vumo-context-rpc-create", "body": {"_id": "old", "patient": "P"},
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": 2}})");
    seen = waitForChunk(replyTo(2));
    ASSERT_FALSE(seen.isEmpty());
    const QJsonObject created = seen.at(indexOf(seen, replyTo(2)))["body"].toObject();
    const QString newId = created.value("_id").toString();
    EXPECT_EQ(newId.size(), 16);
    EXPECT_EQ(json(request("GET", "/context/" + newId).body).value("patient").toString(), "P");

    // A file published as Base64 comes back with its content.
    publish(R"({"exchange": "vumo-context-add-file",
                "body": {"context": "a", "filename": "note.txt", "content": "aGVsbG8gd29ybGQ=",
                         "type": {"system": "urn:doc", "code": "note"}}})");
    publish(R"({"exchange": "vumo-context-rpc-get-files", "body": {"context": "a"},
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": 3}})");
    seen = waitForChunk(replyTo(3));
    ASSERT_FALSE(seen.isEmpty());
    const QJsonArray files = seen.at(indexOf(seen, replyTo(3)))["body"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0)["content"]["attachment"]["data"].toString(), "aGVsbG8gd29ybGQ=");
    EXPECT_EQ(files.at(0)["content"]["attachment"]["url"].toString(), "/context/a/file/note.txt");
    EXPECT_EQ(request("GET", "/context/a/file/note.txt").body, "hello world");

    // A request that cannot be carried out is still answered.
    publish(R"({"exchange": "vumo-context-rpc-set", "body": {"patient": "X"},
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": "four"}})");
    EXPECT_FALSE(waitForChunk(replyTo("four")).isEmpty());

    // Deleted, and the deletion announced before the answer.
    publish(R"({"exchange": "vumo-context-rpc-delete", "body": {"context": "b"},
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": 5}})");
    seen = waitForChunk(replyTo(5));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.at(indexOf(seen, replyTo(5)))["body"].toObject(), json(R"({"context": "b"})"));
    EXPECT_LT(indexOf(seen, [](const QJsonObject &chunk) {
                  return chunk.value("exchange") == "context-removed" && chunk["data"]["contextId"] == "b";
              }),
              indexOf(seen, replyTo(5)));
    EXPECT_EQ(request("GET", "/context/b").status, 404);
}

// A client that comes after the card: its new context holds the card from
// the start, and the create answer shows it; after the removal, none.
TEST_F(ContextRoutesTest, ContextsCreatedWhileACardIsInTheReaderHoldIt)
{
    const QByteArray card = R"([{"resourceType": "Patient", "id": "vumocard_1"}])";
    publish(R"({"source": "j4-plugin-vumo", "exchange": "vumo-context-rpc-update",
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": 1},
                "body": {"_id": "*", "currentCardContent": )" + card + "}}");
    ASSERT_FALSE(waitForChunk(replyTo(1)).isEmpty()) << log().toStdString();
    const HttpReply created = request("POST", "/context", R"({"patient": null, "input": ""})");
    ASSERT_EQ(created.status, 200);
    const QJsonArray expected = QJsonDocument::fromJson(card).array();
    EXPECT_EQ(json(created.body).value("currentCardContent").toArray(), expected) << created.body.toStdString();
    const QString id = json(created.body).value("_id").toString();
    EXPECT_EQ(json(request("GET", "/context/" + id).body).value("currentCardContent").toArray(), expected);

    publish(R"({"source": "j4-plugin-vumo", "exchange": "vumo-context-rpc-update",
                "properties": {"reply-to": "amq.temp.replies", "correlation-id": 2},
                "body": {"_id": "*", "currentCardContent": []}})");
    ASSERT_FALSE(waitForChunk(replyTo(2)).isEmpty());
    EXPECT_EQ(json(request("GET", "/context/" + id).body).value("currentCardContent").toArray(), QJsonArray());
    EXPECT_FALSE(json(request("POST", "/context", "{}").body).contains("currentCardContent"));
}

TEST_F(ContextRoutesTest, MatchingItemsAndNewContexts)
{
    EXPECT_EQ(request("PUT", "/context/p", R"({"patient": {"id": "P"}})").status, 201);
    EXPECT_EQ(request("PUT", "/context/q", R"({"patient": {"id": "Q"}})").status, 201);
    publish(R"({"exchange": "vumo-context-add-matching-items",
                "body": {"filter": {"patient": {"id": "P"}},
                         "matchingItems": {"entry": [{"resource": {"id": "1", "v": "old"}}, {"resource": {"id": "2"}}]}}})");
    publish(R"({"exchange": "vumo-context-add-matching-items",
                "body": {"filter": {"patient": {"id": "P"}},
                         "matchingItems": {"entry": [{"resource": {"id": "1", "v": "new"}}, {"resource": {"id": "3"}}]}}})");
    // A new context closes the sequence: once it is there, the items are too.
    publish(R"({"source": "other", "version": "1",
                "data": {"event": "new-context", "data": {"_id": "theirs", "patient": {"id": "N"}}}})");
    const auto createdNew = [](const QJsonObject &chunk) { return chunk.value("exchange") == "context-created"; };
    QJsonArray seen;
    QElapsedTimer timer;
    timer.start();
    QString newId;
    while (newId.isEmpty() && timer.elapsed() < 20000) {
        seen = chunks();
        for (const QJsonValue &chunk : seen) {
            const QJsonObject data = chunk["data"].toObject();
            if (data.value("event") == "context-changed" && data["context"]["patient"]["id"] == "N")
                newId = data.value("id").toString();
        }
        if (newId.isEmpty())
            QThread::msleep(50);
    }
    ASSERT_FALSE(newId.isEmpty()) << log().toStdString();
    EXPECT_NE(indexOf(seen, createdNew), -1);
    const QJsonObject stored = json(request("GET", "/context/" + newId).body);
    EXPECT_EQ(stored.value("_id").toString(), newId);
    EXPECT_EQ(request("GET", "/context/theirs").status, 404);

    // Incoming first, the older ones behind them, no id twice.
    EXPECT_EQ(json(request("GET", "/context/p").body).value("matchingItems").toArray(),
              QJsonDocument::fromJson(R"([{"id": "1", "v": "new"}, {"id": "3"}, {"id": "2"}])").array());
    EXPECT_EQ(json(request("GET", "/context/q").body).value("matchingItems").toArray(), QJsonArray());
    // Only signalled: matching items are no announced change.
    EXPECT_EQ(indexOf(seen, [](const QJsonObject &chunk) {
                  return chunk["data"]["data"].toObject().contains("matchingItems")
                         && chunk["data"]["id"].toString() == "p";
              }),
              -1);
}
