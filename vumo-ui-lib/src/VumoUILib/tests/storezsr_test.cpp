// The ZSR credential dialog's registry lookups from the store, against a
// fake registry over TLS: the first number or name found, an empty text
// when none, and nothing when the lookup fails.
#include "storetestsupport.h"

#include <outsidepeertest.h>

#include <VumoUILib/smis/smislookup.h>

#include <QSettings>
#include <QSignalSpy>

using outsidetest::answer;

namespace {

const QString registryPath = QStringLiteral("/smis2-webmed/serviceprovider/");

class StoreZsrLookups : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        peer = startPeer("smis", Trusted);
        QSettings().setValue(smis::urlKey(), peer->baseUrl() + registryPath);
        pieces.reset(new Pieces);
    }

    void answerWith(int status, const QByteArray &entries)
    {
        peer->setAnswer("GET", registryPath, answer(status, "application/json", R"({"data": )" + entries + "}"));
    }

    // Dispatches the action and waits until the registry was asked and the
    // lookup is gone; the texts the signal carried.
    QStringList lookUp(const Actions::Action &action, void (ApplicationStore::*signal)(QString))
    {
        QStringList texts;
        const QMetaObject::Connection connection
            = QObject::connect(&pieces->store, signal, [&](const QString &text) { texts << text; });
        const int asked = peer->requests().size();
        pieces->store.dispatch(action);
        EXPECT_TRUE(peer->waitForRequests(asked + 1));
        EXPECT_TRUE(outsidetest::waitUntil([&] { return pieces->store.children().isEmpty(); }));
        QObject::disconnect(connection);
        return texts;
    }

    struct Pieces
    {
        storetest::Repository repository;
        storetest::AccountService configurationService{repository};
        SettingService settingService;
        ApplicationModel applicationModel;
        storetest::RecordingStore store{configurationService, repository, settingService, applicationModel};
    };

    std::unique_ptr<fakepeers::FakePeer> peer;
    std::unique_ptr<Pieces> pieces;
};

TEST_F(StoreZsrLookups, FirstAnswerOrEmptyTextOrNothing)
{
    const auto zsr = [this] {
        return lookUp(Actions::zsrCredentialDialogGetZsrFromGln("7601000000019"), &ApplicationStore::zsrDialogZsrForGlnChanged);
    };
    const auto name = [this] {
        return lookUp(Actions::zsrCredentialDialogGetNameFromZsr("Z1"), &ApplicationStore::zsrDialogNameForZsrChanged);
    };

    answerWith(200, R"([{"descr1": "Anna", "descr2": "Doe", "refno": [{"code": "ZSRNR", "value": "Z1"},)"
                    R"( {"code": "ZSRNR", "value": "Z2"}]}, {"descr1": "Bea", "refno": [{"code": "ZSRNR", "value": "Z3"}]}])");
    EXPECT_EQ(zsr(), QStringList{"Z1"});
    EXPECT_EQ(name(), QStringList{"Doe Anna"});

    answerWith(200, "[]");
    EXPECT_EQ(zsr(), QStringList{QString()});
    EXPECT_EQ(name(), QStringList{QString()});

    answerWith(500, R"("broken")");
    EXPECT_EQ(zsr(), QStringList());
    EXPECT_EQ(name(), QStringList());
}

} // namespace
