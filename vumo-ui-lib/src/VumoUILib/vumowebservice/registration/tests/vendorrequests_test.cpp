// The requests to the vendor's web service against the fake vendor: each
// request's answer rules as a table, what goes on the wire, the address,
// TLS, an unreachable or silent vendor, and the log.
#include "vendorpeertest.h"

#include <VumoUILib/vumowebservice/createcertificate.h>
#include <VumoUILib/vumowebservice/getcertificate.h>
#include <VumoUILib/vumowebservice/getconfiguration.h>
#include <VumoUILib/vumowebservice/getregistrationcodes.h>
#include <VumoUILib/vumowebservice/registerdevice.h>
#include <VumoUILib/vumowebservice/vendorcall.h>
#include <VumoUILib/hin/getadswissaccesstoken.h>
#include <VumoUILib/hin/getadswisspractitioner.h>
#include <VumoUILib/hin/hinsettings.h>
#include <VumoUILib/webservice/localservice.h>
#include <VumoUILib/webservice/request/publishcredentials.h>

#include <testsupport/reservedport.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

using fakepeers::Answer;
using outsidetest::answer;
using namespace vendortest;
namespace paths = fakepeers::vendorpaths;

namespace {

const QString Service = QStringLiteral("S");
const QString Gln = QStringLiteral("7601000000001");
const QString DeviceName = QStringLiteral("Reception - Debian");
const QString System = QStringLiteral("Debian GNU/Linux 12");

const QByteArray Json = "application/json; charset=utf-8";
// Written in other letter case, this type is not recognised as JSON: four kinds report it as an
// unexpected format and the lookup gives no outcome.
const QByteArray OtherCase = "Application/JSON";
const QByteArray Html = "text/html";

// One kind of request: where it goes and how it is started with its
// outcomes written as lines ("done ...", "error ...", "found ...",
// "notFound"). The values of its path come as arguments.
struct Kind
{
    const char *name;
    QString method;
    // Gives the path with its values unescaped. It is both the key under which the peer's answer
    // is set and the value compared with Request::path; the escaped form is seen only in
    // Request::target.
    std::function<QString(const QString &service, const QString &gln)> path;
    std::function<QObject *(const QString &service, const QString &gln, QStringList *lines)> create;
};

// The request is its own context object, so the connection ends with it. The signal may come more
// than once: RegisterDevice reports an error number and then a text, which gives two lines.
template<typename Request>
QObject *withErrors(Request *request, QStringList *lines)
{
    QObject::connect(request, &Request::error, request, [lines](const QString &message) { *lines << "error " + message; });
    return request;
}

// All parts are filled in by one arg() call, so a percent sign in a certificate text is not taken
// for a placeholder. Three empty texts and two invalid dates give "done || invalid / invalid".
QString issuedLine(const char *signal, const QString &root, const QString &ca, const QString &certificate,
                   const QDateTime &from, const QDateTime &until)
{
    return QStringLiteral("%1 %2|%3|%4 %5 / %6")
        .arg(QLatin1String(signal), root, ca, certificate, describe(from), describe(until));
}

const Kind Register{
    "RegisterDevice", "PUT", [](const QString &s, const QString &g) { return paths::registerDevice(s, g); },
    [](const QString &s, const QString &g, QStringList *lines) {
        auto *request = new RegisterDevice(nullptr, s, g, registrationCode(), deviceKey(), DeviceName, System);
        QObject::connect(request, &RegisterDevice::done, request,
                         [lines](const QJsonObject &object) { *lines << "done " + compact(object); });
        return withErrors(request, lines);
    }};

const Kind Codes{
    "GetRegistrationCodes", "GET", [](const QString &, const QString &g) { return paths::registrationCodes(g); },
    [](const QString &, const QString &g, QStringList *lines) {
        auto *request = new GetRegistrationCodes(g, nullptr);
        QObject::connect(request, &GetRegistrationCodes::done, request,
                         [lines](const QJsonObject &object) { *lines << "done " + compact(object); });
        return withErrors(request, lines);
    }};

const Kind Configuration{
    "GetConfiguration", "GET", [](const QString &, const QString &g) { return paths::configuration(g, deviceKey()); },
    [](const QString &, const QString &g, QStringList *lines) {
        auto *request = new GetConfiguration(nullptr, g, deviceKey());
        QObject::connect(request, &GetConfiguration::done, request,
                         [lines](const QJsonObject &object) { *lines << "done " + compact(object); });
        return withErrors(request, lines);
    }};

const Kind Sign{
    "CreateCertificate", "POST", [](const QString &s, const QString &g) { return paths::sign(s, g, deviceKey()); },
    [](const QString &s, const QString &g, QStringList *lines) {
        auto *request = new CreateCertificate(nullptr, s, g, deviceKey(), QStringLiteral("CSR"));
        QObject::connect(request, &CreateCertificate::done, request,
                         [lines](const QString &root, const QString &ca, const QString &certificate,
                                 const QDateTime &from, const QDateTime &until) {
                             *lines << issuedLine("done", root, ca, certificate, from, until);
                         });
        return withErrors(request, lines);
    }};

// No error signal is connected here: failures arrive as notFound, and an answer that is neither a
// failure nor a certificate leaves the list empty.
const Kind Lookup{
    "GetCertificate", "GET", [](const QString &, const QString &g) { return paths::certificate(g, deviceKey()); },
    [](const QString &, const QString &g, QStringList *lines) {
        auto *request = new GetCertificate(nullptr, g, deviceKey());
        QObject::connect(request, &GetCertificate::notFound, request, [lines] { *lines << "notFound"; });
        QObject::connect(request, &GetCertificate::found, request,
                         [lines](const QString &root, const QString &ca, const QString &certificate,
                                 const QDateTime &from, const QDateTime &until) {
                             *lines << issuedLine("found", root, ca, certificate, from, until);
                         });
        return request;
    }};

// Tests that loop over this list also count on its five entries, one request or one warning for
// each. A new kind changes those numbers, and run() needs a send() line for its type.
const Kind *const AllKinds[] = {&Register, &Codes, &Configuration, &Sign, &Lookup};

// Sends the request and turns the event loop until it is gone.
template<typename Request>
void send(QObject *object, int timeoutMs)
{
    // Does nothing when the object is of another type, so a caller can try the request types one
    // after another and only the matching one sends. A timeout of 0 leaves the request's own
    // setting alone. The waiting is left to the caller.
    if (auto *request = qobject_cast<Request *>(object)) {
        if (timeoutMs > 0)
            request->setTransferTimeout(timeoutMs);
        request->send();
    }
}

// One answer of the peer and the outcome lines it must lead to, in the order the signals arrive.
// An empty list means that the request ends without a connected signal.
struct Row
{
    int status;
    QByteArray contentType;
    QByteArray body;
    QStringList lines;
};

class VendorRequestTest : public VendorPeerTest
{
protected:
    void SetUp() override
    {
        VendorPeerTest::SetUp();
        startVendor();
    }

    // The outcome lines of one request, once it is gone.
    QStringList run(const Kind &kind, const QString &service = Service, const QString &gln = Gln, int timeoutMs = 0)
    {
        // The slots write to this local list through a pointer, so run() waits for the end of the
        // request before it returns.
        QStringList lines;
        QObject *object = kind.create(service, gln, &lines);
        // The request has no parent and is expected to delete itself once it has ended. The
        // guarded pointer turns null then, which lets the wait notice it.
        const QPointer<QObject> alive(object);
        send<RegisterDevice>(object, timeoutMs);
        send<GetRegistrationCodes>(object, timeoutMs);
        send<GetConfiguration>(object, timeoutMs);
        send<CreateCertificate>(object, timeoutMs);
        send<GetCertificate>(object, timeoutMs);
        EXPECT_TRUE(outsidetest::waitForEnd(alive)) << kind.name << " is still there";
        // The network layer's text contains the URL, and with it the peer's port, which can differ
        // between runs; REPLY keeps the expected lines fixed.
        for (QString &line : lines)
            line = normalized(line);
        return lines;
    }

    void expectTable(const Kind &kind, const QList<Row> &rows)
    {
        // The lines are compared as a whole list, so an extra, missing or reordered signal fails
        // the row.
        for (const Row &row : rows) {
            peer->setAnswer(kind.method, kind.path(Service, Gln), answer(row.status, row.contentType, row.body));
            EXPECT_EQ(row.lines, run(kind)) << kind.name << " " << row.status << " " << row.contentType.constData()
                                            << " " << row.body.constData();
        }
    }
};

TEST_F(VendorRequestTest, RegisterDeviceAnswers)
{
    // 200 and 201 both succeed, and a JSON body that is empty, broken or no object is passed on as
    // {}. A failed transfer gives two errors: first the number of QNetworkReply::NetworkError,
    // such as 203 for a 404 or 401 for a 500, then a text. That text is the body's "error" if it
    // is a non-empty string, otherwise the network layer's own; a 403 has a fixed text instead. A
    // wrong status or type gives one error without a number.
    expectTable(Register, {
        {200, Json, R"({"device":1})", {R"(done {"device":1})"}},
        {201, Json, R"({"device":1})", {R"(done {"device":1})"}},
        {200, Json, "", {"done {}"}},
        {200, Json, "{", {"done {}"}},
        {200, Json, "[1]", {"done {}"}},
        {200, OtherCase, "{}", {"error Unexpected response format Application/JSON."}},
        {200, "", "{}", {"error Unexpected response format ."}},
        {204, Json, "", {"error Unexpected response 204."}},
        {302, Json, "{}", {"error Unexpected response 302."}},
        {403, Json, R"({"error":"x"})", {"error Error number: 201", "error Access to server forbidden"}},
        {404, Json, R"({"error":"x"})", {"error Error number: 203", "error x"}},
        {500, Json, R"({"error":"x"})", {"error Error number: 401", "error x"}},
        {500, Json, R"({"error":5})", {"error Error number: 401", "error REPLY"}},
        {500, Json, R"({"error":""})", {"error Error number: 401", "error REPLY"}},
        {500, Html, "<p>x</p>", {"error Error number: 401", "error REPLY"}},
    });
}

TEST_F(VendorRequestTest, GetRegistrationCodesAnswers)
{
    // Unlike registration, a 201 is refused here and a failure gives a single line without a
    // number. A 403 is handled like other failures, so the server's "error" text comes through; in
    // {"error":5} the value is no string and the network layer's text is used.
    expectTable(Codes, {
        {200, Json, R"({"codes":[]})", {R"(done {"codes":[]})"}},
        {200, Json, "[1]", {"done {}"}},
        {200, Json, "{", {"done {}"}},
        {201, Json, R"({"codes":[]})", {"error Unexpected response 201."}},
        {204, "", "", {"error Unexpected response 204."}},
        {302, Json, "{}", {"error Unexpected response 302."}},
        {200, OtherCase, "{}", {"error Unexpected response format Application/JSON."}},
        {200, "", "{}", {"error Unexpected response format ."}},
        {403, Json, R"({"error":"x"})", {"error x"}},
        {404, Json, "{}", {"error REPLY"}},
        {500, Json, R"({"error":5})", {"error REPLY"}},
        {500, Html, "<p>x</p>", {"error REPLY"}},
    });
}

TEST_F(VendorRequestTest, GetConfigurationAnswers)
{
    // A 404 with a JSON body counts as an answer, not as a failure: {"error":"x"} is handed on
    // through done, and the caller has to look into the object to tell it from a configuration.
    // The type check still applies, so a 404 with an HTML page ends in a format error.
    expectTable(Configuration, {
        {200, Json, R"({"client":{"commonName":"A"}})", {R"(done {"client":{"commonName":"A"}})"}},
        {404, Json, "{}", {"done {}"}},
        {404, Json, R"({"error":"x"})", {R"(done {"error":"x"})"}},
        {404, "text/html; charset=utf-8", "<p>x</p>", {"error Unexpected response format text/html; charset=utf-8."}},
        {200, Json, "", {"done {}"}},
        {200, Json, "{", {"done {}"}},
        {200, Json, "[1]", {"done {}"}},
        {200, OtherCase, "{}", {"error Unexpected response format Application/JSON."}},
        {200, "", "{}", {"error Unexpected response format ."}},
        {201, Json, "{}", {"error Unexpected response 201."}},
        {204, "", "", {"error Unexpected response 204."}},
        {302, Json, "{}", {"error Unexpected response 302."}},
        {403, Json, R"({"error":"x"})", {"error x"}},
        {500, Json, R"({"error":"x"})", {"error x"}},
        {500, Json, R"({"error":""})", {"error REPLY"}},
        {500, Json, R"({"error":5})", {"error REPLY"}},
        {500, Html, "<p>x</p>", {"error REPLY"}},
    });
}

TEST_F(VendorRequestTest, CreateCertificateAnswers)
{
    const QByteArray issued = R"({"rootCertificationAuthorityCertificate":"R","certificationAuthorityCertificate":"C",)"
                              R"("clientCertificate":"X","certificateValidFrom":"2024-03-01T12:00:00Z",)"
                              R"("certificateValidUntil":"2026-03-01T12:00:00Z"})";
    // Stands only before the texts of failed transfers, such as 400 or 500. An unexpected status
    // or format is reported without it.
    const QString prefix = QStringLiteral("error Error during certificate creation. ");
    // The five fields are not checked: a 200 answer of type JSON with none of them still ends in
    // done, with empty texts and invalid dates. Callers must be ready for that.
    expectTable(Sign, {
        {200, Json, issued, {"done R|C|X 2024-03-01T12:00:00 UTC / 2026-03-01T12:00:00 UTC"}},
        {200, Json, "{}", {"done || invalid / invalid"}},
        {200, Json, "", {"done || invalid / invalid"}},
        {200, Json, "[1]", {"done || invalid / invalid"}},
        {200, OtherCase, issued, {"error Unexpected response format Application/JSON."}},
        {200, "", issued, {"error Unexpected response format ."}},
        {201, Json, issued, {"error Unexpected response 201."}},
        {204, "", "", {"error Unexpected response 204."}},
        {302, Json, "{}", {"error Unexpected response 302."}},
        {400, Json, R"({"error":"x"})", {prefix + "x"}},
        {403, Json, R"({"error":"x"})", {prefix + "x"}},
        {500, Json, R"({"error":""})", {prefix + "REPLY"}},
        {500, Json, R"({"error":5})", {prefix + "REPLY"}},
        {500, Html, "<p>x</p>", {prefix + "REPLY"}},
    });
}

TEST_F(VendorRequestTest, GetCertificateAnswers)
{
    // 403 and 500 end in notFound just as 404 does, so a caller cannot tell a missing certificate
    // from a server error. As with signing, an object without the fields is still reported as
    // found.
    expectTable(Lookup, {
        {200, Json, "{}", {"found || invalid / invalid"}},
        {200, Json, "{", {"found || invalid / invalid"}},
        {404, Json, R"({"error":"x"})", {"notFound"}},
        {404, Html, "<p>x</p>", {"notFound"}},
        {403, Json, "{}", {"notFound"}},
        {500, Json, R"({"error":"x"})", {"notFound"}},
    });
    // Answers without failure that are no certificate: only a warning.
    expectTable(Lookup, {
        {200, Html, "{}", {}},
        {200, "", "{}", {}},
        {200, OtherCase, "{}", {}},
        {201, Json, "{}", {}},
        {204, "", "", {}},
        {302, Json, "{}", {}},
    });
    // One warning for each of the six rows just above; the first table adds none. A wrong status
    // is logged with the same text as a wrong content type.
    EXPECT_EQ(6, log->count("Unexpected response format.", "ch.orlaxe.vumo.vumoui.identity-manager.getcertificate"));
}

TEST_F(VendorRequestTest, IssuedCertificateDates)
{
    struct DateRow
    {
        QString text;
        QString expected;
    };
    // A text without a zone is read as local time, and a date alone as its midnight. The fraction
    // .250 is missing in the expected text because describe() writes whole seconds. An offset is
    // kept, not converted to UTC: +01:00 shows as +3600 with the hour still 12.
    const QList<DateRow> rows{
        {"2030-01-31T12:00:00Z", "2030-01-31T12:00:00 UTC"},
        {"2030-01-31T12:00:00.250Z", "2030-01-31T12:00:00 UTC"},
        {"2030-01-31T12:00:00", "2030-01-31T12:00:00 local"},
        {"2030-01-31", "2030-01-31T00:00:00 local"},
        {"2030-01-31T12:00:00+01:00", "2030-01-31T12:00:00 +3600"},
        {"", "invalid"},
        {"31.01.2030", "invalid"},
    };
    for (const Kind *kind : {&Sign, &Lookup}) {
        for (const DateRow &row : rows) {
            const QJsonObject body{{"certificateValidFrom", "2020-01-01T00:00:00Z"}, {"certificateValidUntil", row.text}};
            peer->setAnswer(kind->method, kind->path(Service, Gln), Answer::json(QJsonDocument(body).toJson()));
            const QStringList lines = run(*kind);
            ASSERT_EQ(1, lines.size()) << kind->name;
            // Only the part after the slash is compared, because the two kinds begin their lines
            // with different words, done and found.
            EXPECT_TRUE(lines.first().endsWith(" / " + row.expected))
                << kind->name << " " << row.text.toStdString() << ": " << lines.first().toStdString();
        }
    }
}

TEST_F(VendorRequestTest, RegisterDeviceSendsItsBodyAndSecret)
{
    peer->setAnswer("PUT", paths::registerDevice(Service, Gln), Answer::json("{}", 201));
    // An empty device name is sent all the same.
    auto *request = new RegisterDevice(nullptr, Service, Gln, registrationCode(), deviceKey(), QString(), System);
    const QPointer<QObject> alive(request);
    request->send();
    ASSERT_TRUE(outsidetest::waitForEnd(alive));

    const QList<fakepeers::Request> requests = peer->requests("PUT", paths::registerDevice(Service, Gln));
    ASSERT_EQ(1, requests.size());
    // The body is compared byte for byte: QJsonDocument's indented form, with four spaces, sorted
    // keys and a closing line break. The registration code is not part of it but travels in a
    // header of its own.
    EXPECT_EQ("{\n"
              "    \"deviceKey\": \"" + deviceKey().toUtf8() + "\",\n"
              "    \"deviceName\": \"\",\n"
              "    \"operatingSystem\": \"Debian GNU/Linux 12\"\n"
              "}\n",
              requests.first().body);
    EXPECT_EQ(registrationCode(), requests.first().headers.value("x-vumo-secret"));
    EXPECT_EQ("application/json", requests.first().headers.value("content-type"));
}

TEST_F(VendorRequestTest, CreateCertificateSendsTheRequestText)
{
    // The line breaks of this text reach the vendor as a backslash and an n inside the JSON
    // string, which is why the expected body has doubled backslashes in the source.
    const QString pem = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\nMIIB\n-----END CERTIFICATE REQUEST-----\n");
    peer->setAnswer("POST", paths::sign(Service, Gln, deviceKey()), Answer::json("{}"));
    auto *request = new CreateCertificate(nullptr, Service, Gln, deviceKey(), pem);
    const QPointer<QObject> alive(request);
    request->send();
    ASSERT_TRUE(outsidetest::waitForEnd(alive));

    const QList<fakepeers::Request> requests = peer->requests("POST", paths::sign(Service, Gln, deviceKey()));
    ASSERT_EQ(1, requests.size());
    EXPECT_EQ("{\n    \"certificateSignatureRequest\": \"-----BEGIN CERTIFICATE REQUEST-----\\nMIIB\\n"
              "-----END CERTIFICATE REQUEST-----\\n\"\n}\n",
              requests.first().body);
    EXPECT_EQ("application/json", requests.first().headers.value("content-type"));
}

// Service, GLN and device key are one path segment each, whatever they hold.
TEST_F(VendorRequestTest, PathValuesAreOneSegmentEach)
{
    // Both values hold characters that would end a path segment or the path itself if sent as they
    // are: # starts the fragment, ? the query, and / a new segment.
    const QString service = QStringLiteral("a b#c");
    const QString gln = QStringLiteral("12/3?x");
    for (const Kind *kind : AllKinds) {
        peer->clear();
        run(*kind, service, gln);
        const QList<fakepeers::Request> requests = peer->requests();
        ASSERT_EQ(1, requests.size()) << kind->name;
        EXPECT_EQ(kind->method, requests.first().method) << kind->name;
        // The unescaped path alone would not show whether the slash was escaped; the target below
        // does. 12/3?x has to appear as 12%2F3%3Fx between two slashes, so it fills exactly one
        // segment.
        EXPECT_EQ(kind->path(service, gln), requests.first().path) << kind->name;
        EXPECT_TRUE(requests.first().query.isEmpty()) << kind->name;
        EXPECT_TRUE(requests.first().target.contains("/12%2F3%3Fx/")) << requests.first().target.toStdString();
        // Only the paths of Register and Sign are built from the service; the other kinds skip
        // this check.
        if (kind->path(service, gln).contains(service)) {
            EXPECT_TRUE(requests.first().target.contains("/a%20b%23c/")) << requests.first().target.toStdString();
        }
    }
}

TEST_F(VendorRequestTest, BaseIsJoinedAsWritten)
{
    // The requests add "/api/..." to the base unchanged, so a base with a closing slash leads to
    // two slashes in a row in the target.
    setBaseUrl(peer->baseUrl() + paths::base() + "/");
    for (const Kind *kind : AllKinds) {
        peer->clear();
        run(*kind);
        ASSERT_EQ(1, peer->requests().size()) << kind->name;
        EXPECT_TRUE(peer->requests().first().target.startsWith(paths::base() + "//api/")) << kind->name;
    }
}

// Without the setting the local plain-HTTP default applies: the requests
// carry the device key or the registration code, so it is refused and a peer
// of our own on the default's port hears nothing. The lookup reads the
// application's system-scope store instead.
TEST_F(VendorRequestTest, WithoutTheSettingTheDefaultBaseIsRefused)
{
    const QUrl base(vendor::defaultBaseUrl());
    EXPECT_EQ("http", base.scheme());
    EXPECT_EQ("localhost", base.host());
    EXPECT_EQ(paths::base(), base.path());
    fakepeers::FakePeer local;
    QString why;
    // Only a peer on the default's own port can show that nothing is sent there. If the port is
    // taken, the test is skipped, since the silence could not be observed.
    if (!local.start(quint16(base.port()), &why))
        GTEST_SKIP() << "the default's port is taken: " << why.toStdString();

    // SetUp() wrote the address to both stores, so both have to be cleared before the default
    // applies.
    QSettings().remove(vendor::baseUrlKey());
    setSystemBaseUrl(QString());
    for (const Kind *kind : AllKinds) {
        const QStringList lines = run(*kind);
        ASSERT_EQ(1, lines.size()) << kind->name;
        // The lookup reports a refused base as notFound; the other four name the setting in their
        // error.
        EXPECT_TRUE(lines.first() == "notFound" || lines.first().contains("vumowebservice/url")) << kind->name;
    }
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_EQ(5, log->count("the setting \"vumowebservice/url\" must name an https address"));

    // A base in the user settings alone does not reach the lookup; one in the
    // system-scope store does.
    QSettings().setValue(vendor::baseUrlKey(), peer->baseUrl() + paths::base());
    peer->clear();
    run(Lookup);
    EXPECT_TRUE(peer->requests().isEmpty());
    setSystemBaseUrl(peer->baseUrl() + paths::base());
    // The same call as before now reaches the peer; only the system-scope store has changed in
    // between.
    run(Lookup);
    EXPECT_TRUE(local.requests().isEmpty());
    ASSERT_EQ(1, peer->requests().size());
    EXPECT_EQ(paths::certificate(Gln, deviceKey()), peer->requests().first().path);
}

TEST_F(VendorRequestTest, UnreachableOrSilentVendor)
{
    struct Case
    {
        const Kind *kind;
        QStringList refused;
        QStringList silent;
    };
    const QString prefix = QStringLiteral("error Error during certificate creation. ");
    // The numbers are again those of QNetworkReply::NetworkError: 1 is ConnectionRefusedError, and
    // 5 is OperationCanceledError, because a transfer timeout aborts the reply. The lookup gives
    // notFound in both cases.
    const QList<Case> cases{
        {&Register, {"error Error number: 1", "error Connection refused"},
         {"error Error number: 5", "error Request timed out."}},
        {&Codes, {"error Connection refused"}, {"error Request timed out."}},
        {&Configuration, {"error Connection refused"}, {"error Request timed out."}},
        {&Sign, {prefix + "Connection refused"}, {prefix + "Request timed out."}},
        {&Lookup, {"notFound"}, {"notFound"}},
    };
    const testsupport::ReservedPort closed;
    // The address must be HTTPS: a plain one would be turned down by the check of the setting
    // before a connection is tried, and the lines would name the setting instead.
    const QString refusing = QStringLiteral("https://127.0.0.1:%1").arg(closed.port());

    setBaseUrl(refusing);
    for (const Case &c : cases)
        EXPECT_EQ(c.refused, run(*c.kind)) << c.kind->name;

    setBaseUrl(peer->baseUrl() + paths::base());
    for (const Case &c : cases) {
        peer->setAnswer(c.kind->method, c.kind->path(Service, Gln), Answer::silent());
        EXPECT_EQ(c.silent, run(*c.kind, Service, Gln, 300)) << c.kind->name;
    }
}

// A vendor over TLS is verified: a trusted chain is spoken to, an untrusted
// one never hears the request.
TEST_F(VendorRequestTest, VendorOverTls)
{
    for (const Tls tls : {Trusted, Untrusted}) {
        // Replaces the peer that SetUp() started. The new one has an address of its own, so the
        // base has to be set again.
        peer = startPeer(QStringLiteral("vumowebservice"), tls);
        setBaseUrl(peer->baseUrl() + paths::base());
        for (const Kind *kind : AllKinds) {
            peer->setAnswer(kind->method, kind->path(Service, Gln), Answer::json("{}"));
            const QStringList lines = run(*kind);
            ASSERT_FALSE(lines.isEmpty()) << kind->name;
            // The last line decides, because a failed registration writes two.
            const bool succeeded = lines.last().startsWith("done") || lines.last().startsWith("found");
            EXPECT_EQ(tls == Trusted, succeeded) << kind->name << ": " << lines.join(" | ").toStdString();
        }
        // With a trusted chain each of the five kinds arrives once. With an untrusted one the TLS
        // handshake fails before any HTTP is sent, so no request, and no secret in it, reaches the
        // peer.
        EXPECT_EQ(tls == Trusted ? 5 : 0, peer->requests().size());
    }
}

} // namespace

// Every call that carries a secret (the ADSwiss code and client secret, the
// bearer token, registration codes, device keys, published keys and pass
// phrases) refuses a base that is not HTTPS: a warning names the setting,
// the call ends in its error, and a listener on that address hears nothing.
TEST_F(VendorRequestTest, SecretBearingCallsRefusePlainHttpAndSendNothing)
{
    // A bare TCP listener counts connections, not requests, which is the stricter check: even a
    // connection on which nothing is sent would be noticed.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    const QString plain = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    QNetworkAccessManager manager;

    struct Case
    {
        const char *name;
        QString setting;
        std::function<QObject *(QStringList *lines)> start;
    };
    // The inner lambda keeps a reference to the kind, which stays valid because the kinds passed
    // in live at namespace scope. These requests read their base from the settings, while the
    // three others are given the plain address as an argument.
    const auto vendorCase = [&](const Kind &kind) {
        return Case{kind.name, vendor::baseUrlKey(), [&kind](QStringList *lines) {
                        QObject *object = kind.create(Service, Gln, lines);
                        send<RegisterDevice>(object, 0);
                        send<GetRegistrationCodes>(object, 0);
                        send<GetConfiguration>(object, 0);
                        send<CreateCertificate>(object, 0);
                        send<GetCertificate>(object, 0);
                        return object;
                    }};
    };
    const std::vector<Case> cases{
        {"GetADSwissAccessToken", hin::oauth2UrlKey(),
         [&](QStringList *lines) {
             auto *request = new GetADSwissAccessToken(plain, QStringLiteral("code"), &manager, nullptr);
             withErrors(request, lines);
             request->send();
             return request;
         }},
        {"GetAdSwissPractitioner", hin::adswissUrlKey(),
         [&](QStringList *lines) {
             auto *request = new GetAdSwissPractitioner(QStringLiteral("key"), "token", &manager, plain, nullptr);
             withErrors(request, lines);
             request->send();
             return request;
         }},
        vendorCase(Register), vendorCase(Codes), vendorCase(Configuration), vendorCase(Sign), vendorCase(Lookup),
        {"PublishCredentials", webservice::localServiceProtocolKey(),
         [&](QStringList *lines) {
             auto *request = new webservice::request::PublishCredentials(plain, QStringLiteral("ctx"), {}, &manager,
                                                                         nullptr);
             withErrors(request, lines);
             request->send();
             return request;
         }},
    };
    setBaseUrl(plain + paths::base());
    setSystemBaseUrl(plain + paths::base());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        const QPointer<QObject> alive(c.start(&lines));
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        // The refusal is a single line even for RegisterDevice, which gives two for a failed
        // transfer: the address is checked before there is a transfer to fail.
        ASSERT_EQ(1, lines.size());
        EXPECT_TRUE(lines.first() == "notFound" || lines.first().contains(c.setting)) << lines.first().toStdString();
        EXPECT_EQ(1, log->count("the setting \"" + c.setting + "\" must name an https address"));
        // Cleared so that each count covers only its own case; the five vendor kinds share one
        // setting and would otherwise add up.
        log->clear();
    }
    // Lets the listener report a connection that is still waiting in the event loop; without this
    // the counter could be read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, connections);

    // The explicit unsafe setting of tests lets credentials go over plain HTTP.
    QSettings().setValue(webservice::localServiceUnsafeHttpKey(), true);
    // No outcome is recorded, since only the connection matters. The listener aborts it, so the
    // call cannot succeed, and the transfer timeout keeps it from lasting.
    auto *request = new webservice::request::PublishCredentials(plain, QStringLiteral("ctx"), {}, &manager, nullptr);
    request->setTransferTimeout(2000);
    const QPointer<QObject> alive(request);
    request->send();
    EXPECT_TRUE(outsidetest::waitUntil([&] { return connections > 0; }));
    // The request uses the local network manager, so it has to be gone before the test returns.
    EXPECT_TRUE(outsidetest::waitForEnd(alive));
}
