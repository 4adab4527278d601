// The keychain without a Secret Service: every operation fails, with one
// warning, and none waits long. Each case is meant to run in a process of its
// own (as ctest runs them): the keychain remembers a failed connection.
#include <keychain/keychain.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QLocalServer>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using keychain::Keychain;
using keychain::Status;

namespace {

void expectEveryOperationUnavailable()
{
    QString text;
    QByteArray bytes;
    keychain::Identity identity;
    QList<keychain::Identity> identities;
    const std::function<keychain::Result()> operations[] = {
        [] { return Keychain::open(); },
        [&] { return Keychain::defaultCollectionPath(&text); },
        [] { return Keychain::addSecret("id", "account", "data"); },
        [] { return Keychain::updateSecret("id", "account", "data"); },
        [&] { return Keychain::lookupSecret("id", &text, &bytes); },
        [&] { return Keychain::identityByReference(QByteArray(16, 'r'), &identity); },
        [&] { return Keychain::identityByPublicKeyHash(QByteArray(20, 'h'), &identity); },
        [&] { return Keychain::identities(&identities); },
        [] { return Keychain::removeIdentity(QByteArray(16, 'r')); },
        [] { return Keychain::setPreferredIdentity("https://records.example/", QByteArray(16, 'r')); },
        [&] { return Keychain::preferredIdentity("https://records.example/", &bytes); },
    };
    for (const auto &operation : operations)
        EXPECT_EQ(int(Status::Unavailable), int(operation().status));
}

class KeychainWithoutServiceTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // No X display either, or D-Bus would try to start a bus of its own.
        env->unsetEnv("DISPLAY");
    }
};

TEST_F(KeychainWithoutServiceTest, NoSessionBus)
{
    env->setEnv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + env->path("no-bus")).toLocal8Bit());
    const testsupport::LogCapture log;
    expectEveryOperationUnavailable();
    EXPECT_EQ(1, log.count("No Secret Service, the keychain cannot be used:", "ch.orlaxe.keychain")) << log.dump().toStdString();
}

TEST_F(KeychainWithoutServiceTest, SilentSessionBus)
{
    // A socket that takes connections and never answers: the connection is
    // given up after the keychain's time-out, once for all operations.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(env->path("silent-bus")));
    env->setEnv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + silent.fullServerName()).toLocal8Bit());
    const testsupport::LogCapture log;
    expectEveryOperationUnavailable();
    EXPECT_LE(log.count("No Secret Service, the keychain cannot be used:", "ch.orlaxe.keychain"), 1);
}

} // namespace
