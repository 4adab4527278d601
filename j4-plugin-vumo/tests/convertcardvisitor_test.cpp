// Card objects of every class, on virtual card engines, as Card messages.
#include "vumotestsupport.h"

#include "card/convertcardvisitor.h"
#include "crm.pb.h"

#include <orlaxe/smartcard/anycard.h>
#include <orlaxe/smartcard/healthprofcard.h>
#include <orlaxe/smartcard/patientdatacard.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vumotest;
using smartcardtest::EngineManager;
using smartcardtest::fixtureImage;
using smartcardtest::imageFromJson;

namespace {

std::unique_ptr<Card> convert(const SCardPtr &card)
{
    ConvertCardVisitor visitor;
    EXPECT_EQ(visitor.result(), nullptr);
    card->accept(visitor);
    return std::unique_ptr<Card>(visitor.result());
}

template <typename CardClass>
QSharedPointer<CardClass> makeCard(const virtualcard::CardImage &image, const QString &host = QStringLiteral("desk-7"))
{
    const auto manager = QSharedPointer<EngineManager>::create(image);
    return QSharedPointer<CardClass>::create(manager,
                                             SCardReaderPtr::create(QStringLiteral("Reader Ä 1"), host, nullptr));
}

void expectCommonPart(const Card &message, const SCardPtr &card)
{
    EXPECT_EQ(message.id(), card->id());
    ASSERT_TRUE(message.has_reader());
    // Every reader is reported as an ordinary reader, whatever its class.
    EXPECT_EQ(message.reader().cls(), ReaderClass_Class2);
    EXPECT_EQ(message.reader().host(), "desk-7");
    EXPECT_EQ(message.reader().name(), QStringLiteral("Reader Ä 1").toUtf8().toStdString());
    EXPECT_TRUE(message.has_data());
}

TEST(ConvertCardVisitor, InsuranceCardsCarryTheirAdminData)
{
    struct Case
    {
        const char *image;
        CardType type;
    };
    for (const Case &c : {Case{"insurance-card-gen1.json", CardType_PDC1}, Case{"insurance-card-gen2.json", CardType_PDC2}}) {
        SCOPED_TRACE(c.image);
        const auto card = c.type == CardType_PDC1
            ? makeCard<PatientDataCard>(fixtureImage(c.image))
            : makeCard<PatientDataCard2>(fixtureImage(c.image)).template staticCast<PatientDataCard>();

        // Before the read: the field is there and empty.
        std::unique_ptr<Card> unread = convert(card);
        ASSERT_TRUE(unread);
        EXPECT_EQ(unread->type(), c.type);
        ASSERT_TRUE(unread->data().has_pdc_data());
        EXPECT_TRUE(unread->data().pdc_data().has_admindata());
        EXPECT_EQ(unread->data().pdc_data().admindata(), "");

        card->readAdminData();
        ASSERT_FALSE(card->getAdminDataAsXml().isEmpty());
        std::unique_ptr<Card> message = convert(card);
        expectCommonPart(*message, card);
        EXPECT_EQ(message->type(), c.type);
        EXPECT_FALSE(message->data().has_hpc_data());
        EXPECT_EQ(QString::fromStdString(message->data().pdc_data().admindata()), card->getAdminDataAsXml());
        // Two conversions are two messages of the same card.
        EXPECT_NE(message.get(), unread.get());
        EXPECT_EQ(message->id(), unread->id());
    }
}

TEST(ConvertCardVisitor, ProfessionalCardsAreHealthProfessionalCards)
{
    const auto hpc = makeCard<HealthProfCard>(fixtureImage("health-professional-card.json"));
    const auto elena = makeCard<Elena1Card>(fixtureImage("elena-card.json"));
    for (const SCardPtr &card : {hpc.staticCast<SCard>(), elena.staticCast<SCard>()}) {
        SCOPED_TRACE(card->type().toStdString());
        std::unique_ptr<Card> message = convert(card);
        ASSERT_TRUE(message);
        expectCommonPart(*message, card);
        EXPECT_EQ(message->type(), CardType_HPC);
        EXPECT_FALSE(message->data().has_pdc_data());
        ASSERT_TRUE(message->data().has_hpc_data());
        EXPECT_TRUE(message->data().hpc_data().has_label());
        EXPECT_EQ(message->data().hpc_data().label(), "");
        ASSERT_TRUE(message->data().hpc_data().has_ean());
        EXPECT_EQ(message->data().hpc_data().ean().size(), 13u);
    }
    EXPECT_EQ(convert(hpc)->data().hpc_data().ean(), "7601000123456");
}

TEST(ConvertCardVisitor, UnreadableEanIsLeftOut)
{
    // The card answers nothing: no certificate to take the EAN from.
    const auto empty = imageFromJson(R"({"atr": "3B 00", "files": []})");
    const auto hpc = makeCard<HealthProfCard>(empty);
    const auto elena = makeCard<Elena1Card>(empty);
    for (const SCardPtr &card : {hpc.staticCast<SCard>(), elena.staticCast<SCard>()}) {
        SCOPED_TRACE(card->type().toStdString());
        std::unique_ptr<Card> message = convert(card);
        ASSERT_TRUE(message->data().has_hpc_data());
        EXPECT_TRUE(message->data().hpc_data().has_label());
        EXPECT_FALSE(message->data().hpc_data().has_ean());
    }
}

TEST(ConvertCardVisitor, UnknownCardHasEmptyData)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"));
    const SCardPtr card = QSharedPointer<AnyCard>::create(
        manager, SCardReaderPtr::create(QStringLiteral("Reader Ä 1"), QStringLiteral("desk-7"), nullptr),
        QStringLiteral("MYSTERY"));
    std::unique_ptr<Card> message = convert(card);
    ASSERT_TRUE(message);
    expectCommonPart(*message, card);
    EXPECT_EQ(message->type(), CardType_ANY);
    EXPECT_FALSE(message->data().has_pdc_data());
    EXPECT_FALSE(message->data().has_hpc_data());
}

} // namespace
