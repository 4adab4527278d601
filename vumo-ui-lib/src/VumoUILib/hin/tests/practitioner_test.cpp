// The practitioner lookup at a fake ADSwiss API over TLS.
#include "outsidepeertest.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/hin/getadswisspractitioner.h>
#include <VumoUILib/hin/hinsettings.h>

#include <fhir/stu3/serialization/practitionertojson.h>

#include <testsupport/logcapture.h>

#include <QJsonDocument>
#include <QSettings>

using fakepeers::Answer;
using outsidetest::answer;
using outsidetest::withReplyText;

namespace {

const QByteArray fhirJson = "application/fhir+json;charset=UTF-8";

// Puts the text into the bundle's entry array as it is: several entries have to bring their own
// commas, and an empty text gives an empty array.
QByteArray bundle(const QByteArray &entries)
{
    return R"({"resourceType": "Bundle", "type": "searchset", "entry": [)" + entries + "]}";
}

class PractitionerTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        peer = startPeer("adswiss", Trusted);
    }

    // Looks up one key and returns the signals as lines. The practitioner is turned back into JSON
    // by the serializer, so a `done` line shows what was read and not what the peer sent: members
    // that were not taken over are missing, and values the object has by itself appear.
    QStringList lookUp(const QString &key, const QString &base)
    {
        QStringList lines;
        auto *request = new GetAdSwissPractitioner(key, "tok-123", &manager, base, nullptr);
        QObject::connect(request, &GetAdSwissPractitioner::error, request,
                         [&lines](const QString &message) { lines << "error " + message; });
        QObject::connect(request, &GetAdSwissPractitioner::done, request, [&lines](const domain::Practitioner &practitioner) {
            const QJsonObject json = fhir::stu3::PractitionerToJson(practitioner).toJson(fhir::stu3::FhirSerializer::Full);
            lines << "done " + QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
        });
        // The request has no parent and must delete itself after its answer; the lambdas write to
        // the local list until then.
        const QPointer<QObject> alive(request);
        request->send();
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        return withReplyText(lines);
    }

    QStringList lookUp(const QString &key = QStringLiteral("adoe")) { return lookUp(key, peer->baseUrl()); }

    std::unique_ptr<fakepeers::FakePeer> peer;
};

} // namespace

// One lookup without settings is judged by its log alone; four more reach the peer and are
// compared by position at the end. Each setting is written between two lookups, so the order of
// the steps decides which request must show it.
TEST_F(PractitionerTest, BaseAndHeaders)
{
    // Without settings: the built-in base, which is never reached here.
    {
        testsupport::LogCapture log;
        // Destroyed at the end of the block together with the request it owns, before the event
        // loop turns again. The URL must therefore already be logged by send().
        QObject owner;
        (new GetAdSwissPractitioner("adoe", "tok-123", &manager, "", &owner))->send();
        // The quotes belong to the text searched for, so the URL has to match as a whole, with
        // nothing after the key.
        EXPECT_TRUE(log.contains("\"https://" + VumoUILib::buildconstants::adswissHost() + "/Practitioner/adoe\""))
            << log.dump().toStdString();
    }

    testsupport::LogCapture log;
    // Serves as the reference: the lookups below must give exactly the same line, whichever way
    // they got their base and client.
    const QStringList found = lookUp();
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().contains(R"("id":"adoe")")) << found.first().toStdString();
    EXPECT_TRUE(found.first().contains(R"({"system":"GLN","value":"7601000000019"})")) << found.first().toStdString();

    // The setting stands in for an empty base; a base given wins over it.
    QSettings().setValue(hin::adswissUrlKey(), peer->baseUrl());
    EXPECT_EQ(lookUp("adoe", ""), found);
    // No peer of this test is at that address, so the lookup can only succeed through the base
    // passed in.
    QSettings().setValue(hin::adswissUrlKey(), "https://127.0.0.1:1");
    EXPECT_EQ(lookUp(), found);
    // These show in the headers of the next request and not in its result.
    QSettings().setValue(hin::adswissClientIdKey(), "other-client");
    QSettings().setValue(hin::adswissClientSecretKey(), "other-secret");
    EXPECT_EQ(lookUp(), found);

    const QList<fakepeers::Request> requests = peer->requests();
    // The four are the lookups with the base given, with the base from the setting, with the base
    // given against another setting, and with the changed client. The one at the built-in base is
    // not among them.
    ASSERT_EQ(requests.size(), 4);
    for (int i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const fakepeers::Request &request = requests.at(i);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/Practitioner/adoe");
        EXPECT_EQ(request.headers.value("accept"), "*/*");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer tok-123");
        // Requests 0 to 2 were sent before the client settings were written, so only request 3
        // carries the other client.
        EXPECT_EQ(request.headers.value("client_id"),
                  i < 3 ? VumoUILib::buildconstants::adswissClientId() : QStringLiteral("other-client"));
        EXPECT_EQ(request.headers.value("client_secret"),
                  i < 3 ? VumoUILib::buildconstants::adswissClientSecret() : QStringLiteral("other-secret"));
    }
    // Neither the token nor the client's secret is logged.
    for (const QString &secret :
         {QStringLiteral("tok-123"), VumoUILib::buildconstants::adswissClientSecret(), QStringLiteral("other-secret")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.dump().toStdString();
}

// A key may hold characters that divide a URL. Unencoded, a/b?c would become two path segments and
// a query; it has to go out as a%2Fb%3Fc.
TEST_F(PractitionerTest, KeyIsOnePathSegment)
{
    // The answer is set for the decoded path, whereas the target compared below is recorded as it
    // was sent.
    peer->setAnswer("GET", "/Practitioner/a/b?c", answer(200, fhirJson, bundle(R"({"resource": {"id": "x"}})")));
    EXPECT_EQ(lookUp("a/b?c"), QStringList{R"(done {"active":false,"id":"x","resourceType":"Practitioner"})"});
    ASSERT_EQ(peer->requests().size(), 1);
    EXPECT_EQ(peer->requests().first().target, "/Practitioner/a%2Fb%3Fc");
}

// Only the first entry counts: of p1, p2 and p3 the lookup reports p1. The active flag shows how
// far the reading got: a resource without that member reads as false, while an entry without a
// resource leaves the true of a new object.
TEST_F(PractitionerTest, FirstEntryOfTheBundle)
{
    const QList<QPair<QByteArray, QStringList>> cases{
        {bundle(R"({"resource": {"resourceType": "Practitioner", "id": "p1", "name": [{"family": "Doe"}]}},)"
                R"({"resource": {"resourceType": "Practitioner", "id": "p2"}},)"
                R"({"resource": {"resourceType": "Practitioner", "id": "p3"}})"),
         {R"(done {"active":false,"id":"p1","name":[{"family":"Doe"}],"resourceType":"Practitioner"})"}},
        // Whatever stands first is read as a practitioner.
        {bundle(R"({"resource": {"resourceType": "OperationOutcome", "id": "oo",)"
                R"( "issue": [{"severity": "error", "code": "not-found"}]}})"),
         {R"(done {"active":false,"id":"oo","resourceType":"Practitioner"})"}},
        // No resource: the practitioner stays as constructed.
        {bundle(R"({"fullUrl": "Practitioner/p1"})"), {R"(done {"active":true,"resourceType":"Practitioner"})"}},
        {bundle(""), {"error No practitioner found."}},
        {R"({"resourceType": "Bundle", "total": 0})", {"error No practitioner found."}},
        {"<Bundle/>", {"error No practitioner found."}},
    };
    // An empty entry array, a missing one and a body that is not JSON all end in the same message.
    // It comes as a single line, since the answer itself passed the rules for status and content
    // type.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        peer->setAnswer("GET", "/Practitioner/adoe", answer(200, fhirJson, c.first));
        EXPECT_EQ(lookUp(), c.second);
    }
}

TEST_F(PractitionerTest, AnswerRules)
{
    // A readable bundle, so a refusal below can only come from the status or the content type.
    const QByteArray one = bundle(R"({"resource": {"id": "p1"}})");
    const QList<QPair<Answer, QStringList>> cases{
        {answer(200, "application/json", one), {"error Unexpected response format application/json."}},
        {answer(200, "", one), {"error Unexpected response format ."}},
        {answer(201, fhirJson, one), {"error Unexpected response 201."}},
        {answer(302, fhirJson, one), {"error Unexpected response 302."}},
        {answer(404, "application/json", R"({"error": "unknown HIN ID"})"), {"error REPLY", "error unknown HIN ID"}},
        {answer(404, "text/plain", "not found"), {"error REPLY", "error REPLY"}},
        {answer(403, "application/json", "{}"), {"error REPLY", "error Access to server forbidden"}},
    };
    // The lookup is stricter than the token exchange: it refuses a 201 and plain application/json.
    // The two 404 cases differ only in the body, which supplies the second line when it is JSON
    // with an "error" member.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.status);
        peer->setAnswer("GET", "/Practitioner/adoe", c.first);
        EXPECT_EQ(lookUp(), c.second);
    }

    // An unverified server is a network failure.
    std::unique_ptr<fakepeers::FakePeer> untrusted = startPeer("adswiss", Untrusted);
    // The root trusted in SetUp() belongs to another chain, so it does not vouch for this peer.
    const QStringList lines = lookUp("adoe", untrusted->baseUrl());
    // One line comes from the error notification and one from the judged answer; the second is the
    // one looked at below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).startsWith("error SSL handshake failed")) << lines.at(1).toStdString();
}
