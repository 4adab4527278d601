// The inbox and the message service on a temporary data folder: what a
// delivery notifies, answers and saves, across restarts and failed deliveries.
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/messageservice.h>
#include <VumoUILib/notificationserviceadapter.h>
#include <VumoUILib/settingservice.h>
#include <VumoUILib/util/structure/data/messagecollection.h>
#include <VumoUILib/webserviceprovider.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using structure::content::Message;
using structure::content::MessageUpdate;
using VumoUILib::NotificationExpirationTime;

namespace {

const QString repositoryCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.messagerepository");

Message message(const QString &id, Message::Type type = Message::Momentary, qint64 lifetime = 0)
{
    Message m;
    m.setIdentifier(id);
    m.setTitle("Title " + id);
    m.setSubtitle(id == "b" ? "Sub " + id : QString());
    m.setText("Text " + id);
    m.setTimestamp(QDateTime(QDate(2020, 1, 1), QTime(8, 0)));
    if (type == Message::Persistent)
        m.setPersistent();
    else if (type == Message::CustomLifeTime)
        m.setCustomLifeTime(structure::content::Timespan(lifetime));
    return m;
}

MessageUpdate update(const QList<Message> &messages)
{
    return MessageUpdate{messages};
}

// One notifyUser as the message service emitted it.
struct Notified
{
    VumoUILib::NotificationContent content;
    VumoUILib::NotificationCategory category;
    QString identifier;
    size_t dispatches;
    NotificationSeverity severity;
    VumoUILib::NotificationDeliveryTime time;
    NotificationExpirationTime expiration;
};

class MessageServiceTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QCoreApplication::setOrganizationDomain(QStringLiteral("orlaxe.test"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        ASSERT_TRUE(dataDir.startsWith(env->path()));
        // The application's other parts make the folder; the inbox does not.
        ASSERT_TRUE(QDir().mkpath(dataDir));
    }

    // A service as the library starts it, with the local service's messages
    // coming through a provider of the inbox; loads the stored inbox.
    void start()
    {
        service = std::make_unique<MessageService>();
        QObject::connect(service.get(), &MessageService::notifyUser, service.get(),
                         [this](const VumoUILib::NotificationContent &content,
                                const VumoUILib::NotificationCategory &category, const QString &identifier,
                                const VumoUILib::NotificationService::DispatchVec &dispatches,
                                NotificationSeverity severity, const VumoUILib::NotificationDeliveryTime &time,
                                const NotificationExpirationTime &expiration) {
                             notified << Notified{content,  category, identifier, dispatches.size(),
                                                  severity, time,     expiration};
                         });
        QObject::connect(&service->repository(), &MessageRepository::inboxChanged, service.get(),
                         [this] { ++inboxChanges; });
        MessageProvider &provider = service->repository().createProvider();
        source = &provider;
        QObject::connect(&provider, &MessageProvider::sendMessageConsumptionResult, &provider,
                         [this](const structure::content::MessageConsumption &consumption) {
                             consumptions << consumption.messageIds;
                         });
        if (clockSet)
            service->repository().setClock([this] { return now; });
        service->initialize();
    }

    void deliver(const QList<Message> &messages) { emit source->messageUpdateReceived(update(messages)); }

    QString inboxPath() const { return dataDir + "/inbox.bin"; }

    // Stored notification status by identifier.
    QMap<QString, QString> stored() const
    {
        QFile file(inboxPath());
        QMap<QString, QString> statuses;
        if (!file.open(QIODevice::ReadOnly))
            return statuses;
        for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array()) {
            const QJsonObject object = entry.toObject();
            statuses.insert(object.value("id").toString(),
                            object.value("storagedata").toObject().value("notificationstatus").toString());
        }
        return statuses;
    }

    // Records of inbox.bin as a reader that knows no pruning reads them.
    QList<VumoUILib::MessageStorage> storedRecords() const
    {
        QFile file(inboxPath());
        QList<VumoUILib::MessageStorage> records;
        structure::data::MessageCollection collection;
        if (file.open(QIODevice::ReadOnly) && collection.parse(QJsonDocument::fromJson(file.readAll())))
            collection.find(records);
        return records;
    }

    QStringList notifiedIdentifiers() const
    {
        QStringList identifiers;
        for (const Notified &one : notified)
            identifiers << one.identifier;
        return identifiers;
    }

    // A time of day away from midnight, so that days count alike everywhere.
    QDateTime now{QDate(2026, 12, 10), QTime(9, 30)};
    bool clockSet = false;
    QString dataDir;
    std::unique_ptr<MessageService> service;
    MessageProvider *source = nullptr;
    QList<Notified> notified;
    QList<QStringList> consumptions;
    int inboxChanges = 0;
};

TEST_F(MessageServiceTest, ADeliveryIsNotifiedOnceSavedAndConsumed)
{
    start();
    inboxChanges = 0;
    const QDateTime before = QDateTime::currentDateTime();
    deliver({message("a", Message::Persistent), message("b", Message::CustomLifeTime, 90), message("c")});
    const QDateTime after = QDateTime::currentDateTime();

    EXPECT_EQ(inboxChanges, 1);
    ASSERT_EQ(notified.size(), 3);
    QMap<QString, Notified> byId;
    for (const Notified &n : notified) {
        EXPECT_EQ(n.severity, AtMostPersistent);
        EXPECT_EQ(n.time.type(), VumoUILib::NotificationDeliveryTime::ASAP);
        EXPECT_EQ(n.category.type(), VumoUILib::NotificationCategory::Standard);
        EXPECT_TRUE(n.category.action_vec().isEmpty());
        EXPECT_EQ(n.dispatches, 0u);
        EXPECT_EQ(n.content.title, "Title " + n.identifier);
        EXPECT_EQ(n.content.text, "Text " + n.identifier);
        byId.insert(n.identifier, n);
    }
    EXPECT_EQ(byId["b"].content.subtitle, "Sub b");
    EXPECT_EQ(byId["a"].expiration.type(), NotificationExpirationTime::Persistant);
    EXPECT_EQ(byId["c"].expiration.type(), NotificationExpirationTime::Momentary);
    // Counted from the pass, not from the message's own timestamp.
    EXPECT_EQ(byId["b"].expiration.type(), NotificationExpirationTime::CustomLifeTime);
    EXPECT_GE(byId["b"].expiration.expirationTime(), before.addSecs(90));
    EXPECT_LE(byId["b"].expiration.expirationTime(), after.addSecs(90));

    EXPECT_EQ(consumptions, QList<QStringList>{QStringList({"a", "b", "c"})});
    EXPECT_EQ(stored(), (QMap<QString, QString>{{"a", "notified"}, {"b", "notified"}, {"c", "notified"}}));
    for (const auto &entry : service->repository().inbox()) {
        EXPECT_GE(entry.storageData.storageTimestamp, before);
        EXPECT_LE(entry.storageData.storageTimestamp, after);
    }

    // Known ids are skipped, kept as stored and still consumed; a repeated
    // new id is stored once and listed twice.
    notified.clear();
    consumptions.clear();
    Message changed = message("a");
    changed.setText("Other text");
    deliver({changed, message("d"), message("d")});
    EXPECT_EQ(inboxChanges, 2);
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified[0].identifier, "d");
    EXPECT_EQ(consumptions, QList<QStringList>{QStringList({"a", "d", "d"})});
    EXPECT_EQ(service->repository().inbox().value("a").message.text(), "Text a");
    EXPECT_EQ(stored().size(), 4);

    // Only known ids: nothing is notified or saved, all are consumed.
    deliver({message("a"), message("c")});
    EXPECT_EQ(inboxChanges, 2);
    EXPECT_EQ(consumptions.last(), QStringList({"a", "c"}));

    // An empty update sends nothing.
    consumptions.clear();
    deliver({});
    EXPECT_TRUE(consumptions.isEmpty());
    EXPECT_EQ(inboxChanges, 2);
}

TEST_F(MessageServiceTest, ANewInstanceOnTheSameFolderNotifiesNothingAndSavesOnce)
{
    start();
    deliver({message("a", Message::Persistent), message("b")});
    service.reset();
    notified.clear();

    testsupport::LogCapture log;
    inboxChanges = 0;
    start();
    EXPECT_EQ(inboxChanges, 1);
    EXPECT_TRUE(notified.isEmpty());
    EXPECT_EQ(log.count("Saving pending messages to collection", repositoryCategory), 1);
    EXPECT_EQ(service->repository().inbox().size(), 2);
    EXPECT_EQ(stored(), (QMap<QString, QString>{{"a", "notified"}, {"b", "notified"}}));

    // Delivered again after the restart: never notified again, still consumed.
    deliver({message("a")});
    EXPECT_TRUE(notified.isEmpty());
    EXPECT_EQ(consumptions.last(), QStringList{"a"});
}

// A first start has no storage: nothing to warn about. A stored file that
// does not parse is a fault, and says so.
TEST_F(MessageServiceTest, AMissingFileIsNoFailureAndIsCreatedByTheFirstChange)
{
    const QString parseFailure = "Parsing of message storage structure has failed for document";
    testsupport::LogCapture log;
    start();
    EXPECT_FALSE(log.contains(parseFailure)) << log.dump().toStdString();
    EXPECT_FALSE(log.contains(QtWarningMsg, "", repositoryCategory)) << log.dump().toStdString();
    EXPECT_TRUE(notified.isEmpty());
    EXPECT_FALSE(QFile::exists(inboxPath()));
    deliver({message("a")});
    EXPECT_EQ(stored(), (QMap<QString, QString>{{"a", "notified"}}));

    const struct
    {
        const char *name;
        QByteArray content;
        bool warning;
    } files[] = {
        {"an empty array", "[]", false},
        {"a truncated array", "[{\"storageobject\"", true},
        {"an empty file", "", true},
        {"an object", "{}", true},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        service.reset();
        QFile inbox(inboxPath());
        ASSERT_TRUE(inbox.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inbox.write(file.content);
        inbox.close();
        log.clear();
        start();
        EXPECT_EQ(log.contains(QtWarningMsg, parseFailure, repositoryCategory), file.warning)
            << log.dump().toStdString();
        EXPECT_TRUE(service->repository().inbox().isEmpty());
    }
}

TEST_F(MessageServiceTest, AFailedSaveIsAWarningAndTheInboxStaysWhole)
{
    testsupport::LogCapture log;
    start();
    ASSERT_TRUE(QDir(dataDir).removeRecursively());
    deliver({message("a")});
    EXPECT_TRUE(log.contains(QtWarningMsg, "Saving of messages to collection failed.", repositoryCategory));
    EXPECT_EQ(service->repository().inbox().size(), 1);
    // The next save, with the folder back, writes it.
    ASSERT_TRUE(QDir().mkpath(dataDir));
    service.reset();
    EXPECT_EQ(stored(), (QMap<QString, QString>{{"a", "notified"}}));
}

TEST_F(MessageServiceTest, RemindersAreNotifiedAndNotConsumed)
{
    start();
    ConfigurationRepository repository(nullptr, nullptr);
    ConfigurationWatcher watcher(repository);
    service->connectToConfigurationWatcher(&watcher);
    emit watcher.sendMessageUpdate(update({message("reminder-1", Message::Persistent)}));
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified[0].identifier, "reminder-1");
    EXPECT_EQ(notified[0].expiration.type(), NotificationExpirationTime::Persistant);
    EXPECT_TRUE(consumptions.isEmpty());
    EXPECT_EQ(stored().value("reminder-1"), "notified");
}

// With the notification service in between: a message counts as notified
// once the application reports it shown, and one the desktop did not show is
// offered again at the next message poll.
TEST_F(MessageServiceTest, OnlyDeliveredNotificationsCountAndFailedOnesComeAgainAtTheNextPoll)
{
    SettingService settings;
    VumoUILib::NotificationServiceAdapter adapter;
    VumoUILib::NotificationService notifications(settings);
    notifications.connectToAdapter(&adapter);
    // The desktop: "late" is answered later; the others fail at once while
    // no server is up and are shown at once after.
    QStringList shown;
    bool serverUp = false;
    QObject::connect(&adapter, &VumoUILib::NotificationServiceAdapter::sendNotification, &adapter,
                     [&](const VumoUILib::NotificationContent &, const VumoUILib::NotificationCategory &,
                         const VumoUILib::NotificationDeliveryTime &, const NotificationExpirationTime &,
                         const QString &id) {
                         shown << id;
                         if (id == "late")
                             return;
                         if (serverUp)
                             emit adapter.onNotificationDelivered(id);
                         else
                             emit adapter.onNotificationDeliveryFailed(id, "no notification server");
                     });
    WebServiceProvider provider(QStringLiteral("https://127.0.0.1:1"));

    start();
    service->connectToNotificationService(&notifications);
    service->connectToWebServiceProvider(&provider);
    testsupport::LogCapture log;
    deliver({message("late"), message("lost")});
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(stored(), (QMap<QString, QString>{{"late", "notnotified"}, {"lost", "notnotified"}}));

    // A poll while "late" waits and the server is still away: "lost" is
    // offered again, "late" is not sent twice; one warning for the outage.
    shown.clear();
    emit provider.messagesPolled();
    EXPECT_EQ(shown, QStringList{"lost"});
    EXPECT_EQ(log.count("could not be delivered", "ch.orlaxe.vumo.vumoui.NotificationService"), 2);
    int warnings = 0;
    for (const testsupport::CapturedMessage &m : log.messages())
        warnings += m.type == QtWarningMsg && m.category == "ch.orlaxe.vumo.vumoui.NotificationService";
    EXPECT_EQ(warnings, 1) << log.dump().toStdString();

    emit adapter.onNotificationDelivered("late");
    EXPECT_EQ(stored().value("late"), "notified");

    // The server is back: the next poll delivers it; later polls send nothing.
    serverUp = true;
    shown.clear();
    emit provider.messagesPolled();
    emit provider.messagesPolled();
    EXPECT_EQ(shown, QStringList{"lost"});
    EXPECT_EQ(stored().value("lost"), "notified");

    // A report for a notification not sent for a message changes nothing.
    emit adapter.onNotificationDelivered("unknown");
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(MessageServiceTest, UndeliveredMessagesAreOfferedAgainAfterARestart)
{
    SettingService settings;
    VumoUILib::NotificationServiceAdapter adapter;
    VumoUILib::NotificationService notifications(settings);
    notifications.connectToAdapter(&adapter);
    QStringList shown;
    QObject::connect(&adapter, &VumoUILib::NotificationServiceAdapter::sendNotification, &adapter,
                     [&](const VumoUILib::NotificationContent &, const VumoUILib::NotificationCategory &,
                         const VumoUILib::NotificationDeliveryTime &, const NotificationExpirationTime &,
                         const QString &id) { shown << id; });

    start();
    service->connectToNotificationService(&notifications);
    // The application quits before the desktop answered.
    deliver({message("pending")});
    service.reset();
    EXPECT_EQ(stored().value("pending"), "notnotified");

    shown.clear();
    service = std::make_unique<MessageService>();
    service->connectToNotificationService(&notifications);
    service->initialize();
    EXPECT_EQ(shown, QStringList{"pending"});
    emit adapter.onNotificationDelivered("pending");
    EXPECT_EQ(stored().value("pending"), "notified");

    // Switched off by the user: not shown, and done with as the user chose.
    settings.setNotificationsEnabled(false);
    emit service->repository().createProvider().messageUpdateReceived(update({message("quiet")}));
    EXPECT_EQ(stored().value("quiet"), "notified");
}

// Daily reminders reach the user every day, and a year of them leaves an
// inbox of the last 90 days, across restarts.
TEST_F(MessageServiceTest, DailyRemindersComeEveryDayAndTheInboxKeepsNinetyDays)
{
    clockSet = true;
    start();
    ConfigurationRepository repository(nullptr, nullptr);
    ConfigurationWatcher watcher(repository);
    watcher.setClock([this] { return now; });
    service->connectToConfigurationWatcher(&watcher);
    watcher.initialize();

    const QDateTime first = now;
    for (int day = 0; day < 365; ++day) {
        if (day == 200) {
            service.reset();
            start();
            service->connectToConfigurationWatcher(&watcher);
        }
        notified.clear();
        watcher.checkup();
        ASSERT_EQ(notifiedIdentifiers(), QStringList{"CfgW_NCR_" + now.date().toString(Qt::ISODate)}) << day;
        // Later checkups of the same day remind of nothing.
        if (day < 30) {
            now = now.addSecs(3600);
            watcher.checkup();
            ASSERT_EQ(notified.size(), 1) << day;
            now = now.addSecs(-3600);
        }
        now = now.addDays(1);
    }
    EXPECT_EQ(first.date().addDays(365), now.date());

    service.reset();
    const QList<VumoUILib::MessageStorage> records = storedRecords();
    EXPECT_LE(records.size(), MessageRepository::KeepDays + 1);
    for (const VumoUILib::MessageStorage &record : records) {
        EXPECT_GE(record.storageData.storageTimestamp, now.addDays(-MessageRepository::KeepDays))
            << record.message.identifier().toStdString();
        EXPECT_EQ(record.storageData.notificationStatus, VumoUILib::MessageStorage::StorageData::Notified);
    }
    start();
    EXPECT_EQ(service->repository().inbox().keys(), QStringList{"CfgW_NCR_" + now.addDays(-1).date().toString(Qt::ISODate)});
}

// A notified message leaves the inbox 90 days after it came; its identifier
// is remembered for another 90 days, in a record that a reader without
// pruning takes for a notified message.
TEST_F(MessageServiceTest, OldMessagesArePrunedAndNeverOfferedTwice)
{
    clockSet = true;
    start();
    deliver({message("a", Message::Persistent)});
    now = now.addDays(45);
    deliver({message("b")});
    now = now.addDays(46);
    deliver({message("c")});
    EXPECT_EQ(notifiedIdentifiers(), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(service->repository().inbox().contains("a"));
    EXPECT_TRUE(service->repository().inbox().contains("b"));

    QMap<QString, VumoUILib::MessageStorage> byId;
    for (const VumoUILib::MessageStorage &record : storedRecords())
        byId.insert(record.message.identifier(), record);
    ASSERT_EQ(byId.keys(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(byId["a"].storageData.notificationStatus, VumoUILib::MessageStorage::StorageData::Notified);
    EXPECT_TRUE(byId["a"].message.title().isEmpty());
    EXPECT_TRUE(byId["a"].message.text().isEmpty());
    EXPECT_EQ(byId["b"].message.title(), "Title b");

    // After a restart: "a" is still known, "b" goes at load once it is old.
    service.reset();
    notified.clear();
    now = now.addDays(45);
    start();
    deliver({message("a"), message("b")});
    EXPECT_TRUE(notified.isEmpty());
    EXPECT_EQ(consumptions.last(), (QStringList{"a", "b"}));
    EXPECT_FALSE(service->repository().inbox().contains("b"));

    // Remembered no longer than 90 days after pruning.
    now = now.addDays(MessageRepository::KeepDays);
    deliver({message("d")});
    QStringList ids;
    for (const VumoUILib::MessageStorage &record : storedRecords())
        ids << record.message.identifier();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"b", "c", "d"}));
}

} // namespace
