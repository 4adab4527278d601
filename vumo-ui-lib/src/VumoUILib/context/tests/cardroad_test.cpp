// The card in the reader reaches the library through its context, and the
// link outlives a restart of the daemon: the daemon with the device and the
// context plug-ins, reading the first virtual reader of pcscd with vpcd.
#include "contexttest.h"
#include "pcsctestsupport.h"

#include <fhir/stu3/util/identifier.h>

#include <QSignalSpy>

using contexttest::Library;
using contexttest::member;
using contexttest::RepositoryLink;
using requesttest::waitUntil;
using testsupport::ServiceProcess;
using webservice::LocalContextProvider;

namespace {

const QString available = "serviceAvailableChanged true Available.";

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

    std::unique_ptr<virtualcard::VpcdCard> insertCard()
    {
        std::unique_ptr<virtualcard::VpcdCard> card(new virtualcard::VpcdCard(
            smartcardtest::fixtureImage("insurance-card-gen1.json"), virtualcard::VpcdCard::firstPort));
        EXPECT_TRUE(card->insert()) << "is pcscd with vpcd running (scripts/test-services.sh start)?";
        return card;
    }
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
    QSignalSpy failedPublications(&link.local, &LocalContextProvider::setContextError);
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

    service.stop();
    // The open poll fails, then every publication again: announced when the
    // message changes, not on every retry.
    ASSERT_TRUE(waitUntil([&] { return failedPublications.count() >= 3; })) << link.log.lines.join('\n').toStdString();
    patient.setId("p-2");
    link.repository.setPatient(patient);
    ASSERT_TRUE(waitUntil([&] { return failedPublications.count() >= 5; }));
    const QStringList down = link.availability().mid(1);
    ASSERT_FALSE(down.isEmpty());
    for (int i = 0; i < down.size(); ++i) {
        EXPECT_TRUE(down[i].startsWith("serviceAvailableChanged false ")) << down[i].toStdString();
        if (i > 0) {
            EXPECT_NE(down[i], down[i - 1]);
        }
    }

    // The restarted service has the context again, under the same id, with
    // what was set while it was away.
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return link.availability().endsWith(available); }, 10000))
        << link.log.lines.join('\n').toStdString();
    const QJsonObject context = serviceContext(id);
    EXPECT_EQ(member(context, "patient/id").toString(), "p-2");
    EXPECT_EQ(member(context, "user/name").toString(), "Praxis Beispiel");
    EXPECT_EQ(link.local.contextId(), id);

    std::unique_ptr<virtualcard::VpcdCard> card = insertCard();
    EXPECT_TRUE(waitUntil([&] {
        return !link.log.lines.filter(QRegularExpression("^cardContentChanged .*vumocard_")).isEmpty();
    })) << service.log().toStdString();
    card->remove();
    EXPECT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false));
}
