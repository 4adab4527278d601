#include <VumoUILib/util/structure/data/messagecollection.h>
#include <VumoUILib/util/structure/data/messagestorage.h>
#include <VumoUILib/util/structure/data/notificationstatus.h>
#include <VumoUILib/util/structure/data/reminder.h>
#include <VumoUILib/util/vumouilibconstants.h>

#include <orlaxe/persistance/collection.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QJsonArray>

#include <gtest/gtest.h>

using VumoUILib::MessageStorage;
using StorageData = VumoUILib::MessageStorage::StorageData;

namespace {

const QString collectionCategory = QStringLiteral("ch.orlaxe.vumo.vumo-uilib.util.structure.data.messagecollection");
const QString storageCategory = QStringLiteral("ch.orlaxe.vumo.vumo-uilib.util.structure.request.MessageStorage");

QJsonDocument json(const char *text)
{
    return QJsonDocument::fromJson(text);
}

MessageStorage stored(const QString &id, StorageData::NotificationStatus status)
{
    MessageStorage storage;
    storage.message.setIdentifier(id);
    storage.message.setTitle("Credential expires");
    storage.message.setText("Renew it");
    storage.message.setTimestamp(QDateTime(QDate(2024, 6, 1), QTime(8, 0)));
    storage.message.setCustomLifeTime(structure::content::Timespan(3600));
    storage.storageData.notificationStatus = status;
    storage.storageData.storageTimestamp = QDateTime(QDate(2024, 6, 1), QTime(8, 0, 5));
    return storage;
}

QList<MessageStorage> readInbox(const QJsonDocument &document)
{
    structure::data::MessageCollection reader;
    EXPECT_TRUE(reader.parse(document));
    QList<MessageStorage> storages;
    EXPECT_TRUE(reader.find(storages));
    return storages;
}

TEST(VumoUiLibConstantsTest, EveryConstantHasItsExactText)
{
    namespace c = constants::VumoUiLib::structure;
    const struct
    {
        QString (*function)();
        const char *value;
    } rows[] = {
        {&c::data::messagestorage::storageobjectKeyName, "storagedata"},
        {&c::data::messagestorage::storagetimestampKeyName, "storagetimestamp"},
        {&c::data::messagestorage::notificationstatusKeyName, "notificationstatus"},
        {&c::data::notificationstatus::notnotifiedValue, "notnotified"},
        {&c::data::notificationstatus::notifiedValue, "notified"},
        {&c::data::reminder::profileIdKeyName, "profileId"},
        {&c::data::reminder::credentialIdKeyName, "credentialId"},
        {&c::data::reminder::messageDateTimeKeyName, "messageDateTime"},
        {&c::data::reminder::nextReminderKeyName, "nextReminder"},
        {&c::json::object::vumocloudoauth2token::accessTokenKey, "access_token"},
        {&c::json::object::vumocloudoauth2token::refreshTokenKey, "refresh_token"},
        {&c::json::object::vumocloudoauth2token::loggedInUserInfoKey, "loggedInUserInfo"},
        {&c::json::object::vumocloudoauth2token::loggedInUserInfoUserNameKey, "username"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.function(), QString::fromUtf8(row.value));
}

TEST(MessageCollectionTest, InboxRoundTrip)
{
    const QList<MessageStorage> inbox{stored("a", StorageData::NotNotified), stored("b", StorageData::Notified)};
    const QJsonDocument document = structure::data::MessageCollection::create(inbox);
    const QJsonObject first = document.array().at(0).toObject();
    EXPECT_EQ(first.value("storagedata").toObject(),
              json(R"({"storagetimestamp":"2024-06-01T08:00:05","notificationstatus":"notnotified"})").object());
    EXPECT_EQ(first.value("lifetime"), "3600");
    EXPECT_EQ(document.array().at(1).toObject().value("storagedata").toObject().value("notificationstatus"), "notified");
    EXPECT_EQ(readInbox(document), inbox);

    EXPECT_EQ(structure::data::MessageCollection::create({}).toJson(QJsonDocument::Compact), "[]");
    EXPECT_TRUE(readInbox(json("[]")).isEmpty());
}

TEST(MessageCollectionTest, TopLevelObjectIsRefused)
{
    testsupport::LogCapture log;
    structure::data::MessageCollection reader;
    EXPECT_FALSE(reader.parse(json(R"({"id":"a"})")));
    EXPECT_TRUE(log.contains(QtDebugMsg, "data is not a JsonArray: ", collectionCategory));
}

TEST(MessageCollectionTest, DefectiveElements)
{
    testsupport::LogCapture log;
    const QList<MessageStorage> read = readInbox(json(R"([
        42,
        "text",
        {"id":"blank","title":"t","text":"x","storagedata":{"storagetimestamp":"2024-06-01 08:00:05",
                                                             "notificationstatus":"notified"}},
        {"id":"notitle","text":"x","storagedata":{"storagetimestamp":"2024-06-01T08:00:05",
                                                  "notificationstatus":"notified"}},
        {"id":"case","title":"t","text":"x","storagedata":{"storagetimestamp":"2024-06-01T08:00:05",
                                                           "notificationstatus":"Notified"}},
        {"id":"nostatus","title":"t","text":"x","storagedata":{"storagetimestamp":"2024-06-01T08:00:05"}},
        {"id":"nostorage","title":"t","text":"x"}
    ])"));

    EXPECT_EQ(log.count("MessageStorage could not be parsed: ", collectionCategory), 3);
    ASSERT_EQ(read.size(), 4);

    // Blank in place of T: appended with its message, NotNotified and the parser's invalid time.
    EXPECT_EQ(read.at(0).message.identifier(), "blank");
    EXPECT_EQ(read.at(0).message.title(), "t");
    EXPECT_EQ(read.at(0).storageData.notificationStatus, StorageData::NotNotified);
    EXPECT_FALSE(read.at(0).storageData.storageTimestamp.isValid());
    EXPECT_TRUE(log.contains(QtDebugMsg, "Could not parse storage timestamp string ", storageCategory));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Unexpected invalid date format found in string: 2024-06-01 08:00:05"));

    // No title: only the id was read.
    MessageStorage onlyId;
    onlyId.message.setIdentifier("notitle");
    EXPECT_EQ(read.at(1), onlyId);
    EXPECT_TRUE(log.contains(QtDebugMsg, "Could not parse and find a valid message in message object: ",
                             storageCategory));

    // Another letter case is NotNotified, and the element reads fully.
    EXPECT_EQ(read.at(2).storageData.notificationStatus, StorageData::NotNotified);
    EXPECT_TRUE(read.at(2).storageData.storageTimestamp.isValid());

    EXPECT_EQ(read.at(3).message.identifier(), "nostatus");
    EXPECT_TRUE(log.contains(QtDebugMsg, "Notificationstatus entry of key ", storageCategory));
    EXPECT_EQ(log.count("MessageStorage could not be found in object: ", collectionCategory), 3);
}

TEST(NotificationStatusTest, TextsAndFallbacks)
{
    testsupport::LogCapture log;
    EXPECT_EQ(structure::data::NotificationStatus::create(StorageData::Notified), "notified");
    EXPECT_EQ(structure::data::NotificationStatus::create(StorageData::NotNotified), "notnotified");
    EXPECT_EQ(structure::data::NotificationStatus::create(static_cast<StorageData::NotificationStatus>(5)),
              "notnotified");
    EXPECT_TRUE(log.contains("Unexpected NotificationStatus received. Returning notnotified string."));

    for (const char *text : {"Notified", "", "NOTNOTIFIED"}) {
        StorageData::NotificationStatus status = StorageData::Notified;
        EXPECT_TRUE(structure::data::NotificationStatus::parseAndFind(QString::fromUtf8(text), status));
        EXPECT_EQ(status, StorageData::NotNotified);
    }
    EXPECT_TRUE(log.contains("received. Returning standard status NotNotified."));
}

TEST(ReminderTest, RoundTrip)
{
    const structure::content::Reminder reminder{QDateTime(QDate(2024, 1, 1), QTime(9, 0)),
                                                QDateTime(QDate(2024, 1, 8), QTime(9, 0))};
    const QJsonObject object = structure::data::Reminder::create("profile-1", "cred-1", reminder);
    EXPECT_EQ(object, json(R"({"profileId":"profile-1","credentialId":"cred-1",
        "messageDateTime":"2024-01-01T09:00:00","nextReminder":"2024-01-08T09:00:00"})").object());

    structure::data::Reminder reader;
    ASSERT_TRUE(reader.parse(object));
    QString profile, credential;
    structure::content::Reminder read;
    ASSERT_TRUE(reader.find(profile, credential, read));
    EXPECT_EQ(profile, "profile-1");
    EXPECT_EQ(credential, "cred-1");
    EXPECT_EQ(read, reminder);
}

TEST(ReminderTest, ReadingStopsAtTheFirstBadEntry)
{
    const struct
    {
        const char *json;
        const char *log;
        const char *profile;
        const char *credential;
        bool messageDateTimeSet;
    } cases[] = {
        {R"({"profileId":42,"credentialId":"c","messageDateTime":"2024-01-01T09:00:00",
             "nextReminder":"2024-01-08T09:00:00"})",
         "ProfileId entry of key ", "", "", false},
        {R"({"profileId":"p","credentialId":"c","messageDateTime":"2024-01-01T09:00:00"})",
         "NextReminder entry of key ", "p", "c", true},
        {R"({"profileId":"p","credentialId":"c","messageDateTime":"yesterday","nextReminder":"2024-01-08T09:00:00"})",
         "Could not parse messageDateTime string ", "p", "c", false},
        {R"({})", "ProfileId entry of key ", "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        testsupport::LogCapture log;
        structure::data::Reminder reader;
        EXPECT_TRUE(reader.parse(json(c.json).object()));
        QString profile, credential;
        structure::content::Reminder read;
        EXPECT_FALSE(reader.find(profile, credential, read));
        EXPECT_EQ(profile, c.profile);
        EXPECT_EQ(credential, c.credential);
        EXPECT_EQ(read.messageDateTime.isValid(), c.messageDateTimeSet);
        EXPECT_FALSE(read.nextReminder.isValid());
        EXPECT_TRUE(log.contains(QtDebugMsg, c.log, "ch.orlaxe.vumo.vumo-uilib.util.structure.data.reminder"))
            << log.dump().toStdString();
    }
}

class InboxDocumentTest : public testsupport::TempDirTest
{
};

TEST_F(InboxDocumentTest, InboxSurvivesARestart)
{
    using orlaxe::persistance::Collection;
    const QUrl url = QUrl::fromLocalFile(env->path() + "/");
    const QList<MessageStorage> inbox{stored("a", StorageData::Notified)};
    ASSERT_TRUE(Collection::createCollection(url)->set("inbox", structure::data::MessageCollection::create(inbox)));

    QJsonDocument document;
    Collection::createCollection(url)->get("inbox", [&](const QJsonDocument &stored) { document = stored; });
    EXPECT_EQ(readInbox(document), inbox);
}

} // namespace
