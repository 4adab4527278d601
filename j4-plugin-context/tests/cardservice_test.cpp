#include "cardservice.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject cardChunk(const QString &data, const QString &source = "Vumo")
{
    return QJsonObject{{"source", source}, {"event", "card-inserted"}, {"data", data}};
}

QString adm(const char *holder, const char *number, bool numberFirst = false)
{
    const QString h = QString("<vk-adm:cardholderIdentifier>%1</vk-adm:cardholderIdentifier>").arg(holder);
    const QString n = QString("<vk-adm:insuredPersonNumber>%1</vk-adm:insuredPersonNumber>").arg(number);
    return "<vk-adm:card>" + (numberFirst ? n + h : h + n) + "</vk-adm:card>";
}

} // namespace

TEST(CardService, LearnsInsuredPersonNumbersFromCardChunks)
{
    CardService cards;
    cards.pushChunk(cardChunk(adm("80756012", "7561234567890")));
    EXPECT_EQ(cards.getInitialCard("80756012"), "7561234567890");

    // A later card of the same holder replaces the number; order in the XML does not matter.
    cards.pushChunk(cardChunk(adm("80756012", "7569999999999", true)));
    EXPECT_EQ(cards.getInitialCard("80756012"), "7569999999999");

    // Other sources, no data, or only one of the elements: nothing learned.
    cards.pushChunk(cardChunk(adm("111", "222"), "j4-plugin-vumo"));
    cards.pushChunk(QJsonObject{{"source", "Vumo"}, {"data", QJsonValue()}});
    cards.pushChunk(cardChunk("<vk-adm:cardholderIdentifier>333</vk-adm:cardholderIdentifier>"));
    cards.pushChunk(cardChunk(adm("4x4", "555")));
    cards.pushChunk(QJsonValue("Vumo"));
    EXPECT_EQ(cards.getInitialCard("111"), "");
    EXPECT_EQ(cards.getInitialCard("333"), "");
    EXPECT_EQ(cards.getInitialCard("never"), "");
}
