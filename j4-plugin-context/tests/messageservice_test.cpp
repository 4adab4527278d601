#include "messageservice.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

structure::content::Message message(const QString &id, const QString &title)
{
    structure::content::Message m;
    m.setIdentifier(id);
    m.setTitle(title);
    m.setText("text");
    return m;
}

QStringList titles(const MessageService &service)
{
    QStringList result;
    for (const QJsonValue &value : service.createMessageUpdate().array())
        result << value.toObject().value("title").toString();
    result.sort();
    return result;
}

} // namespace

TEST(MessageService, HoldsMessagesUntilConsumed)
{
    MessageService service;
    int announced = 0;
    QObject::connect(&service, &MessageService::messagesAvailable, [&announced] { ++announced; });
    EXPECT_FALSE(service.hasMessages());
    EXPECT_TRUE(service.createMessageUpdate().array().isEmpty());

    service.addMessage(message("a", "first"));
    service.addMessage(message("a", "again"));
    service.addMessage(message("b", "other"));
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(titles(service), (QStringList{"again", "other"}));
    EXPECT_EQ(titles(service), (QStringList{"again", "other"})); // reading keeps them

    service.applyMessageConsumption({{"a", "a", "unknown"}});
    EXPECT_EQ(titles(service), QStringList{"other"});
    service.applyMessageConsumption({{"b"}});
    EXPECT_FALSE(service.hasMessages());
    EXPECT_EQ(announced, 3);
}
