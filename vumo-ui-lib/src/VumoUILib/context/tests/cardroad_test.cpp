// The card in the reader reaches the library through its context, and the
// link outlives a restart of the daemon: the daemon with the device and the
// context plug-ins, reading the first virtual reader of pcscd with vpcd.
#include "contexttest.h"
#include "pcsctestsupport.h"

#include <VumoUILib/webservice/localservice.h>
#include <fhir/stu3/util/identifier.h>
#include <testsupport/logcapture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using contexttest::Library;
using contexttest::member;
using contexttest::RepositoryLink;
using requesttest::waitUntil;
using testsupport::ServiceProcess;
using webservice::LocalContextProvider;

namespace {

const QString available = "serviceAvailableChanged true Available.";
const QString repositoryCategory = "ch.orlaxe.vumo.ui.lib.context.repository";

class LibraryCardRoad : public contexttest::ContextTest
{
protected:
    LibraryCardRoad() : ContextTest(ServiceProcess::DevicePlugin | ServiceProcess::ContextPlugin)
    {
        service.setSettings("[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=" + smartcardtest::slot0.toUtf8() + '\n',
                            "https");
    }

    void SetUp() override
    {
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false)) << "a card is left in the reader";
        ContextTest::SetUp();
    }

    // The pauses the library's loop made after an error, as it logs them. A
    // library that recovers only after further pauses, or once a request ran
    // into its time-out, shows in these and in the requests it gave up.
    int pauses() const { return log.count(QStringLiteral("The loop runs again after its pause"), repositoryCategory); }
    int givenUp() const { return log.count(QStringLiteral("ms; giving up.")); }

    // The library as the application runs it: with the provider's loops,
    // the card readers' status checked every second among them.
    struct FollowedLibrary
    {
        explicit FollowedLibrary(const QString &base) : library(base)
        {
            QObject::connect(&library.service.provider(), &context::Provider::cardContentChanged,
                             [this](const domain::Patient &patient) {
                                 if (!patient.id().isEmpty())
                                     cards << patient.id();
                             });
            library.provider.initialize();
            library.service.initialize();
        }

        Library library;
        // The ids of the cards that arrived, each reading a new one.
        QStringList cards;
    };

    // After the restart, a card inserted reaches the library by the loop's
    // next run at the latest, with no request given up on, on a context the
    // new process made for it at the library's request, the only one it holds.
    void expectNextCard(FollowedLibrary &followed, const QString &formerId, int logFrom)
    {
        const int before = followed.cards.size();
        const int pausesBefore = pauses();
        std::unique_ptr<virtualcard::VpcdCard> card = insertCard();
        EXPECT_TRUE(waitUntil([&] { return followed.cards.size() > before; }, 60000))
            << followed.library.log.lines.join('\n').toStdString();
        EXPECT_LE(pauses() - pausesBefore, 1) << log.dump().toStdString();
        EXPECT_EQ(givenUp(), 0) << log.dump().toStdString();
        EXPECT_NE(followed.library.id(), formerId);
        EXPECT_FALSE(serviceContext(followed.library.id()).isEmpty());
        EXPECT_TRUE(serviceContext(formerId).isEmpty());
        EXPECT_EQ(service.log().mid(logFrom).count("Creating a new context."), 1) << service.log().mid(logFrom).toStdString();
        card->remove();
        EXPECT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
    }

    std::unique_ptr<virtualcard::VpcdCard> insertCard()
    {
        std::unique_ptr<virtualcard::VpcdCard> card(new virtualcard::VpcdCard(
            smartcardtest::fixtureImage("insurance-card-gen1.json"), virtualcard::VpcdCard::firstPort));
        EXPECT_TRUE(card->insert()) << "is pcscd with vpcd running (scripts/test-services.sh start)?";
        return card;
    }

    testsupport::LogCapture log;
};

} // namespace

TEST_F(LibraryCardRoad, InsertedCardBecomesTheCardContentAndLeavesWithIt)
{
    Library library(base());
    QList<domain::Patient> cards;
    QObject::connect(&library.service.provider(), &context::Provider::cardContentChanged,
                     [&cards](const domain::Patient &patient) { cards << patient; });
    library.service.initialize();
    ASSERT_GE(settle(library), 0);

    std::unique_ptr<virtualcard::VpcdCard> card = insertCard();
    ASSERT_TRUE(waitUntil([&] { return !cards.isEmpty(); })) << service.log().toStdString();
    EXPECT_TRUE(cards.first().id().contains("vumocard_")) << cards.first().id().toStdString();
    // The card's insured person number.
    EXPECT_EQ(domain::util::findVekaNr(cards.first().identifier()), QStringList{"7560000000001"});

    card->remove();
    ASSERT_TRUE(waitUntil([&] { return cards.size() == 2; })) << service.log().toStdString();
    EXPECT_TRUE(cards.last().id().isEmpty());
    EXPECT_TRUE(cards.last().identifier().isEmpty());
}

TEST_F(LibraryCardRoad, LinkComesBackAfterARestartOfTheService)
{
    RepositoryLink link(base());
    using webservice::request::CheckContext;
    QList<CheckContext::Outcome> checks;
    QObject::connect(&link.local, &LocalContextProvider::contextChecked,
                     [&checks](CheckContext::Outcome outcome) { checks << outcome; });
    link.repository.initialize();
    domain::Patient patient;
    patient.setId("p-1");
    link.repository.setPatient(patient);
    domain::Group user;
    user.setName("Praxis Beispiel");
    link.repository.setUserProfile(user);
    const QString id = link.local.contextId();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return link.log.lines.contains("published") && link.availability() == QStringList{available}; }));

    const int checksBefore = checks.size();
    service.stop();
    // The open poll fails, then every run of the loop asks in vain whether
    // the context is still there: announced when the message changes, not
    // on every retry.
    ASSERT_TRUE(waitUntil([&] { return checks.size() >= checksBefore + 3; })) << link.log.lines.join('\n').toStdString();
    patient.setId("p-2");
    link.repository.setPatient(patient);
    ASSERT_TRUE(waitUntil([&] { return checks.size() >= checksBefore + 5; }));
    const QList<CheckContext::Outcome> whileDown = checks.mid(checksBefore);
    EXPECT_EQ(whileDown.count(CheckContext::Unreachable), whileDown.size());
    const QStringList down = link.availability().mid(1);
    ASSERT_FALSE(down.isEmpty());
    for (int i = 0; i < down.size(); ++i) {
        EXPECT_TRUE(down[i].startsWith("serviceAvailableChanged false ")) << down[i].toStdString();
        if (i > 0) {
            EXPECT_NE(down[i], down[i - 1]);
        }
    }

    // The restarted service holds a new context with what was set while it
    // was away; nothing under the former id.
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    // Back by the loop's next run at the latest.
    const int pausesBefore = pauses();
    ASSERT_TRUE(waitUntil([&] { return link.availability().endsWith(available); }, 60000))
        << link.log.lines.join('\n').toStdString();
    EXPECT_LE(pauses() - pausesBefore, 1) << log.dump().toStdString();
    EXPECT_EQ(givenUp(), 0) << log.dump().toStdString();
    ASSERT_NE(link.local.contextId(), id);
    const QJsonObject context = serviceContext(link.local.contextId());
    EXPECT_EQ(member(context, "patient/id").toString(), "p-2");
    EXPECT_EQ(member(context, "user/name").toString(), "Praxis Beispiel");
    EXPECT_TRUE(serviceContext(id).isEmpty());

    std::unique_ptr<virtualcard::VpcdCard> card = insertCard();
    EXPECT_TRUE(waitUntil([&] {
        return !link.log.lines.filter(QRegularExpression("^cardContentChanged .*vumocard_")).isEmpty();
    })) << service.log().toStdString();
    card->remove();
    EXPECT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
}

TEST_F(LibraryCardRoad, NextCardArrivesAfterTheServiceWasKilledWhileTheLibraryWaited)
{
    FollowedLibrary followed(base());
    ASSERT_GE(settle(followed.library), 0);
    const QString id = followed.library.id();

    // Killed as a crash and started again on the same port, as socket
    // activation does at the next connection.
    service.kill();
    const int logFrom = service.log().size();
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    expectNextCard(followed, id, logFrom);
}

// Away long enough for the library's checks to find nobody, then back: one
// new context, made once the new process answers.
TEST_F(LibraryCardRoad, NextCardArrivesAfterTheServiceStayedAwayLongerThanTheLibrarysPause)
{
    using webservice::request::CheckContext;
    FollowedLibrary followed(base());
    ASSERT_GE(settle(followed.library), 0);
    const QString id = followed.library.id();
    LocalContextProvider *local = followed.library.local.get();
    // The loop's pauses so far at each answer that nobody is there.
    QList<int> unreachable;
    int creations = 0;
    QObject::connect(local, &LocalContextProvider::contextChecked, [&](CheckContext::Outcome outcome) {
        if (outcome == CheckContext::Unreachable)
            unreachable << pauses();
    });
    QObject::connect(local, &LocalContextProvider::createContextSuccess, [&] { ++creations; });
    QObject::connect(local, &LocalContextProvider::createContextError, [&] { ++creations; });

    // Stopped with its socket: every connection is refused. The first check
    // answers at once; the second comes from the loop's run after its pause.
    service.stop();
    ASSERT_TRUE(waitUntil([&] { return unreachable.size() >= 2; }, 60000))
        << followed.library.log.lines.join('\n').toStdString();
    EXPECT_EQ(unreachable[1] - unreachable[0], 1) << log.dump().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("The loop runs again after its pause of %1 ms.")
                            .arg(context::Repository::defaultRetryInterval),
                        repositoryCategory),
              pauses());
    // A service out of reach may still hold the context: the library keeps
    // its id and asks for no other until an answer says the context is gone.
    // A creation sent now would never reach the daemon's log, so the
    // library's own answers count the attempts.
    EXPECT_EQ(followed.library.id(), id);
    EXPECT_EQ(creations, 0);

    const int logFrom = service.log().size();
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    expectNextCard(followed, id, logFrom);
}

TEST_F(LibraryCardRoad, NextCardArrivesAfterARestartBetweenTwoPolls)
{
    FollowedLibrary followed(base());
    ASSERT_GE(settle(followed.library), 0);
    const QString id = followed.library.id();

    // The library has its answer and is about to poll again: its next poll
    // goes to the new process, on an id that process does not hold, and no
    // request of the library fails.
    bool restarted = false;
    int logFrom = 0;
    QString why;
    QObject::connect(followed.library.local.get(), &LocalContextProvider::getContextSuccess, [&] {
        if (restarted)
            return;
        restarted = true;
        service.kill();
        logFrom = service.log().size();
        EXPECT_TRUE(service.start(&why)) << why.toStdString();
    });
    put(id, {{"input", "restart"}});
    ASSERT_TRUE(waitUntil([&] { return restarted; }));
    ASSERT_TRUE(service.isRunning()) << why.toStdString();
    expectNextCard(followed, id, logFrom);
}

// Back with a new identity, as after a purge and a new install: the library
// trusts the new authority without a restart, and the next card arrives.
TEST_F(LibraryCardRoad, NextCardArrivesAfterTheServiceRenewedItsAuthority)
{
    // The port the library knows as its service's: only there does it read
    // the authority again.
    setUserSetting(webservice::localServicePortKey(), service.port());
    FollowedLibrary followed(base());
    ASSERT_GE(settle(followed.library), 0);
    const QString id = followed.library.id();

    service.kill();
    const QDir conf = QFileInfo(service.authorityFile()).dir();
    for (const char *name : {"vumo-service.key", "vumo-service.crt", "vumo-service-ca.crt"})
        ASSERT_TRUE(QFile::remove(conf.filePath(name))) << name;
    const int logFrom = service.log().size();
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    expectNextCard(followed, id, logFrom);
}
