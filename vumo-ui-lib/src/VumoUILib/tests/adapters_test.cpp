#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/secretstorageserviceadapter.h>

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace VumoUILib;
using namespace VumoUILib::secretstorage;

namespace {

TEST(SecretStorageAdapter, WithoutReceiverNoCallbackRuns)
{
    ServiceAdapter adapter;
    int calls = 0;
    emit adapter.store(SecretNamePassword{{QStringLiteral("key")}, QStringLiteral("name"), QStringLiteral("secret")},
                       [&](StoreSuccess<SecretNamePassword::ID>) { ++calls; },
                       [&](StoreError<SecretNamePassword>) { ++calls; });
    emit adapter.fetch(SecretJsonObject::ID{QStringLiteral("key")}, [&](FetchSuccess<SecretJsonObject>) { ++calls; },
                       [&](FetchError<SecretJsonObject::ID>) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(SecretStorageAdapter, DirectReceiverAnswersThroughExactlyOneCallback)
{
    ServiceAdapter adapter;
    QMap<QString, QJsonObject> keychain{{QStringLiteral("account"), QJsonObject{{"token", "t"}}}};
    // Answers inside the emission, as the application does.
    QObject::connect(&adapter, qOverload<SecretJsonObject::ID, ServiceAdapter::JsonObjectFetchSuccessHandler,
                                         ServiceAdapter::JsonObjectFetchErrorHandler>(&ServiceAdapter::fetch),
                     [&](SecretJsonObject::ID id, const ServiceAdapter::JsonObjectFetchSuccessHandler &success,
                         const ServiceAdapter::JsonObjectFetchErrorHandler &error) {
                         if (keychain.contains(id.key))
                             success(FetchSuccess<SecretJsonObject>{SecretJsonObject{id, keychain.value(id.key)}});
                         else
                             error(FetchError<SecretJsonObject::ID>{id, 0});
                     });

    QStringList answers;
    const auto fetch = [&](const QString &key) {
        emit adapter.fetch(
            SecretJsonObject::ID{key},
            [&](FetchSuccess<SecretJsonObject> found) {
                answers << "found " + found.secret.id.key + " " + found.secret.object.value("token").toString();
            },
            [&](FetchError<SecretJsonObject::ID> failed) {
                answers << "missing " + failed.id.key + " " + QString::number(failed.code);
            });
    };
    fetch(QStringLiteral("account"));
    fetch(QStringLiteral("other"));

    EXPECT_EQ(answers, (QStringList{"found account t", "missing other 0"}));
}

TEST(NotificationAdapter, LeftOutArgumentsArriveDefaultConstructed)
{
    NotificationServiceAdapter adapter;
    NotificationContent content;
    content.title = QStringLiteral("Credential expires");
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

    emit adapter.sendNotification(content, NotificationCategory());

    EXPECT_EQ(received, 1);
}

} // namespace
