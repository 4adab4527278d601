// The swap on the real pcscd: the virtual reader "Virtual PCD 00 01" gives
// way to the token's readers and is polled again once the token leaves.
#include "pcsctestsupport.h"

#include "tokenlayertestsupport.h"

#include <orlaxe/smartcard/r3hwmanager.h>

#include <vumo/vumomanager.h>

#include <gtest/gtest.h>

using namespace smartcardtest;

namespace {

class TokenReadersOnPcscd : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const QString ini = env->writeFile(QStringLiteral("scard.ini"),
                                           "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 01,Vumo\n");
        env->setEnv("OX_SETTINGS_INI_FILE", ini.toLocal8Bit());
        SCARDCONTEXT probe = 0;
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &probe), SCARD_S_SUCCESS)
            << "pcscd is not running; start it with scripts/test-services.sh start";
        SCardReleaseContext(probe);
    }

    QStringList pcscReaders() const
    {
        QStringList names;
        for (const AbstractManagerPtr &manager : provider->getManagers()) {
            auto *pcsc = qobject_cast<PcscManager *>(manager.data());
            if (pcsc && !qobject_cast<R3hwManager *>(pcsc))
                for (const QString &name : pcsc->readerList())
                    names << name;
        }
        return names;
    }

    tokentest::FakeUsbBus usb;
    tokentest::MountTable mounts;
    simtoken::SimToken token;
    ProviderPtr provider = ProviderPtr::create();
};

TEST_F(TokenReadersOnPcscd, PcscReaderComesBackWhenTheTokenLeaves)
{
    const auto registry = QSharedPointer<vumo::VumoManager>::create(vumo::VumoPtr(new vumo::VumoDirect(
        QSharedPointer<vumo::R3ApiDevice>(new vumo::R3ApiDevice(QSharedPointer<vumo::AbstractR3Api>(new vumo::R3ApiImpl))))));
    R3hwBuilder builder(registry, provider);
    EXPECT_EQ(pcscReaders(), QStringList{slot1});

    usb.add().token = &token;
    registry->refresh();
    EXPECT_TRUE(pcscReaders().isEmpty()) << "only the token's readers are polled";
    auto *tokenManager = qobject_cast<R3hwManager *>(provider->getManagers().value(0).data());
    ASSERT_TRUE(tokenManager);
    EXPECT_EQ(tokenManager->readerList(),
              (QVector<QString>{QStringLiteral("Vumo SIM Reader 00"), QStringLiteral("Vumo Smart Card Reader 00")}));

    usb.devices[0]->token = nullptr;
    registry->refresh();
    EXPECT_EQ(pcscReaders(), QStringList{slot1});
    provider.reset();
}

} // namespace
