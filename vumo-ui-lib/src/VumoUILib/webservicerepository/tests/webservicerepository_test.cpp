// The service-status repository on a real provider: the provider's reports
// as it passes them on, and the credential publication, dossier creation and
// access requests against the daemon with its context plug-in and the test
// plug-in's scripted routes.
#include "requesttest.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/requestmyvaccess.h>
#include <VumoUILib/webservice/request/createcontext.h>
#include <VumoUILib/webservicerepository.h>
#include <VumoUILib/webserviceprovider.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

using requesttest::waitUntil;
using testsupport::ScriptedAnswer;
namespace buildconstants = VumoUILib::buildconstants;

namespace {

// Logging category for the repository's own debug line. The last test counts the provider's lines
// under a different category, so a similar text logged by the other object cannot satisfy the
// wrong check.
const QString repositoryCategory = "ch.orlaxe.vumo.vumoui.webservicerepository";
const QString authorizePath = "/myvaccines/$authorize";
const QString dossierPath = "/myvaccines/patient/";
// Text expected when an answer does arrive but holds no authorised status. The tests provoke it
// with an empty JSON object and expect it together with code 500 and an empty list of issues.
const QString unconfirmed = "Response unexpectedly did not contain a confirmation.";

// Everything the repository emits, as text lines in order.
class Emitted
{
public:
    // Every connection uses m_context as its receiver, because this class is no QObject itself.
    // The lambdas capture `this`, so the recorder has to stay where it was built; its QObject
    // member already rules out copying.
    explicit Emitted(WebServiceRepository &repository)
    {
        QObject::connect(&repository, &WebServiceRepository::credentialsChanged, &m_context,
                         [this](const QVector<Credential> &credentials) {
                             lines << QStringLiteral("credentials %1").arg(credentials.size());
                         });
        QObject::connect(&repository, &WebServiceRepository::readerStatusChanged, &m_context,
                         [this](const QString &status, const QString &type, const QString &message) {
                             // The bars keep empty fields visible: status "warning" with no type
                             // and no message becomes "reader warning||", which differs from a
                             // report that lost a field.
                             lines << QStringLiteral("reader %1|%2|%3").arg(status, type, message);
                         });
        QObject::connect(&repository, &WebServiceRepository::myvAccessibleStatusMessageChanged, &m_context,
                         [this](const QString &message) { lines << "accessible message " + message; });
        // QString::arg() writes a bool as a number, so the expected lines read "accessible 1" and
        // "accessible 0", not true and false.
        QObject::connect(&repository, &WebServiceRepository::myvAccessibleChanged, &m_context,
                         [this](bool accessible) { lines << QStringLiteral("accessible %1").arg(accessible); });
        QObject::connect(&repository, &WebServiceRepository::serviceIsSynchronizingChanged, &m_context,
                         [this](bool synchronizing) { lines << QStringLiteral("synchronizing %1").arg(synchronizing); });
        QObject::connect(&repository, &WebServiceRepository::createMyvDossierSuccess, &m_context,
                         [this](const domain::Patient &patient) {
                             // Identifiers become "system|value", joined by blanks, so a dossier
                             // line proves both the id and the system that the answer's identifier
                             // belongs to.
                             QStringList identifiers;
                             for (const domain::Identifier &identifier : patient.identifier())
                                 identifiers << identifier.system() + '|' + identifier.value();
                             lines << "dossier " + patient.id() + ' ' + identifiers.join(' ');
                         });
        QObject::connect(&repository, &WebServiceRepository::createMyvDossierError, &m_context,
                         [this](const QString &message) { lines << "dossier error " + message; });
        QObject::connect(&repository, &WebServiceRepository::myvAccessRequestSuccess, &m_context,
                         [this] { lines << QStringLiteral("access"); });
        QObject::connect(&repository, &WebServiceRepository::myvAccessRequestError, &m_context,
                         [this](int code, const QString &message, const domain::OperationOutcome &outcome) {
                             QStringList issues;
                             for (const domain::OperationOutcome::Issue &issue : outcome.issues())
                                 issues << issue.details().text();
                             // The code fills %1 first; the two-argument arg() then fills %2 and
                             // %3 in one pass, so a percent sign in the message cannot swallow the
                             // issues. Code 500 without issues ends in " []".
                             lines << QStringLiteral("access error %1 %2 [%3]").arg(code).arg(message, issues.join(','));
                         });
    }

    // The lines since the last call.
    QStringList take() { return std::exchange(lines, QStringList()); }

    // Public so that the waits can look at the lines without removing them; take() would empty the
    // list on the first poll.
    QStringList lines;

private:
    // Declared after `lines`, so it is destroyed first and takes the connections with it before
    // the list they write to is gone.
    QObject m_context;
};

// Fills just the type, service and primary id. The service name is what the publication test later
// finds in the daemon's events.
Credential identifier(const QString &service, const QString &id)
{
    Credential credential;
    credential.setType(Credential::Identifier);
    credential.setService(service);
    credential.setPrimaryId(id);
    return credential;
}

} // namespace

// The provider's reports need no service: the tests emit them on the provider.
TEST(WebServiceRepositoryReports, ReaderStatusEmitsOncePerChangedField)
{
    // Nothing has to listen at this address: the test raises the provider's signals itself and
    // waits for no answer.
    WebServiceProvider provider("https://localhost:1");
    WebServiceRepository repository(provider);
    Emitted emitted(repository);

    const QString none = "No card reader detected.";
    // Pairs a report's three fields with the lines it must cause. The repository compares field by
    // field with what it last held and emits after each change. From ok|vumo| to a warning with a
    // message, the status changes first (warning|vumo|), then the type (warning||), then the
    // message, hence three lines. The first report makes two because its empty message equals the
    // starting value.
    const QList<QPair<QStringList, QStringList>> reports{
        // The first report: the status alone, then with the type.
        {{"ok", "vumo", ""}, {"reader ok||", "reader ok|vumo|"}},
        {{"ok", "vumo", ""}, {}},
        // Each field in turn: the earlier signals mix new and old fields.
        {{"warning", "", none}, {"reader warning|vumo|", "reader warning||", "reader warning||" + none}},
        {{"warning", "", "Other."}, {"reader warning||Other."}},
        {{"error", "", "Other."}, {"reader error||Other."}},
    };
    for (const auto &report : reports) {
        SCOPED_TRACE(report.first.join('|').toStdString());
        // The lines are checked straight after the emission without any wait, so this relies on
        // the repository handling the signal synchronously in the same thread.
        emit provider.readerStatusChanged(report.first.at(0), report.first.at(1), report.first.at(2));
        EXPECT_EQ(emitted.take(), report.second);
    }

    // Actions go by: nothing changes, nothing is emitted.
    for (const Actions::Action &action :
         {Actions::setReaderStatus("ok", "cherry", "x"), Actions::setMyvAccessible(true),
          Actions::setMyvAccessibleStatusMessage("x"), Actions::grantAccessToMyvOrg("M1", "O1"),
          Actions::createDossierForOrg("O1", "Anna", "Muster", "1980-01-01", "female", "8075600000000000000",
                                       "756.1234.5678.97", "Weg 1", "3000", "Bern"),
          Actions::clearPatient()})
        repository.notify(action);
    EXPECT_EQ(emitted.take(), QStringList());
    // Repeats the last report from the table. Had the reader status action above overwritten the
    // remembered fields with its "ok", "cherry" and "x", this report would count as a change and
    // produce lines.
    emit provider.readerStatusChanged("error", "", "Other.");
    EXPECT_EQ(emitted.take(), QStringList());
}

// Unlike the reader status, these reports are not compared with the previous one: a repeated
// report is passed on again. The message goes out before the flag, so a listener to the flag can
// already have the matching text.
TEST(WebServiceRepositoryReports, AccessibilityAndSynchronisationOnEveryReport)
{
    WebServiceProvider provider("https://localhost:1");
    WebServiceRepository repository(provider);
    Emitted emitted(repository);

    emit provider.myvAccessibleChanged(false, "Checking availability...");
    emit provider.myvAccessibleChanged(false, "Checking availability...");
    emit provider.myvAccessibleChanged(true, "Last checked at 10:15:30.");
    EXPECT_EQ(emitted.take(), (QStringList{"accessible message Checking availability...", "accessible 0",
                                           "accessible message Checking availability...", "accessible 0",
                                           "accessible message Last checked at 10:15:30.", "accessible 1"}));

    emit provider.serviceIsSynchronizingChanged(true);
    emit provider.serviceIsSynchronizingChanged(true);
    emit provider.serviceIsSynchronizingChanged(false);
    EXPECT_EQ(emitted.take(), (QStringList{"synchronizing 1", "synchronizing 1", "synchronizing 0"}));
}

namespace {

// Starts the service with the test plug-in alone, which is enough for scripted answers; the
// fixture for publishing credentials further down adds the context plug-in.
class WebServiceRepositoryRequestsTest : public requesttest::ServiceTest
{
protected:
    WebServiceRepositoryRequestsTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}
};

} // namespace

// Each round scripts one answer, sends one request and waits for its single line. The success case
// shows that the emitted patient is built from the answer, and the 409 case that the repository
// supplies its own wording.
TEST_F(WebServiceRepositoryRequestsTest, DossierCreation)
{
    WebServiceProvider provider(base());
    WebServiceRepository repository(provider);
    Emitted emitted(repository);
    // An id different from the "myv_42" in the answer, so that the patient sent and the patient
    // received cannot be mistaken for each other in the checks.
    domain::Patient patient;
    patient.setId("vumocard_1");

    // The raw string is split around the identifier system so that the answer follows whatever
    // value the build constants hold.
    const QByteArray created = R"({"resourceType": "Patient", "id": "myv_42",
        "identifier": [{"system": ")" + buildconstants::myvPatientSystem().toUtf8() + R"(", "value": "M42"}],
        "name": [{"family": "Muster", "given": ["Anna"]}]})";
    // The expected text names the service and says nothing of the body's own message "exists": the
    // scripted message must not show through.
    const QString exists = "Patient already exists on " + buildconstants::myvServiceDisplayName() + ".";
    const QList<QPair<ScriptedAnswer, QString>> cases{
        {ScriptedAnswer::json(created, 201), "dossier myv_42 " + buildconstants::myvPatientSystem() + "|M42"},
        {ScriptedAnswer::json(R"({"code": 6, "message": "exists"})", 409), "dossier error " + exists},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.second.toStdString());
        // The route is scripted before the request goes out; the answer for this round has to be
        // in place when the request arrives.
        ASSERT_TRUE(routes.script("POST", dossierPath, testCase.first));
        repository.onCreateMyvDossierRequested(patient);
        ASSERT_TRUE(waitUntil([&] { return !emitted.lines.isEmpty(); }));
        // The request is gone after its one answer.
        ASSERT_TRUE(waitUntil([&] { return provider.findChild<CreateMyvDossier *>() == nullptr; }));
        // Compared after the request object has gone, so a second line emitted for the same answer
        // before then would make the lists differ.
        EXPECT_EQ(emitted.take(), QStringList{testCase.second});
    }
    // The patient the store asked for is what went out.
    const QList<QJsonObject> sent = routes.requests("POST", dossierPath);
    // One request per case in the table. A fatal check, because the next line takes the first
    // element, which an empty list does not have.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(sent.first().value("body").toString().toUtf8()).object().value("id"), "vumocard_1");
}

TEST_F(WebServiceRepositoryRequestsTest, AccessRequests)
{
    WebServiceProvider provider(base());
    WebServiceRepository repository(provider);
    Emitted emitted(repository);
    const auto request = [&] { repository.onMyvAccessRequested("M1", "7601000000000", "O1", "80756000000000000001"); };

    // Confirmed, and not.
    ASSERT_TRUE(routes.script("POST", authorizePath, ScriptedAnswer::json(R"({"resourceType": "Parameters",
        "parameter": [{"name": "status", "valueString": "authorized"}]})")));
    request();
    ASSERT_TRUE(waitUntil([&] { return !emitted.lines.isEmpty(); }));
    EXPECT_EQ(emitted.take(), QStringList{"access"});
    ASSERT_TRUE(routes.script("POST", authorizePath, ScriptedAnswer::json("{}")));
    request();
    ASSERT_TRUE(waitUntil([&] { return !emitted.lines.isEmpty(); }));
    // Waits past the first line until the request object is deleted, so that a further error
    // signal for this answer would already be in the list.
    ASSERT_TRUE(waitUntil([&] { return provider.findChild<RequestMyvAccess *>() == nullptr; }));
    EXPECT_EQ(emitted.take(), QStringList{"access error 500 " + unconfirmed + " []"});

    // Answered in reverse order: reported in the order of the answers. The
    // first answer is held back until the second has come.
    ScriptedAnswer held = ScriptedAnswer::json(R"({"resourceType": "Parameters",
        "parameter": [{"name": "status", "valueString": "authorized"}]})");
    // The delay in milliseconds must be long enough for the second request to be sent and
    // answered, yet short enough for the held answer to arrive within the wait for two lines.
    held.delayMs = 5000;
    ASSERT_TRUE(routes.script("POST", authorizePath, held));
    request();
    // Two requests reached this route earlier, so a count of 3 means the held one has arrived.
    // Scripting the next answer before that would leave open which request receives which answer.
    ASSERT_TRUE(waitUntil([&] { return routes.requests("POST", authorizePath).size() == 3; }));
    ASSERT_TRUE(routes.script("POST", authorizePath, ScriptedAnswer::json("{}")));
    request();
    ASSERT_TRUE(waitUntil([&] { return emitted.lines.size() == 2; }));
    // The second request's error comes first and the first request's success after it: a request
    // still waiting neither blocks nor swallows the result of a later one.
    EXPECT_EQ(emitted.take(), (QStringList{"access error 500 " + unconfirmed + " []", "access"}));

    // No service: the transport failure is reported twice, without a code.
    const testsupport::ReservedPort closed;
    // `closed` is declared before the provider and so outlives it, keeping the port reserved for
    // as long as the provider can try to connect.
    WebServiceProvider nowhere(QStringLiteral("https://localhost:%1").arg(closed.port()));
    WebServiceRepository unreachable(nowhere);
    Emitted failed(unreachable);
    unreachable.onMyvAccessRequested("M1", "7601000000000", "O1", "80756000000000000001");
    // Waits for the request object to go instead of for the first line, because two lines are
    // expected and the second could still be on its way.
    ASSERT_TRUE(waitUntil([&] { return nowhere.findChild<RequestMyvAccess *>() == nullptr; }));
    ASSERT_EQ(failed.lines.size(), 2) << failed.lines.join('\n').toStdString();
    // The full text comes from the network layer, so the checks cover the parts the test can rely
    // on: code 0 and the word "refused".
    for (const QString &line : failed.lines)
        EXPECT_TRUE(line.startsWith("access error 0 ") && line.contains("refused")) << line.toStdString();
}

namespace {

class WebServiceRepositoryContextTest : public requesttest::ServiceTest
{
protected:
    WebServiceRepositoryContextTest()
        : ServiceTest(testsupport::ServiceProcess::ContextPlugin | testsupport::ServiceProcess::TestPlugin)
    {
    }

    QStringList credentialEvents() const { return testsupport::credentialEvents(service); }
};

} // namespace

// Follows a credential list through three places: the repository's signal, the provider's log line
// and the events seen at the service. Each call of setCredentials() must show up once in the first
// two.
TEST_F(WebServiceRepositoryContextTest, EachCredentialListIsPublishedOnce)
{
    // Created before the provider, so the counts below cover everything the provider logs in this
    // test.
    testsupport::LogCapture log;
    WebServiceProvider provider(base());
    // A context with no matching items, no patient and empty input: just enough for the service to
    // have a context before credentials are published.
    auto *create = provider.postCreateContext(
        base(), QJsonDocument(QJsonObject{{"matchingItems", QJsonArray()}, {"patient", QJsonValue::Null}, {"input", ""}}));
    create->send();
    // Blocks for up to 20 seconds so that the context request is over before the repository exists
    // and sends its credentials.
    create->waitForFinished(20000);
    WebServiceRepository repository(provider);
    Emitted emitted(repository);

    repository.setCredentials({identifier("zsr.test", "Z123456"), identifier("gln.test", "7601000000000")});
    EXPECT_EQ(emitted.take(), QStringList{"credentials 2"});
    // One line for a list of two credentials: the list is published as a whole, not once per
    // entry.
    EXPECT_EQ(log.count("publishing credentials:", "ch.orlaxe.vumo.vumoui.webserviceprovider"), 1);
    // The service sees a reset first and then the credentials in list order, so a new list
    // replaces the old one instead of adding to it.
    const QStringList published{"credentialreset-published", "credential-published zsr.test",
                                "credential-published gln.test"};
    // The service works in its own process and its events arrive later than the signal, so they
    // are polled.
    EXPECT_TRUE(waitUntil([&] { return credentialEvents() == published; })) << credentialEvents().join('\n').toStdString();

    // None: published all the same, and the service just resets.
    repository.setCredentials({});
    EXPECT_EQ(emitted.take(), QStringList{"credentials 0"});
    // The capture is never cleared, so the count is a running total: one from the first list plus
    // one from the empty list.
    EXPECT_EQ(log.count("publishing credentials:", "ch.orlaxe.vumo.vumoui.webserviceprovider"), 2);
    EXPECT_TRUE(log.contains(QtDebugMsg, "credentialsChanged() call publish for all. count: 0", repositoryCategory))
        << log.dump().toStdString();
    // The events accumulate as well: the three from before, then a single reset with no credential
    // after it, four in all.
    EXPECT_TRUE(waitUntil([&] { return credentialEvents() == published + QStringList{"credentialreset-published"}; }))
        << credentialEvents().join('\n').toStdString();
}
