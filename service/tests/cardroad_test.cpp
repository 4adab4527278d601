// The card road through the whole service: a virtual insurance card in the
// real pcscd becomes a card event for the device plug-in's clients and the
// current card content of every context of the context plug-in.
#include "endtoendsupport.h"
#include "pcsctestsupport.h"

#include <testsupport/qtprinters.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace endtoend;
using testsupport::PendingCurl;

namespace {

class CardRoad : public ServiceTest
{
protected:
    PendingCurl *listenRpc()
    {
        return new PendingCurl({QStringLiteral("-H"), QStringLiteral("Content-Type: text/xml"),
                                QStringLiteral("--data-binary"),
                                QStringLiteral("<?xml version=\"1.0\"?><methodCall><methodName>w8crm.listenEvents"
                                               "</methodName><params/></methodCall>"),
                                service.url(QStringLiteral("/RPC2"))});
    }
};

TEST_F(CardRoad, InsuranceCardBecomesTheContextsCardContentAndLeavesWithTheCard)
{
    const QString id = service.createContext(R"({"input": "kept"})");
    ASSERT_FALSE(id.isEmpty());
    Follower follower(service, id);
    // The first poll of a new follower answers with the context as it is.
    ASSERT_FALSE(follower.waitFor([](const QJsonObject &) { return true; }).isEmpty()) << service.log().toStdString();

    // The device plug-in's clients wait before the card comes.
    std::unique_ptr<PendingCurl> events(
        new PendingCurl({QStringLiteral("-H"), QStringLiteral("Cookie: SessionID=endtoend"),
                         service.url(QStringLiteral("/vumo/events/"))}));
    std::unique_ptr<PendingCurl> rpc(listenRpc());
    ASSERT_TRUE(service.waitForLog(QStringLiteral("New session"))) << service.log().toStdString();
    ASSERT_TRUE(service.waitForLog(QStringLiteral("RPC call on method: \"w8crm.listenEvents\"")));

    virtualcard::VpcdCard card(smartcardtest::fixtureImage("insurance-card-gen1.json"), virtualcard::VpcdCard::firstPort);
    ASSERT_TRUE(card.insert());

    const QJsonObject withCard =
        follower.waitFor([](const QJsonObject &context) { return cardContentTypes(context) == insuranceCardTypes; });
    ASSERT_FALSE(withCard.isEmpty()) << service.log().toStdString();
    EXPECT_EQ(withCard.value("_id").toString(), id);
    EXPECT_EQ(withCard.value("input").toString(), "kept");
    const QJsonArray content = withCard.value("currentCardContent").toArray();
    const QByteArray patient = QJsonDocument(content.at(0).toObject()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(patient.contains("1980-01-15")) << patient.constData();
    EXPECT_TRUE(patient.contains("7560000000001") || patient.contains("80756012340000012345")) << patient.constData();
    const QByteArray insurer = QJsonDocument(content.at(1).toObject()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(QString::fromUtf8(insurer).contains(QString::fromUtf8("Zürcher Kranken- & Unfallkasse")))
        << insurer.constData();

    ASSERT_TRUE(events->finished(20000));
    const QJsonObject event = QJsonDocument::fromJson(events->reply().body).object();
    const QJsonObject ready = event.value("data").toObject().value("card_ready").toObject();
    EXPECT_EQ(ready.value("card_event_type").toInt(), 1) << events->reply().body.constData();
    EXPECT_EQ(ready.value("card").toObject().value("reader").toObject().value("name").toString(),
              smartcardtest::slot0);
    EXPECT_TRUE(ready.value("card").toObject().value("data").toObject().value("pdc_data").toObject()
                    .value("adminData").toString().contains(QString::fromUtf8("Müller-Lüthi")));

    ASSERT_TRUE(rpc->finished(20000));
    const QByteArray rpcBody = rpc->reply().body;
    EXPECT_TRUE(rpcBody.contains("<string>insert</string>")) << rpcBody.constData();
    EXPECT_TRUE(rpcBody.contains("<string>PDC1</string>"));

    card.remove();
    const QJsonObject withoutCard =
        follower.waitFor([](const QJsonObject &context) { return cardContentTypes(context).isEmpty(); });
    ASSERT_FALSE(withoutCard.isEmpty()) << service.log().toStdString();
    EXPECT_EQ(withoutCard.value("input").toString(), "kept");
    EXPECT_TRUE(service.isRunning());
}

} // namespace
