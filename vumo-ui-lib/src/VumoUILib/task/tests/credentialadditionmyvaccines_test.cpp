// The vaccination-record credential task with its enrolment results crafted
// and "now" fixed, against a fake vaccination-record service that asks for
// the practitioner's certificate (all certificates made by the openssl tool):
// the effective-date rule, the organisations map, the repair, the signal
// orders and the private work directory.
#include "myvaccinestasktest.h"

#include <outsidepeertest.h>

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/certificateservice.h>
#include <VumoUILib/vumowebservice/vendorcall.h>
#include <VumoUILib/webservice/getmyvorganizations.h>

#include <fakepeers/vendor.h>
#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QSettings>
#include <QSslKey>
#include <QTimer>

using fakepeers::Answer;
using task::CredentialAdditionMyvaccines;
using myvtasktest::Recorder;

namespace {

// The same number stands in the certificate's subject, in the credential's primary id and in the
// vendor's registration path.
const QString Gln = QStringLiteral("7601000000000");
const QString Category = QStringLiteral("ch.orlaxe.vumo.vumoui.task.credentialadditionmyvaccines");
// This log line shows that the request was started inside a call, before the event loop could
// bring any answer.
const QString Sending = QStringLiteral("Sending organizations request to myv.");
// "Now" of every task, fixed once the certificates exist.
QDateTime Now;

// The certificates are made once and shared by the suite; the temporary directory, log capture and
// service are new for each test. A test makes a task, calls its slots directly and lets finish()
// run the event loop until the task is gone.
class CredentialAdditionMyvaccinesTest : public outsidetest::OutsidePeerTest
{
protected:
    using RegisterAndCreateCertificateTaskResult = task::RegisterAndCreateCertificateTask::Result;

    static void SetUpTestSuite()
    {
        files = new keychaintest::IdentityFactory;
        const QStringList server{"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature,keyEncipherment",
                                 "extendedKeyUsage=serverAuth", "subjectAltName=DNS:localhost,IP:127.0.0.1"};
        // Two separate authorities: one signs the service's certificate and travels in the
        // credential, the other signs the practitioner's, by which the service knows its client.
        files->makeAuthority("serverca", "Myvaccines Test Server CA");
        files->makeCertificate("server", "serverca", "/CN=localhost", server);
        files->makeAuthority("clientca", VumoUILib::buildconstants::myvTestCaName());
        // The common name is what the fake service reports as the client of a request, so a test
        // can tell that this certificate was used.
        files->makeCertificate("practitioner", "clientca", "/CN=Dr. Anna Muster/2.51.1.3=" + Gln,
                               {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                                "extendedKeyUsage=clientAuth"});
        // Taken after the certificates were made, so that their validity has begun by "now".
        Now = QDateTime::currentDateTime();
    }

    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }

    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        // The directory must exist before TMPDIR points to it, because a temporary directory is
        // created inside it and its parents are not. With a place of its own, each test can list
        // the work directories left there.
        QDir().mkpath(env->path("tmp"));
        env->setEnv("TMPDIR", env->path("tmp").toLocal8Bit());
        // The tests look for a line of the task's log, so debug output of these categories has to
        // be on. The rules hold for the whole process, and TearDown takes them back.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        log = std::make_unique<testsupport::LogCapture>();
        service = myvtasktest::startMyvService(files->path("server.crt"), files->path("server.key"),
                                               {files->path("clientca.crt")}, {files->path("serverca.crt")});
        ASSERT_TRUE(service);
    }

    void TearDown() override
    {
        // Checked after every test, so each ending of a task that a test goes through must also
        // leave no work directory behind.
        EXPECT_TRUE(myvtasktest::workDirectories(env->path("tmp")).isEmpty());
        QLoggingCategory::setFilterRules(QString());
        log.reset();
        service.reset();
        OutsidePeerTest::TearDown();
    }

    // The practitioner's credential as the enrolment gives it: key,
    // certificate and the authorities, among them the service's.
    static Credential practitioner()
    {
        // value(0) gives a null certificate if the file holds none, where an index would fail on
        // the empty list.
        Credential credential(QSslCertificate::fromPath(files->path("practitioner.crt")).value(0),
                              QSslKey(files->read("practitioner.key"), QSsl::Rsa),
                              QSslCertificate::fromPath(files->path("serverca.crt")));
        credential.setService(VumoUILib::buildconstants::myvServiceKey());
        credential.setPrimaryId(Gln);
        return credential;
    }

    // A task with "now" fixed and a fresh organisations request.
    CredentialAdditionMyvaccines *makeTask()
    {
        // The task takes over the request. The fixture keeps only a guarded pointer, to see that
        // it goes as well.
        request = new GetMyvOrganizations(QStringLiteral("https://localhost:1"), nullptr, nullptr);
        auto *made = new CredentialAdditionMyvaccines(certificates, QStringLiteral("profile-1"), request);
        made->setClock([] { return Now; });
        // This replaces the recorder and the request pointer of the task before, so a loop has to
        // wait for one task's end before it makes the next.
        recorder = std::make_unique<Recorder>(made);
        return made;
    }

    // Stands in for the enrolment: handed to the success slot, it takes the task past the vendor
    // with a validity start of the test's choice.
    static RegisterAndCreateCertificateTaskResult enrolled(const QDateTime &validFrom)
    {
        return {practitioner(), validFrom, Now.addDays(365)};
    }

    // Until the task and its organisations request are gone.
    QStringList finish()
    {
        // Both must be gone: the request also has to disappear when the task ended without ever
        // starting it.
        EXPECT_TRUE(outsidetest::waitUntil([this] { return recorder->task.isNull() && request.isNull(); }))
            << recorder->lines.join('\n').toStdString();
        return recorder->lines;
    }

    static keychaintest::IdentityFactory *files;
    certificate::CertificateService certificates;
    std::unique_ptr<testsupport::LogCapture> log;
    std::unique_ptr<fakepeers::FakePeer> service;
    std::unique_ptr<Recorder> recorder;
    QPointer<GetMyvOrganizations> request;
};

keychaintest::IdentityFactory *CredentialAdditionMyvaccinesTest::files = nullptr;

// The ids are padded to 16 characters, 7 with 15 blanks and 2423 with 12. A blank sorts before a
// digit, so 7 comes before 2423; unpadded, "2423" would come first. "%1" takes the credential's
// id.
const QString Organisations =
    R"({"availableOrgs":{"               7":"Beta","            2423":"Alpha"},"credentialId":"%1","message":"Registration succeeded."})";

// The new certificate's effective date against "now": requested at once, after
// a wait of the distance and 500 ms, or refused.
TEST_F(CredentialAdditionMyvaccinesTest, TheEffectiveDateDecidesWhenTheOrganisationsAreRequested)
{
    // The empty object between the two organisations must leave no trace in the map.
    service->setAnswer("GET", myvtasktest::organisationsPath(),
                       Answer::json(R"([{"orgId":2423,"orgName":"Alpha"},{},{"orgId":7,"orgName":"Beta"}])"));
    struct Row
    {
        QDateTime validFrom;
        int wait; // -1: at once, 0: refused
    };
    // The limit lies between the last two rows: 3499 + 500 gives a wait of 3999 ms, while 3500 +
    // 500 would reach 4000 and is refused. A missing date counts as already effective.
    const QList<Row> rows{{QDateTime(), -1}, {Now, -1}, {Now.addMSecs(-5000), -1},
                          {Now.addMSecs(3499), 3999}, {Now.addMSecs(3500), 0}};
    for (const Row &row : rows) {
        // msecsTo() gives 0 for an invalid date, the same as for the row with "now" itself; -99999
        // keeps the two apart in the trace.
        SCOPED_TRACE(row.validFrom.isValid() ? Now.msecsTo(row.validFrom) : -99999);
        // A sending line left from an earlier row would spoil the checks for this one.
        log->clear();
        CredentialAdditionMyvaccines *made = makeTask();
        // The timer is a member of the task, found here as its child, so it may be looked at only
        // until finish() lets the task go.
        const auto *timer = made->findChild<QTimer *>();
        ASSERT_TRUE(timer);
        // Kept in a variable because its credential id is needed for the expected line after the
        // task has gone.
        const RegisterAndCreateCertificateTaskResult result = enrolled(row.validFrom);
        // No event loop runs between this call and finish(), so the checks in between see just
        // what the callback itself has done.
        made->onRegisterAndCreateCertificateSuccess(result);

        if (row.wait == 0) {
            // The enrolment itself still counts as a success; only the step to the organisations
            // is refused, and within the same call.
            EXPECT_EQ((QStringList{"registrationSuccess " + Gln,
                                   "getOrganizationError The server returned a valid certificate but it appears to be "
                                   "effective at a later date: "
                                       + QLocale::system().toString(row.validFrom, QLocale::ShortFormat)}),
                      recorder->lines);
            EXPECT_FALSE(timer->isActive());
        } else if (row.wait > 0) {
            EXPECT_TRUE(timer->isActive());
            EXPECT_TRUE(timer->isSingleShot());
            EXPECT_EQ(row.wait, timer->interval());
            EXPECT_FALSE(log->contains(Sending, Category));
            EXPECT_EQ(QStringList{"registrationSuccess " + Gln}, recorder->lines);
        } else {
            EXPECT_FALSE(timer->isActive());
            EXPECT_TRUE(log->contains(Sending, Category)) << "not requested within the success callback";
        }
        // The timer runs in real time, so the fourth row really takes about four seconds. "Now"
        // stays fixed meanwhile: a timeout that compared the dates again would find the
        // certificate still ahead.
        const QStringList lines = finish();
        if (row.wait != 0) {
            EXPECT_EQ((QStringList{"registrationSuccess " + Gln, "getOrganizationSuccess " + Organisations.arg(result.credential.id())}),
                      lines);
        }
    }
    // Only the request after the real wait, and those at once.
    EXPECT_EQ(4, service->requests("GET", myvtasktest::organisationsPath()).size());
    for (const fakepeers::Request &received : service->requests())
        EXPECT_EQ("Dr. Anna Muster", received.clientCertificate);
}

TEST_F(CredentialAdditionMyvaccinesTest, OrganisationsOfTheAnswer)
{
    const QString none = "getOrganizationError No organizations found for given gln";
    // The last of several entries with one id wins, so id 1 is "Later". In the second row the
    // missing id and the text "9" both become 0, and the empty name made from 5 replaces "Nameless
    // id". Empty objects and values that are no objects are skipped, which can leave no
    // organisation at all. For a failed request the answer's own "error" text is reported.
    const QList<QPair<Answer, QString>> rows{
        {Answer::json(R"([{"orgId":1,"orgName":"First"},{"orgId":1,"orgName":"Later"},{"orgId":12,"orgName":"Twelve"}])"),
         R"({"               1":"Later","              12":"Twelve"})"},
        // Missing or wrong members: id 0, empty name.
        {Answer::json(R"([{"orgName":"Nameless id"},{"orgId":"9","orgName":5}])"), R"({"               0":""})"},
        {Answer::json("[]"), none},
        {Answer::json(R"([{},5,"x",[]])"), none},
        {Answer::json(R"({"error":"down"})", 500), "getOrganizationError down"},
    };
    for (const auto &row : rows) {
        service->setAnswer("GET", myvtasktest::organisationsPath(), row.first);
        CredentialAdditionMyvaccines *made = makeTask();
        // A start in the past keeps the effective-date rule out of this test: the request goes at
        // once.
        made->onRegisterAndCreateCertificateSuccess(enrolled(Now.addDays(-1)));
        const QStringList lines = finish();
        ASSERT_EQ(2, lines.size());
        EXPECT_EQ("registrationSuccess " + Gln, lines[0]);
        // A row with a brace is the expected map. Only the beginning is compared, since the
        // credential id and the message follow it in the line.
        if (row.second.startsWith('{'))
            EXPECT_TRUE(lines[1].startsWith(R"(getOrganizationSuccess {"availableOrgs":)" + row.second)) << lines[1].toStdString();
        else
            EXPECT_EQ(row.second, lines[1]);
    }
}

TEST_F(CredentialAdditionMyvaccinesTest, RepairOfAStoredCredential)
{
    service->setAnswer("GET", myvtasktest::organisationsPath(),
                       Answer::json(R"([{"orgId":2423,"orgName":"Alpha"},{},{"orgId":7,"orgName":"Beta"}])"));
    const QString fetching =
        R"(getOrganizationProgress {"message":"Credential has valid certificate. Trying to fetch organizations from myvaccines..."})";
    struct Row
    {
        QDateTime effective;
        QStringList secondaryIds;
        QStringList lines; // "%1" stands for the credential's id
    };
    // One millisecond is enough to refuse a repair, whereas a new certificate may be up to 3499 ms
    // ahead and is waited for.
    const QDateTime ahead = Now.addMSecs(1);
    // The rows follow the decisions of a repair: a date ahead refuses, an organisation already
    // stored ends it without a request, and the rest fetch. A date equal to "now" counts as
    // effective.
    const QList<Row> rows{
        {ahead, {}, {"getOrganizationError The credential contains a valid certificate but it appears to be effective at a "
                     "later date: " + QLocale::system().toString(ahead, QLocale::ShortFormat)
                     + ". Until that date has passed it cannot be repaired."}},
        {Now, {"2423"}, {R"(getOrganizationSuccess {"message":"The credential has been set."})"}},
        {Now, {}, {fetching, "getOrganizationSuccess " + Organisations}},
        {Now.addDays(-1), {}, {fetching, "getOrganizationSuccess " + Organisations}},
    };
    for (const Row &row : rows) {
        Credential stored = practitioner();
        stored.setEffectiveDate(row.effective);
        stored.setSecondaryIds(row.secondaryIds);
        CredentialAdditionMyvaccines *made = makeTask();
        made->startFromCredential(stored);
        QStringList expected;
        // Not every line has the place marker, and arg() would warn about a missing one; replace()
        // leaves such lines as they are.
        for (const QString &line : row.lines)
            expected << QString(line).replace("%1", stored.id());
        EXPECT_EQ(expected, finish());
    }
    EXPECT_EQ(2, service->requests().size()) << "only the repairs that fetch";
}

// A failing enrolment ends the task at its first error; the organisations
// request it never started goes with it.
TEST_F(CredentialAdditionMyvaccinesTest, AFailedEnrolmentEndsTheTaskOnce)
{
    CredentialAdditionMyvaccines *made = makeTask();
    made->onRegisterAndCreateCertificateStatusChanged("Register for x ...");
    made->onRegisterAndCreateCertificateError("refused");
    // The task must still exist for these two late calls, although it has already reported its
    // end. Neither the second error nor the success may give another signal.
    made->onRegisterAndCreateCertificateError("refused again");
    made->onRegisterAndCreateCertificateSuccess(enrolled(Now));
    EXPECT_EQ((QStringList{R"(registrationProgress {"message":"Register for x ..."})", "registrationError refused"}),
              finish());
    EXPECT_TRUE(service->requests().isEmpty());
}

// A real enrolment at a vendor that does not answer: the work directory is
// private while it runs and gone after each ending.
TEST_F(CredentialAdditionMyvaccinesTest, TheWorkDirectoryIsPrivateAndGoesWithTheEnrolment)
{
    // The vendor hears registration codes: over TLS only.
    fakepeers::FakePeer vendor(makeTls(true));
    ASSERT_TRUE(vendor.start());
    // Leads the enrolment to the fake vendor; it has to be set before the task starts.
    QSettings().setValue(vendor::baseUrlKey(), vendor.baseUrl() + fakepeers::vendorpaths::base());

    // Refused, then never answered.
    for (const bool deleteEarly : {false, true}) {
        if (deleteEarly)
            vendor.setAnswer("PUT", fakepeers::vendorpaths::registerDevice(VumoUILib::buildconstants::myvServiceKey(), Gln),
                             Answer::silent());
        CredentialAdditionMyvaccines *made = makeTask();
        QStringList seen;
        // The directory exists only while the enrolment runs, so it is looked at from inside a
        // progress signal.
        QObject::connect(made, &CredentialAdditionMyvaccines::registrationProgress, [this, &seen] {
            // Qt keeps the permissions as one hex digit each for owner, current user, group and
            // others. 7700 thus means full access for the owner, who is also the current user, and
            // none for group and others.
            for (const QString &name : myvtasktest::workDirectories(env->path("tmp")))
                seen << name + " "
                            + QString::number(QFile::permissions(env->path("tmp/" + name)) & 0x7777, 16);
        });
        made->startFromGlnCode(Gln, "R3G-C0DE-42");
        // One entry means one progress signal with one directory, and both before
        // startFromGlnCode() returns.
        ASSERT_EQ(1, seen.size());
        EXPECT_TRUE(seen.first().endsWith(" 7700")) << seen.first().toStdString() << " (owner only)";
        if (deleteEarly) {
            // Only when the vendor has the request is the enrolment really under way; deleting
            // sooner would not test an interrupted one.
            ASSERT_TRUE(vendor.waitForRequests(1));
            delete made;
            // A deleted task gives no final signal to compare. What counts is that its unused
            // request goes too, and that TearDown finds no directory.
            EXPECT_TRUE(outsidetest::waitUntil([this] { return request.isNull(); }));
            continue;
        }
        const QStringList lines = finish();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith("registrationError ")) << lines.join('\n').toStdString();
    }
}

} // namespace
