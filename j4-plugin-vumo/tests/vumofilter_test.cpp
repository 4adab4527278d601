// The card-event filter: card events and cards by their reader's name.
#include "controller/vumofilter.h"
#include "crm.pb.h"
#include "qv-vumo.pb.h"

#include <testsupport/logcapture.h>

#include <gtest/gtest.h>

namespace {

CrmEvent eventFrom(const char *readerName)
{
    CrmEvent event;
    event.set_crm_event_type(CrmEventType_CardReady);
    event.mutable_data()->mutable_card_ready()->mutable_card()->mutable_reader()->set_name(readerName);
    return event;
}

Card cardFrom(const char *readerName)
{
    Card card;
    card.mutable_reader()->set_name(readerName);
    return card;
}

TEST(VumoFilter, ReaderNameMustContainTheFilterText)
{
    struct Case
    {
        const char *filter;
        const char *reader;
        bool passes;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "Any Reader 0", true},
        {"Cherry", "Cherry SmartTerminal ST-2xxx 00 00", true},
        {"Terminal", "Cherry SmartTerminal ST-2xxx 00 00", true},
        {"cherry", "Cherry SmartTerminal ST-2xxx 00 00", false},
        {"Cherry", "", false},
        {"Lecteur é", "Lecteur é 1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.reader);
        const VumoFilter filter(QString::fromUtf8(c.filter));
        CrmEvent event = eventFrom(c.reader);
        Card card = cardFrom(c.reader);
        EXPECT_EQ(filter.isValid(&event), c.passes);
        EXPECT_EQ(filter.isValid(&card), c.passes);
        EXPECT_EQ(filter.checkReaderName(QString::fromUtf8(c.reader)), c.passes);
    }
}

TEST(VumoFilter, EventsWithoutCardHaveAnEmptyReaderName)
{
    CrmEvent noData;
    CrmEvent noCard;
    noCard.mutable_data()->mutable_card_ready()->set_card_event_type(CardEventType_Insert);
    Card noReader;
    EXPECT_TRUE(VumoFilter(QString()).isValid(&noData));
    EXPECT_TRUE(VumoFilter(QString()).isValid(&noCard));
    EXPECT_TRUE(VumoFilter(QString()).isValid(&noReader));
    EXPECT_FALSE(VumoFilter(QStringLiteral("PCD")).isValid(&noData));
    EXPECT_FALSE(VumoFilter(QStringLiteral("PCD")).isValid(&noCard));
    EXPECT_FALSE(VumoFilter(QStringLiteral("PCD")).isValid(&noReader));
}

TEST(VumoFilter, OtherMessagesAreRefusedWithoutALogLine)
{
    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo-service.vumo.vumofilter.debug=true"));
    ReaderList readers;
    readers.add_readers()->set_name("Virtual PCD 00 00");
    CardList cards;
    *cards.add_cards() = cardFrom("Virtual PCD 00 00");
    // Same simple name, other schema.
    vumo::Card other;
    for (const VumoFilter &filter : {VumoFilter(QString()), VumoFilter(QStringLiteral("PCD"))}) {
        EXPECT_FALSE(filter.isValid(&readers));
        EXPECT_FALSE(filter.isValid(&cards));
        EXPECT_FALSE(filter.isValid(&other));
        EXPECT_FALSE(filter.isValid(nullptr));
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Message received from:")));

    Card card = cardFrom("Virtual PCD 00 00");
    EXPECT_TRUE(VumoFilter(QStringLiteral("PCD")).isValid(&card));
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("Message received from:"),
                             QStringLiteral("ch.orlaxe.vumo-service.vumo.vumofilter")));
    QLoggingCategory::setFilterRules(QString());
}

} // namespace
