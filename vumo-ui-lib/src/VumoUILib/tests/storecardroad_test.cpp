// The store behind the library's context link, against the daemon with the
// device and context plug-ins reading the first virtual reader: an inserted
// insurance card becomes the card number and a matching item, and leaves the
// number empty when it is removed.
#include "contexttest.h"
#include "pcsctestsupport.h"
#include "storetestsupport.h"

#include <QSettings>

using requesttest::waitUntil;
using testsupport::ServiceProcess;

namespace {

class StoreCardRoad : public contexttest::ContextTest
{
protected:
    StoreCardRoad() : ContextTest(ServiceProcess::DevicePlugin | ServiceProcess::ContextPlugin)
    {
        service.setSettings("[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=" + smartcardtest::slot0.toUtf8() + '\n',
                            "https");
    }

    void SetUp() override
    {
        ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false)) << "a card is left in the reader";
        ContextTest::SetUp();
    }
};

TEST_F(StoreCardRoad, InsertedCardBecomesTheCardNumberAndAMatchingItem)
{
    QSettings().setValue(QStringLiteral("openPatientOnCard"), false);
    contexttest::Library library(base());
    storetest::Repository repository;
    storetest::AccountService configurationService{repository};
    SettingService settingService;
    ApplicationModel applicationModel;
    storetest::RecordingStore store{configurationService, repository, settingService, applicationModel};

    // The card contents, and each card number with whether the card patient
    // was a matching item when the number was announced.
    QList<domain::Patient> cards;
    QObject::connect(&library.service.provider(), &context::Provider::cardContentChanged,
                     [&](const domain::Patient &card) { cards << card; });
    QStringList numbers;
    QObject::connect(&store, &ApplicationStore::cardNumberChanged, [&](const QString &number) {
        const bool item = !cards.isEmpty() && store.getItemById(cards.last().id()) != nullptr;
        numbers << number + (item ? " item" : "");
    });
    store.reconnectToContextProvider(library.service.provider());
    library.service.initialize();
    ASSERT_GE(settle(library), 0);

    virtualcard::VpcdCard card(smartcardtest::fixtureImage("insurance-card-gen1.json"), virtualcard::VpcdCard::firstPort);
    ASSERT_TRUE(card.insert()) << "is pcscd with vpcd running (scripts/test-services.sh start)?";
    ASSERT_TRUE(waitUntil([&] { return !numbers.isEmpty(); })) << service.log().toStdString();
    EXPECT_EQ(numbers, QStringList{"7560000000001 item"});
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_TRUE(cards.first().id().contains("vumocard_")) << cards.first().id().toStdString();

    card.remove();
    ASSERT_TRUE(waitUntil([&] { return numbers.size() == 2; })) << service.log().toStdString();
    EXPECT_TRUE(numbers.last().isEmpty()) << numbers.join('|').toStdString();
    EXPECT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
}

} // namespace
