// Runs inside a keyring session of its own (tools/keyring/session.sh);
// secret-tool looks at the items from outside.
#include <secretstorage.h>

#include <keychain/keychain.h>
#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>

#include <typingtarget/xvfbdisplay.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace VumoUILib::secretstorage;

namespace {

const QString storageCategory = QStringLiteral("ch.orlaxe.vumo.suite.secretstorage.keyring");

// Which handler ran, and with what, while one request was emitted.
template <typename Success, typename Error>
struct Outcome
{
    int successCalls = 0;
    int errorCalls = 0;
    Success success;
    Error error;

    std::function<void(Success)> onSuccess()
    {
        return [this](Success value) {
            ++successCalls;
            success = value;
        };
    }
    std::function<void(Error)> onError()
    {
        return [this](Error value) {
            ++errorCalls;
            error = value;
        };
    }
    bool succeeded() const { return successCalls == 1 && errorCalls == 0; }
    bool failed() const { return successCalls == 0 && errorCalls == 1; }
};

class SecretStorageTest : public ::testing::Test
{
protected:
    void SetUp() override { service.reconnectToUISecretStorageServiceAdapter(&adapter); }

    auto store(const SecretJsonObject &secret)
    {
        Outcome<StoreSuccess<SecretJsonObject::ID>, StoreError<SecretJsonObject>> outcome;
        emit adapter.store(secret, outcome.onSuccess(), outcome.onError());
        return outcome;
    }
    auto update(const SecretJsonObject &secret)
    {
        Outcome<UpdateSuccess<SecretJsonObject::ID>, UpdateError<SecretJsonObject>> outcome;
        emit adapter.update(secret, outcome.onSuccess(), outcome.onError());
        return outcome;
    }
    auto fetch(const SecretJsonObject::ID &id)
    {
        Outcome<FetchSuccess<SecretJsonObject>, FetchError<SecretJsonObject::ID>> outcome;
        emit adapter.fetch(id, outcome.onSuccess(), outcome.onError());
        return outcome;
    }

    ServiceAdapter adapter;
    VumoSuiteMacos::secretstorage::SecretStorageService service;
};

TEST_F(SecretStorageTest, jsonSecretIsStoredOnceUpdatedAndReadBackWithoutAccount)
{
    testsupport::LogCapture log;
    const QString id = QStringLiteral("ch.orlaxe.vumo.cloud.account");
    const QJsonObject token{{"access_token", "acc-3f9a"},
                            {"refresh_token", "ref-77c1"},
                            {"user", QJsonObject{{"name", "Anna Muster"}}},
                            {"scopes", QJsonArray{"read", "write"}}};
    const SecretJsonObject secret{{id}, token};

    const auto stored = store(secret);
    ASSERT_TRUE(stored.succeeded());
    EXPECT_EQ(stored.success.id.key, id);

    // The library answers a refused store with an update of the same secret.
    SecretJsonObject renewed = secret;
    renewed.object.insert("access_token", "acc-9d02");
    const auto again = store(renewed);
    ASSERT_TRUE(again.failed());
    EXPECT_EQ(again.error.secret.id.key, id);
    EXPECT_EQ(again.error.secret.object, renewed.object);
    EXPECT_EQ(again.error.code, 0);
    const auto updated = update(again.error.secret);
    ASSERT_TRUE(updated.succeeded());
    EXPECT_EQ(updated.success.id.key, id);

    const auto fetched = fetch({id});
    ASSERT_TRUE(fetched.succeeded());
    EXPECT_EQ(fetched.success.secret.id.key, id);
    EXPECT_EQ(fetched.success.secret.object, renewed.object);

    const auto items = keychaintest::secretToolSearch({"server", id});
    ASSERT_EQ(items.size(), 1);
    // A JSON secret has no account at all, not an empty one.
    EXPECT_FALSE(items.first().contains("account")) << items.first().value("account").toStdString();

    // The JSON requests log the same texts as the name-password ones, and
    // never the secret.
    EXPECT_TRUE(log.contains("Attempting storing of secretNamePassword key \"" + id + "\"", storageCategory));
    EXPECT_TRUE(log.contains("Error happened at attempt to store key. \"" + id + "\"", storageCategory));
    EXPECT_TRUE(log.contains("Successfully updated key \"" + id + "\"", storageCategory));
    for (const char *secretText : {"acc-3f9a", "acc-9d02", "ref-77c1", "Anna Muster"})
        EXPECT_FALSE(log.contains(secretText)) << secretText;
}

TEST_F(SecretStorageTest, missingItemsFailAndUnreadableDataFetchesAsEmptyObject)
{
    testsupport::LogCapture log;
    const auto missing = fetch({"absent"});
    ASSERT_TRUE(missing.failed());
    EXPECT_EQ(missing.error.id.key, "absent");
    EXPECT_EQ(missing.error.code, 0);
    EXPECT_TRUE(log.contains("Error happened at attempt to retrieve key \"absent\"", storageCategory));
    EXPECT_TRUE(log.contains("Error code:", storageCategory));

    const SecretJsonObject nothing{{"absent"}, QJsonObject{{"a", 1}}};
    const auto notUpdated = update(nothing);
    ASSERT_TRUE(notUpdated.failed());
    EXPECT_EQ(notUpdated.error.secret.object, nothing.object);
    EXPECT_EQ(notUpdated.error.code, 0);

    // Items written by others, under an id the library uses.
    ASSERT_TRUE(keychain::Keychain::addSecret("foreign", QString(), "{}").ok());
    for (const QByteArray &data : {QByteArray("not json"), QByteArray("[1, 2]"), QByteArray()}) {
        ASSERT_TRUE(keychain::Keychain::updateSecret("foreign", QString(), data).ok());
        const auto fetched = fetch({"foreign"});
        ASSERT_TRUE(fetched.succeeded()) << data.constData();
        EXPECT_TRUE(fetched.success.secret.object.isEmpty()) << data.constData();
    }
}

TEST_F(SecretStorageTest, namePasswordSecretKeepsItsNameAndAnEmptyPassword)
{
    testsupport::LogCapture log;
    const SecretNamePassword secret{{"ch.orlaxe.vumo.portal"}, "anna.muster", QString()};

    Outcome<StoreSuccess<SecretNamePassword::ID>, StoreError<SecretNamePassword>> stored;
    emit adapter.store(secret, stored.onSuccess(), stored.onError());
    ASSERT_TRUE(stored.succeeded());

    Outcome<FetchSuccess<SecretNamePassword>, FetchError<SecretNamePassword::ID>> fetched;
    emit adapter.fetch(secret.id, fetched.onSuccess(), fetched.onError());
    ASSERT_TRUE(fetched.succeeded());
    EXPECT_EQ(fetched.success.secret.id.key, secret.id.key);
    EXPECT_EQ(fetched.success.secret.name, "anna.muster");
    EXPECT_TRUE(fetched.success.secret.password.isEmpty());

    // Found by id and name.
    SecretNamePassword changed = secret;
    changed.password = QStringLiteral("pw-51e8");
    Outcome<UpdateSuccess<SecretNamePassword::ID>, UpdateError<SecretNamePassword>> updated;
    emit adapter.update(changed, updated.onSuccess(), updated.onError());
    ASSERT_TRUE(updated.succeeded());
    SecretNamePassword other = changed;
    other.name = QStringLiteral("someone.else");
    Outcome<UpdateSuccess<SecretNamePassword::ID>, UpdateError<SecretNamePassword>> notUpdated;
    emit adapter.update(other, notUpdated.onSuccess(), notUpdated.onError());
    ASSERT_TRUE(notUpdated.failed());
    EXPECT_EQ(notUpdated.error.secret.name, "someone.else");

    Outcome<FetchSuccess<SecretNamePassword>, FetchError<SecretNamePassword::ID>> refetched;
    emit adapter.fetch(secret.id, refetched.onSuccess(), refetched.onError());
    ASSERT_TRUE(refetched.succeeded());
    EXPECT_EQ(refetched.success.secret.password, "pw-51e8");
    EXPECT_FALSE(log.contains("pw-51e8"));
    EXPECT_FALSE(log.contains("anna.muster"));
}

// The keyring's own unlock prompt (gcr-prompter, which the session bus starts)
// on a display of the test's own, on a locked login collection.
class LockedKeyringTest : public SecretStorageTest
{
protected:
    void SetUp() override
    {
        SecretStorageTest::SetUp();
        ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
        keychaintest::run("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                    "/org/freedesktop/DBus", "--method",
                                    "org.freedesktop.DBus.UpdateActivationEnvironment",
                                    QStringLiteral("{'DISPLAY': '%1', 'NO_AT_BRIDGE': '1'}")
                                        .arg(QString::fromLatin1(display.name()))});
        ASSERT_TRUE(keychain::Keychain::addSecret("ch.orlaxe.vumo.cloud.account", QString(), "{}").ok());
        QString path;
        ASSERT_TRUE(keychain::Keychain::defaultCollectionPath(&path).ok());
        keychaintest::run("gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                                    QStringLiteral("['%1']").arg(path)});
    }

    QByteArray xdotool(const QStringList &arguments)
    {
        return keychaintest::run("xdotool", arguments, QByteArray(),
                                 {{"DISPLAY", QString::fromLatin1(display.name())}});
    }

    // The prompt's window, once it shows, or nothing once "over" says it no
    // longer can; the event loop turns meanwhile. The bus starts the prompter
    // on demand, which can take long on a busy machine: the bound only ends a
    // wait for a prompt that never comes.
    QString awaitPromptWindow(const std::function<bool()> &over, int waitMs = 120000)
    {
        const QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired() && !over()) {
            QProcess search;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("DISPLAY", QString::fromLatin1(display.name()));
            search.setProcessEnvironment(environment);
            // Awaited by its signal: a search that ends while the loop turns
            // would make waitForFinished() report a timeout from then on.
            QEventLoop loop;
            QObject::connect(&search, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                             &QEventLoop::quit);
            QObject::connect(&search, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
            QTimer::singleShot(int(qMax<qint64>(1, deadline.remainingTime())), &loop, &QEventLoop::quit);
            search.start("xdotool", {"search", "--name", "Unlock"});
            if (search.state() != QProcess::NotRunning)
                loop.exec();
            if (search.state() != QProcess::NotRunning) {
                search.kill();
                search.waitForFinished();
                break;
            }
            const QString window = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
            if (!window.isEmpty())
                return window;
            QTest::qWait(100);
        }
        return QString();
    }

    typingtarget::XvfbDisplay display;
};

TEST_F(LockedKeyringTest, requestWaitsForThePromptWithoutBlockingAndCancelIsTheUsersRefusal)
{
    testsupport::LogCapture log;
    struct Answers
    {
        int successes = 0;
        int errors = 0;
    };
    const auto answers = std::make_shared<Answers>();
    emit adapter.fetch(SecretJsonObject::ID{"ch.orlaxe.vumo.cloud.account"},
                       [answers](FetchSuccess<SecretJsonObject>) { ++answers->successes; },
                       [answers](FetchError<SecretJsonObject::ID>) { ++answers->errors; });
    // The request was put aside and the call returned unanswered: nothing of
    // this thread waits for the prompt.
    EXPECT_EQ(answers->successes + answers->errors, 0);
    EXPECT_TRUE(log.contains("The keyring is locked; waiting for the user's answer for key", storageCategory))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains("The keyring is locked: asking the user to unlock it.", "ch.orlaxe.keychain"));
    const auto answered = [answers] { return answers->successes + answers->errors > 0; };
    const QString window = awaitPromptWindow(answered);
    ASSERT_FALSE(window.isEmpty()) << (answered() ? "answered without a prompt:\n" : "no prompt:\n")
                                   << log.dump().toStdString();
    // With the prompt open and unanswered, the main thread turns: its timer
    // fires again and again.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, 60000)) << ticks;
    ticker.stop();
    EXPECT_EQ(answers->successes + answers->errors, 0);

    // Another thread asking meanwhile waits for the same prompt.
    keychain::Result fromWorker;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        QString account;
        QByteArray data;
        fromWorker = keychain::Keychain::lookupSecret("ch.orlaxe.vumo.cloud.account", &account, &data);
        workerDone = true;
    });

    // "Cancel" by its key; the prompt may still be settling, so again until
    // both answers are in. A worker that asks only after the first prompt was
    // answered (a busy machine) opens a prompt of its own: that one is
    // cancelled too.
    const QDeadlineTimer deadline(120000);
    QString current = window;
    while ((answers->errors == 0 || !workerDone) && !deadline.hasExpired()) {
        if (!current.isEmpty()) {
            xdotool({"windowfocus", current});
            QTest::qWait(200);
            xdotool({"key", "Escape"});
        }
        const QDeadlineTimer pass(1500);
        while ((answers->errors == 0 || !workerDone) && !pass.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (answers->errors != 0 && !workerDone)
            current = awaitPromptWindow([&workerDone] { return bool(workerDone); }, 2000);
    }
    if (answers->errors == 0 || !workerDone) {
        worker.detach();
        FAIL() << "the prompt was not cancelled";
    }
    worker.join();

    EXPECT_EQ(answers->errors, 1);
    EXPECT_EQ(answers->successes, 0);
    EXPECT_EQ(fromWorker.status, keychain::Status::Failed);
    EXPECT_EQ(fromWorker.message, "the user refused to unlock the keyring");
    // Once, or twice when the worker had a prompt of its own.
    EXPECT_GE(log.count("The user refused to unlock the keyring.", "ch.orlaxe.keychain"), 1) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("the user refused to unlock the keyring", storageCategory));
    EXPECT_FALSE(log.contains("no item with this id"));
}

} // namespace
