/*
 * Checks that a notification signal emitted with two arguments reaches a five-argument receiver,
 * with the left-out delivery time, expiration and identifier in their default state.
 */
#include <VumoUILib/notificationserviceadapter.h>

#include <gtest/gtest.h>

using namespace VumoUILib;

namespace {

TEST(NotificationAdapter, LeftOutArgumentsArriveDefaultConstructed)
{
    NotificationServiceAdapter adapter;
    NotificationContent content;
    content.title = QStringLiteral("Credential expires");
    // Counts the calls, because the checks inside the lambda would pass unnoticed if it did not
    // run at all.
    int received = 0;
    QObject::connect(&adapter, &NotificationServiceAdapter::sendNotification,
                     [&](const NotificationContent &shown, const NotificationCategory &,
                         const NotificationDeliveryTime &time, const NotificationExpirationTime &expiration,
                         const NotificationIdentifier &identifier) {
                         ++received;
                         EXPECT_EQ(shown.title, QStringLiteral("Credential expires"));
                         EXPECT_EQ(time.type(), NotificationDeliveryTime::ASAP);
                         EXPECT_TRUE(time.time().isNull());
                         EXPECT_EQ(expiration.type(), NotificationExpirationTime::Momentary);
                         EXPECT_TRUE(expiration.expirationTime().isNull());
                         EXPECT_TRUE(identifier.isEmpty());
                     });

    // The receiver lives in the same thread, so the direct connection has run before emit returns
    // and no event loop is needed.
    emit adapter.sendNotification(content, NotificationCategory());

    EXPECT_EQ(received, 1);
}

} // namespace
