// The SMIS registry lookups against a fake registry over TLS: the request,
// the lists read from the answer and the answer rules.
#include <outsidepeertest.h>

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/smis/getname.h>
#include <VumoUILib/smis/getzsr.h>

#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QSettings>

using fakepeers::Answer;
using outsidetest::answer;
using outsidetest::withReplyText;

namespace {

const QString registryPath = QStringLiteral("/smis2-webmed/serviceprovider/");

// Each test starts with one trusted peer whose address is already in the settings. The helpers
// turn the signals of a lookup into text lines, so a test compares the whole outcome and an
// unwanted second signal would show up as an extra line.
class SmisTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        peer = startPeer("smis", Trusted);
        // The lookups take their address from this setting, so a test points them elsewhere by
        // writing the key again before it starts the next lookup.
        QSettings().setValue(smis::urlKey(), peer->baseUrl() + registryPath);
    }

    // The lines of one lookup; `start` calls the lookup operation.
    template<typename Lookup>
    QStringList run(const std::function<void(Lookup *)> &start)
    {
        // Both signals append to this one list, which keeps their order and number.
        QStringList lines;
        auto *lookup = new Lookup(&owner);
        QObject::connect(lookup, &Lookup::done, [&lines](const QStringList &list) {
            // The bars keep empty entries visible: three empty strings read as "done [||]". An
            // empty list and a list of one empty string both read as "done []".
            lines << "done [" + list.join('|') + "]";
        });
        QObject::connect(lookup, &Lookup::error, [&lines](const QString &message) { lines << "error " + message; });
        // The guard is taken before the start, because a QPointer made from an object that is
        // already deleted would dangle instead of being null.
        const QPointer<QObject> alive(lookup);
        start(lookup);
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        return withReplyText(lines);
    }

    QStringList names(const QString &zsr = QStringLiteral("Z123456"))
    {
        return run<GetName>([zsr](GetName *lookup) { lookup->findByZsr(zsr); });
    }
    QStringList numbersByGln(const QString &gln = QStringLiteral("7601000000019"))
    {
        return run<GetZsr>([gln](GetZsr *lookup) { lookup->findByGln(gln); });
    }
    QStringList numbersByName(const QString &name)
    {
        return run<GetZsr>([name](GetZsr *lookup) { lookup->findByName(name); });
    }

    // Wraps the given JSON text as the "data" member of a successful answer; the text goes in as
    // it stands, so it has to be JSON itself.
    void setEntries(const QByteArray &data)
    {
        peer->setAnswer("GET", registryPath, answer(200, "application/json", R"({"data": )" + data + "}"));
    }

    // Parent of the lookups made by run; those still there at the end of a test are deleted with
    // the fixture.
    QObject owner;
    std::unique_ptr<fakepeers::FakePeer> peer;
};

} // namespace

TEST_F(SmisTest, LookupRequests)
{
    // No answer has been set yet, so these results come from what the peer serves by itself, which
    // is the same entry whatever is searched for.
    EXPECT_EQ(names(), QStringList{"done [Doe Anna]"});
    EXPECT_EQ(numbersByGln(), QStringList{"done [Z123456]"});
    EXPECT_EQ(numbersByName("Doe Anna"), QStringList{"done [Z123456]"});
    // Values stay whole; an empty one is sent as it is.
    EXPECT_EQ(numbersByName("A+B & C=D#"), QStringList{"done [Z123456]"});
    EXPECT_EQ(numbersByGln(""), QStringList{"done [Z123456]"});
    // A query of the configured URL gives way to the lookup's.
    QSettings().setValue(smis::urlKey(), peer->baseUrl() + registryPath + "?findBy=NAME&lang=de");
    EXPECT_EQ(names("Z1"), QStringList{"done [Doe Anna]"});

    // The targets stand in the order of the calls above. The characters that have a meaning in a
    // query must arrive encoded: "+" as %2B, "&" as %26, "=" as %3D and "#" as %23, or the value
    // would be cut or split.
    const QStringList targets{
        "findBy=ZSR&search=Z123456",         "findBy=GLN&search=7601000000019",
        "findBy=NAME&search=Doe%20Anna",     "findBy=NAME&search=A%2BB%20%26%20C%3DD%23",
        "findBy=GLN&search=",                "findBy=ZSR&search=Z1",
    };
    const QList<fakepeers::Request> requests = peer->requests();
    // The loop below indexes the requests by target, so a different count has to stop the test
    // here.
    ASSERT_EQ(requests.size(), targets.size());
    for (int i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(requests.at(i).method, "GET");
        EXPECT_EQ(requests.at(i).target, registryPath + "?" + targets.at(i));
    }

    // Without the setting: the registry's own address, never reached here.
    QSettings().remove(smis::urlKey());
    EXPECT_EQ(smis::defaultUrl(), "https://" + VumoUILib::buildconstants::smisHost() + registryPath);
    testsupport::LogCapture log;
    {
        // The parent dies at the end of this block and takes the lookup with it; what is checked
        // is the address in the log, not an answer.
        QObject parent;
        (new GetName(&parent))->findByZsr("Z1");
    }
    EXPECT_TRUE(log.contains(smis::defaultUrl() + "?findBy=ZSR&search=Z1")) << log.dump().toStdString();
}

TEST_F(SmisTest, NamesAndNumbersFromTheEntries)
{
    // A name is descr2, a space and descr1. A part that is absent or no string counts as empty
    // while the space stays, so the second entry gives " Bea" and the entries {}, "text" and 7
    // give a single space each. Equal names are kept twice.
    setEntries(R"([{"descr1": "Anna", "descr2": "Doe"}, {"descr1": "Bea"}, {}, "text", 7,)"
               R"( {"descr1": "X", "descr2": "Y"}, {"descr1": "X", "descr2": "Y"}, {"descr1": 1, "descr2": ["Y"]}])");
    EXPECT_EQ(names(), QStringList{"done [Doe Anna| Bea| | | |Y X|Y X| ]"});

    // Only a reference whose code is exactly "ZSRNR" counts, so "zsrnr" and the code with a
    // trailing blank drop out, as does a refno that is no array. A matching code with a numeric or
    // absent value still yields an empty string: the last entry adds "", "" and "Z1", which gives
    // the three bars in a row.
    setEntries(R"([{"refno": [{"code": "ZSRNR", "value": "Z1"}, {"code": "GLN", "value": "760"},)"
               R"( {"code": "ZSRNR", "value": "Z2"}]},)"
               R"( {"refno": [{"code": "zsrnr", "value": "Z3"}, {"code": "ZSRNR ", "value": "Z4"}]},)"
               R"( {"descr1": "no numbers"}, {"refno": {"code": "ZSRNR", "value": "Z5"}}, "text",)"
               R"( {"refno": ["ZSRNR", {"code": "ZSRNR", "value": 123456}, {"code": "ZSRNR"}, {"code": "ZSRNR", "value": "Z1"}]}])");
    EXPECT_EQ(numbersByGln(), QStringList{"done [Z1|Z2|||Z1]"});

    // Nothing readable: an empty list, no error.
    for (const QByteArray &body : {QByteArray("{\"data\": "), QByteArray("[]"), QByteArray(R"({"data": {}})"),
                                   QByteArray(R"({"count": 0})")}) {
        SCOPED_TRACE(body.constData());
        // The bodies are a cut-off object, an array at the top level, an object in place of the
        // data array and an object without data. Status and type are right each time, so the
        // result depends on the body alone.
        peer->setAnswer("GET", registryPath, answer(200, "application/json", body));
        EXPECT_EQ(names(), QStringList{"done []"});
        EXPECT_EQ(numbersByGln(), QStringList{"done []"});
    }
}

TEST_F(SmisTest, AnswerRules)
{
    // One body serves both lookups: the descr fields give the name and refno gives the number.
    const QByteArray body = R"({"data": [{"descr1": "Anna", "descr2": "Doe", "refno": [{"code": "ZSRNR", "value": "Z1"}]}]})";
    struct Case
    {
        Answer answer;
        QString name;
        QString number;
    };
    // The type is compared with regard to letter case, but a parameter after it is accepted. With
    // a good type, 204 and 302 are still refused by their number, even where the body could be
    // read.
    const QList<Case> cases{
        {answer(200, "application/json;charset=UTF-8", body), "done [Doe Anna]", "done [Z1]"},
        {answer(200, "Application/JSON", body), "error Unexpected response format Application/JSON.",
         "error Unexpected response format Application/JSON."},
        {answer(200, "", body), "error Unexpected response format .", "error Unexpected response format ."},
        {answer(200, "text/html", body), "error Unexpected response format text/html.",
         "error Unexpected response format text/html."},
        {answer(204, "application/json"), "error Unexpected response 204.", "error Unexpected response 204."},
        {answer(302, "application/json", body), "error Unexpected response 302.", "error Unexpected response 302."},
        // The network layer's text, no text of our own.
        {answer(403, "application/json", R"({"error": "Forbidden."})"), "error REPLY", "error REPLY"},
        {answer(500, "application/json", R"({"error": "Broken."})"), "error REPLY", "error REPLY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.status);
        peer->setAnswer("GET", registryPath, c.answer);
        EXPECT_EQ(names(), QStringList{c.name});
        EXPECT_EQ(numbersByGln(), QStringList{c.number});
    }

    // A registry that never answers.
    peer->setAnswer("GET", registryPath, Answer::silent());
    // The short timeout is set ahead of the lookup, so the lookup itself reports the end of the
    // wait.
    EXPECT_EQ(run<GetZsr>([](GetZsr *lookup) {
                  lookup->setTransferTimeout(300);
                  lookup->findByGln("760");
              }),
              QStringList{"error Request timed out."});
}

TEST_F(SmisTest, UnusableAddressOrServer)
{
    // A stored empty address is used as it stands.
    QSettings().setValue(smis::urlKey(), "");
    QStringList lines = names();
    // The next line takes the first element, which an empty list does not have.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("error ")) << lines.first().toStdString();

    // A server whose chain nobody trusts.
    std::unique_ptr<fakepeers::FakePeer> untrusted = startPeer("smis", Untrusted);
    QSettings().setValue(smis::urlKey(), untrusted->baseUrl() + registryPath);
    for (const QStringList &result : {names(), numbersByGln()}) {
        ASSERT_EQ(result.size(), 1);
        EXPECT_TRUE(result.first().startsWith("error SSL handshake failed")) << result.first().toStdString();
    }
    // The handshake fails before any HTTP is sent, so the untrusted server sees no request. The
    // fixture's own peer saw none either, which shows that the empty address did not fall back to
    // the earlier one.
    EXPECT_TRUE(untrusted->requests().isEmpty());
    EXPECT_TRUE(peer->requests().isEmpty());
}

TEST_F(SmisTest, LookupGoesWithItsParent)
{
    peer->setAnswer("GET", registryPath, Answer::silent());
    // Declared outside the block because the connected lambda writes to it for as long as the
    // lookup lives.
    QStringList lines;
    {
        QObject parent;
        auto *lookup = new GetName(&parent);
        QObject::connect(lookup, &GetName::error, [&lines](const QString &message) { lines << message; });
        lookup->findByZsr("Z1");
        // Waiting for the request makes sure that the parent is deleted while the lookup is under
        // way, not before it has sent anything.
        ASSERT_TRUE(peer->waitForRequests(1));
    }
    // Gives events left behind by the deletion a chance to be delivered before the list is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}
