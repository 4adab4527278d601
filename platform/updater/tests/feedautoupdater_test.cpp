/*
 * Runs the updater against small TLS servers on loopback and checks what it reports, shows,
 * requests and stores. The fixture makes the test's own authority acceptable, sets the
 * application's version and names, and gives helpers that run one check and collect the open
 * message boxes. Server and updater share one thread, so requests move only while the event loop
 * runs, mostly inside QSignalSpy::wait(). A test therefore sets up the peer's answer first, waits
 * for checkFinished and then looks at boxes, recorded requests and settings.
 */
#include <updater/feedautoupdater.h>

#include <testsupport/logcapture.h>
#include <testsupport/reservedport.h>
#include <testsupport/tempenvironment.h>
#include <testsupport/testcertificates.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using updater::CheckOutcome;
using updater::FeedAutoUpdater;

namespace {

// An upper limit only: a wait ends as soon as the signal arrives.
const int waitMs = 10000;
const QString feedPath = QStringLiteral("/vumo/updates.rss");

// Keeps the given order and ends each link with its version, so a test can tell which item was
// chosen. The versions go in unescaped and must be plain XML text.
QByteArray feed(const QStringList &versions)
{
    QByteArray items;
    for (const QString &version : versions) {
        items += "<item><title>Vumo " + version.toUtf8() + "</title><vumo:version>" + version.toUtf8()
                 + "</vumo:version><link>https://www.orlaxe.test/vumo/" + version.toUtf8() + "</link></item>";
    }
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vumo=\"urn:ch.orlaxe.vumo:update\"><channel>"
           "<title>Vumo</title>"
           + items + "</channel></rss>";
}

// A file that cannot be opened gives empty bytes and so a null key or certificate, which shows up
// only later, as a failed handshake.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The update server on loopback over TLS: answers every request with the
// feed, or never answers. Records each request's first line.
class FeedPeer : public QTcpServer
{
public:
    // The server's own certificate comes first, then the intermediate one: the client is given
    // only the root and needs the link between them to verify the server.
    explicit FeedPeer(const testsupport::TestChainFiles &chain)
        : m_key(readFile(chain.serverKey), QSsl::Rsa)
        , m_chain({QSslCertificate(readFile(chain.serverCertificate)),
                   QSslCertificate(readFile(chain.intermediateCertificate))})
    {
        // No port is named, so the system picks a free one and url() is useful only from here on.
        // Several peers can run side by side.
        listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(feedPath); }

    // Read when a request is answered, not when the peer is built, so a test can change the feed
    // between checks.
    QByteArray body;
    bool silent = false;
    QStringList requests;

protected:
    // Taking the raw descriptor lets the connection be a QSslSocket instead of the plain socket
    // QTcpServer would make. The peer is its parent, so open connections end with the peer.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setPrivateKey(m_key);
        socket->setLocalCertificateChain(m_chain);
        // One buffer per connection, kept alive by the handler that holds it, because a request
        // may arrive in several pieces.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            // The blank line ends the headers, and a GET has no body to wait for.
            const int end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            requests << QString::fromUtf8(received->left(received->indexOf("\r\n")));
            received->clear();
            // The request is already recorded and the connection stays open, so the client sees
            // silence rather than a closed connection.
            if (silent)
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: close\r\n"
                          "Content-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Pending bytes are still written before the connection closes, so the answer is not
            // cut off.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Comes last: the key and chain must be in place before the handshake begins.
        socket->startServerEncryption();
    }

private:
    QSslKey m_key;
    QList<QSslCertificate> m_chain;
};

class FeedAutoUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a missing certificate chain.
        ASSERT_TRUE(dir.isValid());
        chain = testsupport::makeTestChain(dir.filePath("trusted"));
        ASSERT_TRUE(chain.ok) << qPrintable(chain.error);
        // The application trusts what the system trusts; here that is the
        // test's own authority.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(chain.rootCertificate);
        // The default holds for the whole process and is not restored; each test adds its own new
        // root to it. It must be set before a request is made.
        QSslConfiguration::setDefaultConfiguration(configuration);
        QCoreApplication::setApplicationVersion("4.1.15");
        // The user settings keep the last check.
        QCoreApplication::setOrganizationDomain("orlaxe.test");
        // These names decide which settings QSettings() opens, so they must be set before an
        // updater is built or a test writes the last check.
        QCoreApplication::setApplicationName("VumoUI");
    }

    void TearDown() override
    {
        // A box left open by a failed assertion would otherwise be counted by the next test.
        // Closed boxes may also still be here, as their deletion waits for the event loop.
        for (QWidget *widget : QApplication::topLevelWidgets())
            delete widget;
    }

    QString writeInstallSettings(const QByteArray &content)
    {
        // The path is the same on each call, so a second call in one test replaces the first
        // settings.
        const QString path = dir.filePath("VumoUI-install.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Runs a check for the user and returns its outcome.
    CheckOutcome userCheck(FeedAutoUpdater &updater, int timeoutMs = waitMs)
    {
        // Connected before the check starts, because a refused address emits the signal inside
        // checkForUpdates(). For the same reason the spy is tested before waiting: a wait begun
        // afterwards would miss that signal.
        QSignalSpy finished(&updater, &FeedAutoUpdater::checkFinished);
        updater.checkForUpdates();
        if (finished.isEmpty() && !finished.wait(timeoutMs))
            return CheckOutcome();
        // When the wait runs out, the default outcome above is returned instead: Failed with an
        // empty error. Tests that expect a failure therefore check the error text too.
        return finished.first().first().value<CheckOutcome>();
    }

    // The texts of the message boxes shown, each closed.
    static QStringList takeMessages()
    {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // A closed box stays among the top-level widgets until it is deleted, so only visible
            // ones count. Without this a message could be taken twice.
            if (box && box->isVisible()) {
                texts << box->text();
                box->close();
            }
        }
        return texts;
    }

    testsupport::TempEnvironment env;
    QTemporaryDir dir;
    testsupport::TestChainFiles chain;
};

TEST_F(FeedAutoUpdaterTest, newerVersionIsToldWithItsLinkAndOnlyTheFeedIsRequested)
{
    FeedPeer peer(chain);
    // The newest item need not come first.
    peer.body = feed({"4.1.14", "4.3.0", "4.2.7"});
    // With no settings file there is no interval, so the user's check is the only one and the
    // request count below is exact.
    FeedAutoUpdater updater(peer.url(), QString());

    const CheckOutcome outcome = userCheck(updater);
    EXPECT_EQ(outcome.kind, CheckOutcome::NewerVersion) << qPrintable(outcome.error);
    EXPECT_TRUE(outcome.userInitiated);
    EXPECT_EQ(outcome.version, "4.3.0");
    EXPECT_EQ(outcome.link, QUrl("https://www.orlaxe.test/vumo/4.3.0"));
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("Vumo 4.3.0 is available; you have 4.1.15.")) << qPrintable(messages.first());
    EXPECT_TRUE(messages.first().contains("href=\"https://www.orlaxe.test/vumo/4.3.0\"")) << qPrintable(messages.first());
    // One request in all: the page of the new version is named in the box but not fetched.
    EXPECT_EQ(peer.requests, QStringList({"GET " + feedPath + " HTTP/1.1"}));
}

TEST_F(FeedAutoUpdaterTest, equalOrOlderVersionIsUpToDate)
{
    // Equal, equal once the missing part counts as 0, and older: in 4.0.99 the 0 against 1 decides
    // before 99 meets 15. Likewise 3.9 is older because 3 is below 4.
    for (const QString &offered : {QStringLiteral("4.1.15"), QStringLiteral("4.1.15.0"), QStringLiteral("4.0.99")}) {
        FeedPeer peer(chain);
        peer.body = feed({"3.9", offered});
        FeedAutoUpdater updater(peer.url(), QString());
        EXPECT_EQ(userCheck(updater).kind, CheckOutcome::UpToDate) << qPrintable(offered);
        EXPECT_EQ(takeMessages(), QStringList("Vumo 4.1.15 is up to date.")) << qPrintable(offered);
    }
}

TEST_F(FeedAutoUpdaterTest, unreachableUntrustedUnreadableOrPlainFeedFailsTheCheck)
{
    // A second authority that is not added to the TLS defaults, so its server's certificate cannot
    // be verified.
    const testsupport::TestChainFiles stranger = testsupport::makeTestChain(dir.filePath("stranger"));
    ASSERT_TRUE(stranger.ok) << qPrintable(stranger.error);
    FeedPeer untrusted(stranger);
    // 9.0 is newer than 4.1.15, so a check that wrongly got through would report NewerVersion
    // instead of Failed.
    untrusted.body = feed({"9.0"});
    FeedPeer unreadable(chain);
    // Well-formed XML, so it is the root element's name that is refused, not the syntax.
    unreadable.body = "<html><body>Maintenance</body></html>";
    FeedPeer plain(chain);
    plain.body = feed({"9.0"});
    const testsupport::ReservedPort closed;
    const QString closedUrl = QStringLiteral("https://127.0.0.1:%1/feed").arg(closed.port());

    const struct
    {
        const char *name;
        QString url;
    } cases[] = {
        {"unreachable", closedUrl},
        {"untrusted", untrusted.url()},
        {"not a feed", unreadable.url()},
        {"plain http", QString(plain.url()).replace("https:", "http:")},
        {"none", QString()},
    };
    // The empty address has no settings to fall back on, so it stays empty and is refused like the
    // plain http one, inside the call.
    for (const auto &c : cases) {
        FeedAutoUpdater updater(c.url, QString());
        const CheckOutcome outcome = userCheck(updater);
        EXPECT_EQ(outcome.kind, CheckOutcome::Failed) << c.name;
        EXPECT_FALSE(outcome.error.isEmpty()) << c.name;
        const QStringList messages = takeMessages();
        ASSERT_EQ(messages.size(), 1) << c.name;
        EXPECT_TRUE(messages.first().startsWith("The check for updates failed.")) << c.name;
    }
    // Refused before any request: neither plain text nor no address reaches a peer.
    EXPECT_TRUE(plain.requests.isEmpty());
}

TEST_F(FeedAutoUpdaterTest, silentFeedFailsAfterTheTimeOut)
{
    FeedPeer peer(chain);
    peer.silent = true;
    FeedAutoUpdater updater(peer.url(), QString());
    // The wait has to outlast the updater's own limit: 30000 + 10000 = 40000 ms. The test really
    // takes about 30 seconds.
    const CheckOutcome outcome = userCheck(updater, FeedAutoUpdater::TimeoutMs + waitMs);
    EXPECT_EQ(outcome.kind, CheckOutcome::Failed);
    // The request did arrive, so the failure comes from the missing answer and not from the
    // connection.
    EXPECT_EQ(peer.requests.size(), 1);
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("did not answer within 30 seconds")) << qPrintable(messages.first());
}

TEST_F(FeedAutoUpdaterTest, timedChecksFromTheInstallSettingsSpeakOnlyOfANewerVersion)
{
    FeedPeer peer(chain);
    peer.body = feed({"4.1.15"});
    // The address given to the constructor wins over the settings' one.
    const QString settings = writeInstallSettings("[updates]\nfeedUrl=" + peer.url().toUtf8() + "\ncheckInterval=1\n");
    FeedAutoUpdater fromSettings(QString(), settings);
    EXPECT_EQ(fromSettings.feedUrl(), QUrl(peer.url()));
    // This updater is gone at the end of the statement, before the event loop runs, so its queued
    // start check never takes place.
    EXPECT_EQ(FeedAutoUpdater("https://other.test/feed", settings).feedUrl(), QUrl("https://other.test/feed"));

    QSignalSpy finished(&fromSettings, &FeedAutoUpdater::checkFinished);
    ASSERT_TRUE(finished.wait(waitMs));
    // Taken out of the spy, so that the loop below sees only later checks.
    CheckOutcome outcome = finished.takeFirst().first().value<CheckOutcome>();
    EXPECT_FALSE(outcome.userInitiated);
    EXPECT_EQ(outcome.kind, CheckOutcome::UpToDate);
    EXPECT_TRUE(takeMessages().isEmpty());

    // Checks already under way may still find the old feed; they stay silent
    // too, until one finds the newer version.
    peer.body = feed({"4.2"});
    do {
        // A check may have finished since the last look, and wait() reports only new signals, so
        // the spy is tested first.
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(waitMs));
        outcome = finished.takeFirst().first().value<CheckOutcome>();
        EXPECT_FALSE(outcome.userInitiated);
        if (outcome.kind == CheckOutcome::UpToDate) {
            EXPECT_TRUE(takeMessages().isEmpty());
        }
    } while (outcome.kind == CheckOutcome::UpToDate);
    EXPECT_EQ(outcome.kind, CheckOutcome::NewerVersion);
    const QStringList messages = takeMessages();
    // The loop stops at the first newer version, before the timer's next check can open a second
    // box.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("Vumo 4.2 is available")) << qPrintable(messages.first());
}

// A check is due at start when the last successful one is an interval old
// or older; the clock is the test's.
TEST_F(FeedAutoUpdaterTest, startChecksWhenTheLastCheckIsAnIntervalOld)
{
    FeedPeer peer(chain);
    peer.body = feed({"4.1.15"});
    // 86400 seconds are one day, so no timer check falls within the test and any automatic check
    // comes from the start.
    const QString settings =
        writeInstallSettings("[updates]\nfeedUrl=" + peer.url().toUtf8() + "\ncheckInterval=86400\n");
    const QDateTime now(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC);
    const FeedAutoUpdater::Clock clock = [&now] { return now; };
    // Must match the updater's log text word for word, or the cases that expect a check fail.
    const QString due = QStringLiteral("An update check is due at start");

    // The middle cases surround the limit: one day is 86400 seconds and just enough, one hour is
    // 3600 and too little. A time ahead of the clock counts as unknown.
    const struct
    {
        const char *name;
        QVariant lastCheck;
        bool checks;
    } cases[] = {
        {"never checked", QVariant(), true},
        {"two days ago", now.addDays(-2), true},
        {"exactly one interval ago", now.addDays(-1), true},
        {"one hour ago", now.addSecs(-3600), false},
        {"ahead of the clock", now.addDays(3), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed rather than left alone, since a stored time would hide the case
        // without one.
        if (c.lastCheck.isValid())
            QSettings().setValue("updates/lastCheck", c.lastCheck);
        else
            QSettings().remove("updates/lastCheck");
        peer.requests.clear();
        // Starts before the updater is built, because the constructor itself logs that a check is
        // due.
        testsupport::LogCapture log;
        FeedAutoUpdater updater(QString(), settings, nullptr, clock);
        EXPECT_EQ(log.contains(due), c.checks);
        // Early enough although the updater already exists: its start check waits for the event
        // loop, which has not run yet.
        QSignalSpy finished(&updater, &FeedAutoUpdater::checkFinished);
        if (c.checks) {
            ASSERT_TRUE(finished.wait(waitMs));
            const CheckOutcome outcome = finished.first().first().value<CheckOutcome>();
            EXPECT_FALSE(outcome.userInitiated);
            EXPECT_EQ(outcome.kind, CheckOutcome::UpToDate);
            EXPECT_EQ(peer.requests.size(), 1);
            // The time of this check is kept.
            EXPECT_EQ(QSettings().value("updates/lastCheck").toDateTime(), now);
        } else {
            // Only the user's own check reaches the feed.
            EXPECT_EQ(userCheck(updater).kind, CheckOutcome::UpToDate);
            // A start check would have run in the same event loop and raised this count to 2.
            EXPECT_EQ(peer.requests.size(), 1);
            EXPECT_FALSE(log.contains(QStringLiteral("on time")));
        }
        // The user's check opened a box; it is closed here so that it does not stay open into the
        // next case.
        takeMessages();
    }
}

// A failed check keeps the time of the last answer: the next start tries
// again.
TEST_F(FeedAutoUpdaterTest, failedCheckAtStartIsTriedAgainAtTheNextStart)
{
    FeedPeer peer(chain);
    peer.body = feed({"4.1.15"});
    const QDateTime lastAnswer(QDate(2026, 3, 8), QTime(8, 0), Qt::UTC);
    // The clock reads this variable by reference, so moving it later moves the time the updater
    // sees.
    QDateTime now(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC);
    const FeedAutoUpdater::Clock clock = [&now] { return now; };
    // Two days before the first start, with an interval of one day: a check is due.
    QSettings().setValue("updates/lastCheck", lastAnswer);

    // Nothing listens at this address.
    const testsupport::ReservedPort closed;
    const QString unreachable = QStringLiteral("https://127.0.0.1:%1/vumo/updates.rss").arg(closed.port());
    {
        // The block ends this updater as leaving the application would; only the user settings
        // carry over to the next one.
        FeedAutoUpdater updater(QString(), writeInstallSettings("[updates]\nfeedUrl=" + unreachable.toUtf8()
                                                                  + "\ncheckInterval=86400\n"),
                                nullptr, clock);
        QSignalSpy finished(&updater, &FeedAutoUpdater::checkFinished);
        ASSERT_TRUE(finished.wait(waitMs));
        EXPECT_EQ(finished.first().first().value<CheckOutcome>().kind, CheckOutcome::Failed);
        EXPECT_EQ(QSettings().value("updates/lastCheck").toDateTime(), lastAnswer);
        // Automatic checks tell the user only of a newer version.
        EXPECT_TRUE(takeMessages().isEmpty());
    }

    // The next start, an hour later, with the feed back.
    now = now.addSecs(3600);
    FeedAutoUpdater updater(QString(), writeInstallSettings("[updates]\nfeedUrl=" + peer.url().toUtf8()
                                                              + "\ncheckInterval=86400\n"),
                            nullptr, clock);
    QSignalSpy finished(&updater, &FeedAutoUpdater::checkFinished);
    ASSERT_TRUE(finished.wait(waitMs));
    EXPECT_EQ(finished.first().first().value<CheckOutcome>().kind, CheckOutcome::UpToDate);
    EXPECT_EQ(peer.requests.size(), 1);
    // The answered check stores the moved time, 49 hours after the old one.
    EXPECT_EQ(QSettings().value("updates/lastCheck").toDateTime(), now);
}

} // namespace
