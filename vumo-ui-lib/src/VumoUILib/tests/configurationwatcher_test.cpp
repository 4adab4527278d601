// Credential reminders on a clock of the test, over a real profile repository,
// with the reminders kept in a temporary data folder.
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/messageservice/messagerepository.h>
#include <VumoUILib/util/structure/data/reminder.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <memory>

using structure::content::Message;
using structure::content::MessageUpdate;

namespace {

const QString Category = QStringLiteral("ch.orlaxe.vumo.ui-lib.configurationwatcher");
// In milliseconds: 24 minutes are 24 * 60 * 1000 = 1440000. The watcher waits at most this long,
// even when the next reminder is days away.
constexpr int MaximumInterval = 1440000;

// One entry of the reminders file after parsing, with the profile and the credential it belongs
// to.
struct StoredReminder
{
    QString profileId;
    QString credentialId;
    structure::content::Reminder reminder;
};

class ConfigurationWatcherTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        // Comes first, because the repository and the watcher work with folders that must already
        // be the temporary ones.
        TempDirTest::SetUp();
        // Both names go into the paths that QStandardPaths and QSettings return, so they are set
        // before anything asks for a path.
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        repository = std::make_unique<ConfigurationRepository>(nullptr, nullptr);
        start();
    }

    void TearDown() override
    {
        // The watcher was given a reference to the repository and so has to go before it.
        watcher.reset();
        repository.reset();
        TempDirTest::TearDown();
    }

    // A watcher as after a start of the library.
    void start()
    {
        watcher = std::make_unique<ConfigurationWatcher>(*repository);
        // The lambda reads the member each time it is called, so assigning to now moves the
        // watcher's clock. It is set before initialize(), so the watcher does not start on the
        // real time.
        watcher->setClock([this] { return now; });
        QObject::connect(watcher.get(), &ConfigurationWatcher::sendMessageUpdate,
                         [this](const MessageUpdate &update) { updates << update; });
        watcher->initialize();
    }

    // The messages of one checkup; an update is sent only when it has some.
    QList<Message> checkup()
    {
        // Emptied first, so that the result holds only what this one checkup sent.
        updates.clear();
        watcher->checkup();
        // Holds whether or not something was due: a checkup has to plan the next one, or the
        // reminders would stop.
        EXPECT_TRUE(watcher->checkupScheduled());
        EXPECT_LE(updates.size(), 1);
        if (updates.isEmpty())
            return {};
        EXPECT_FALSE(updates.first().messages.isEmpty());
        for (const Message &message : updates.first().messages) {
            EXPECT_EQ(Message::Persistent, message.type());
            EXPECT_TRUE(message.subtitle().isEmpty());
        }
        return updates.first().messages;
    }

    static QStringList titles(const QList<Message> &messages)
    {
        QStringList list;
        for (const Message &message : messages)
            list << message.title();
        return list;
    }

    // The id is given by the test instead of being generated, because identifiers, stored entries
    // and the order of messages depend on it.
    void addProfile(const QString &id, const QString &name, const QList<Credential> &credentials = {})
    {
        ConfigurationProfile profile;
        profile.name = name;
        profile.credentials = credentials;
        repository->addExistingProfile(id, profile);
    }

    // An invalid date stands for a credential without expiry; one case below uses this.
    static Credential credential(const QString &id, const QString &service, const QDateTime &expiration)
    {
        Credential value;
        value.setId(id);
        value.setService(service);
        value.setType(Credential::Token);
        value.setExpirationDate(expiration);
        return value;
    }

    static QString remindersFile()
    {
        // The content is JSON despite the extension, which is why the tests can parse it and write
        // it themselves.
        return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/reminders.bin");
    }

    static QList<StoredReminder> storedReminders()
    {
        QFile file(remindersFile());
        // A missing file counts as no reminders, so tests can compare sizes before anything was
        // written.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<StoredReminder> list;
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
        for (const QJsonValue &entry : entries) {
            // A new reader for each entry, so nothing of one entry can carry over into the next.
            // find() fills the two ids and the reminder.
            structure::data::Reminder reader;
            reader.parse(entry.toObject());
            StoredReminder stored;
            EXPECT_TRUE(reader.find(stored.profileId, stored.credentialId, stored.reminder));
            list << stored;
        }
        return list;
    }

    // A time of day away from midnight, so that days count alike everywhere.
    QDateTime now{QDate(2024, 3, 10), QTime(9, 30)};
    std::unique_ptr<ConfigurationRepository> repository;
    std::unique_ptr<ConfigurationWatcher> watcher;
    // Filled by the connection made in start(), and by that of each later watcher too.
    QList<MessageUpdate> updates;
};

TEST_F(ConfigurationWatcherTest, AnExpiringCredentialIsRemindedOnItsScheduleThenDailyAsExpired)
{
    // It expires an hour later in the day than the checkups run.
    const QDateTime expiry = now.addDays(75).addSecs(3600);
    // The id is longer than the part that shows in the message identifier, so the shortening is
    // covered too.
    addProfile("P1a2b3", "Dr. Anna Muster", {credential("{c0ffee00-1}", "ADSwiss", expiry)});

    // 75 days is already inside the window, so the first checkup reminds at once instead of
    // waiting for the next step of the schedule.
    QList<Message> messages = checkup();
    ASSERT_EQ(1, messages.size());
    EXPECT_EQ("ADSwiss access is expiring", messages.at(0).title());
    EXPECT_EQ("Profile Dr. Anna Muster has an access to ADSwiss that will expire in 75 days.", messages.at(0).text());
    // Built from the profile id, the first six characters of the credential id and the day of the
    // reminder: "{c0ffee00-1}" becomes "{c0ffe".
    EXPECT_EQ("CfgWr_ER_CRD_P1a2b3_{c0ffe_2024-03-10", messages.at(0).identifier());
    QList<StoredReminder> stored = storedReminders();
    ASSERT_EQ(1, stored.size());
    EXPECT_EQ("P1a2b3", stored.at(0).profileId);
    EXPECT_EQ("{c0ffee00-1}", stored.at(0).credentialId);
    EXPECT_EQ(now, stored.at(0).reminder.messageDateTime);
    // From 75 days left the next step is at 60, hence 15 days later.
    EXPECT_EQ(now.addDays(15), stored.at(0).reminder.nextReminder);

    // Days left at each reminder; below zero the credential has expired.
    const QList<int> schedule{60, 30, 23, 16, 9, 5, 4, 3, 2, 1, 0, -1, -2};
    // Collects the identifiers seen so far. The steps shrink from 30 days (60 to 30) to 7 (30, 23,
    // 16, 9), then 4 (9 to 5), then one day at a time, so each reminder falls on a day of its own.
    QStringList identifiers{messages.at(0).identifier()};
    for (const int daysLeft : schedule) {
        SCOPED_TRACE(daysLeft);
        // The time is read from the file and not computed here, so the loop follows what the
        // watcher would find after a restart.
        const QDateTime due = storedReminders().value(0).reminder.nextReminder;
        // daysTo() compares dates and ignores the time of day. The expiry at 10:30 is therefore 0
        // days after a reminder at 9:30 on the same date.
        ASSERT_EQ(daysLeft, due.daysTo(expiry));

        // Ten minutes before, nothing comes and the next checkup waits for it.
        now = due.addSecs(-600);
        EXPECT_TRUE(checkup().isEmpty());
        // 600 seconds are 600000 ms, which is below the maximum, so the interval is exactly the
        // time left.
        EXPECT_EQ(600000, watcher->nextCheckupInterval());

        // Exactly at the stored time the reminder is due.
        now = due;
        messages = checkup();
        ASSERT_EQ(1, messages.size());
        // At 0 days the credential still has an hour to run and counts as expiring. The day after,
        // at -1, it has expired and the text no longer names a number.
        if (daysLeft >= 0) {
            EXPECT_EQ("ADSwiss access is expiring", messages.at(0).title());
            EXPECT_EQ(QStringLiteral("Profile Dr. Anna Muster has an access to ADSwiss that will expire in %1 days.")
                          .arg(daysLeft),
                      messages.at(0).text());
        } else {
            EXPECT_EQ("ADSwiss access has expired", messages.at(0).title());
            EXPECT_EQ("Profile Dr. Anna Muster has an access to ADSwiss that has expired.", messages.at(0).text());
        }
        // A repeated identifier would make two reminders look like the same message.
        EXPECT_FALSE(identifiers.contains(messages.at(0).identifier()));
        identifiers << messages.at(0).identifier();
        // The next reminder is now at least a day away, so the maximum applies.
        EXPECT_EQ(MaximumInterval, watcher->nextCheckupInterval());
    }
}

TEST_F(ConfigurationWatcherTest, TheWindowOpensAtNinetyDaysAndOnlyForTwoServices)
{
    struct Case
    {
        const char *name;
        QString service;
        QDateTime expiry;
        QStringList titles;
        QString text;
    };
    // The name comes from the build constants and is used for the credential as well as for the
    // expected title, so the test holds for whatever value they carry.
    const QString myv = VumoUILib::buildconstants::myvServiceKey();
    // An empty title list means that no message at all may come. The limits are 91 days, still
    // outside, and 90 days, already inside; a missing date counts as expired at once.
    const QList<Case> cases{
        {"91 days", "ADSwiss", now.addDays(91), {}, {}},
        {"90 days", "ADSwiss", now.addDays(90), {"ADSwiss access is expiring"}, {}},
        {"vaccination record", myv, now.addDays(3), {myv + " access is expiring"}, {}},
        {"later today", "ADSwiss", now.addSecs(60), {"ADSwiss access is expiring"},
         "Profile Praxis has an access to ADSwiss that will expire in 0 days."},
        {"no expiry date", myv, QDateTime(), {myv + " access has expired"}, {}},
        {"other service", "VeKa", now.addDays(-3), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to go before start(), since a new watcher loads it and would otherwise hold
        // back a reminder because of the case before.
        QFile::remove(remindersFile());
        // The old watcher refers to the repository that the next line replaces.
        watcher.reset();
        repository = std::make_unique<ConfigurationRepository>(nullptr, nullptr);
        start();
        addProfile("P1a2b3", "Praxis", {credential("{c1}", c.service, c.expiry)});
        const QList<Message> messages = checkup();
        // A credential of any service counts as configured.
        EXPECT_EQ(c.titles, titles(messages));
        if (!c.text.isEmpty()) {
            EXPECT_EQ(c.text, messages.value(0).text());
        }
        // One stored entry for each message, and none for a credential that was not due.
        EXPECT_EQ(c.titles.size(), storedReminders().size());
        if (c.titles.isEmpty()) {
            EXPECT_EQ(MaximumInterval, watcher->nextCheckupInterval());
        }
    }
}

TEST_F(ConfigurationWatcherTest, EmptyConfigurationAndEmptyProfiles)
{
    // There is no profile yet, so the one message is about the configuration as a whole.
    QList<Message> messages = checkup();
    ASSERT_EQ(1, messages.size());
    EXPECT_EQ("Vumo is not configured", messages.at(0).title());
    EXPECT_EQ("Please add access credentials to start using Vumo.", messages.at(0).text());
    EXPECT_EQ("CfgW_NCR_2024-03-10", messages.at(0).identifier());
    // Not again the same day; the next checkup still comes within 24 minutes.
    now = now.addSecs(3600);
    EXPECT_TRUE(checkup().isEmpty());
    EXPECT_EQ(MaximumInterval, watcher->nextCheckupInterval());

    // Two profiles whose names begin alike are two reminders, in id order.
    addProfile("B22222", "Praxis Dr. Muster Bern");
    // Added after B22222 on purpose: the messages must follow the order of the ids, not that of
    // creation.
    addProfile("A11111", "Praxis Dr. Muster Aarau");
    now = now.addDays(1);
    messages = checkup();
    // Neither profile has a credential, so each gets its own message and the configuration as a
    // whole still counts as empty.
    ASSERT_EQ(3, messages.size());
    EXPECT_EQ((QStringList{"Empty profile", "Empty profile", "Vumo is not configured"}), titles(messages));
    EXPECT_EQ("Profile Praxis Dr. Muster Aarau contains no credentials. Consider adding one or deleting it.",
              messages.at(0).text());
    // The identifier uses the profile id. The names share their first 17 characters, so a
    // shortened name could not tell the two apart.
    EXPECT_EQ("CfgW_EPR_A11111_2024-03-11", messages.at(0).identifier());
    EXPECT_EQ("CfgW_EPR_B22222_2024-03-11", messages.at(1).identifier());
    EXPECT_EQ("CfgW_NCR_2024-03-11", messages.at(2).identifier());

    // A day later the others are due again, a profile created now waits a day.
    now = now.addDays(1);
    // The watcher is told about the profile before the repository has it. That starts its day of
    // grace, so the checkup below does not report a profile the user has only just created.
    watcher->onProfileCreated("C33333");
    addProfile("C33333", "Neu");
    messages = checkup();
    // Three again, for A11111, B22222 and the configuration. C33333 would have come third, before
    // the message about the configuration.
    ASSERT_EQ(3, messages.size());
    EXPECT_EQ("CfgW_EPR_B22222_2024-03-12", messages.at(1).identifier());
    EXPECT_EQ("Vumo is not configured", messages.at(2).title());
    // Nothing about profiles is stored.
    EXPECT_TRUE(storedReminders().isEmpty());
}

TEST_F(ConfigurationWatcherTest, StoredRemindersSurviveARestartAndAClockSetBack)
{
    // The extra hour keeps the expiry later in the day than the checkups, as in the schedule test.
    addProfile("P1a2b3", "Praxis", {credential("{c1}", "ADSwiss", now.addDays(40).addSecs(3600))});
    ASSERT_EQ(1, checkup().size());
    // From 40 days left the next step is at 30, so the reminder is due ten days later.
    const QDateTime due = now.addDays(10);
    ASSERT_EQ(due, storedReminders().value(0).reminder.nextReminder);

    // The clock goes back two days: nothing until the stored time.
    now = now.addDays(-2);
    // The stored time is now twelve days away instead of ten. It is compared as a point in time,
    // so setting the clock back neither repeats the reminder nor loses it.
    EXPECT_TRUE(checkup().isEmpty());
    EXPECT_EQ(MaximumInterval, watcher->nextCheckupInterval());

    // After a restart the stored time still holds.
    start();
    // One second before the stored time, to show that the new watcher took the exact time from the
    // file and did not remind again at its start.
    now = due.addSecs(-1);
    EXPECT_TRUE(checkup().isEmpty());
    // The interval follows the time left down to one second, that is 1000 ms.
    EXPECT_EQ(1000, watcher->nextCheckupInterval());
    now = due;
    EXPECT_EQ(QStringList{"ADSwiss access is expiring"}, titles(checkup()));
}

TEST_F(ConfigurationWatcherTest, UnreadableStoredRemindersAreSkipped)
{
    addProfile("P1a2b3", "Praxis", {credential("{c1}", "ADSwiss", now.addDays(40))});
    struct Case
    {
        const char *name;
        QByteArray document;
        int warnings;
    };
    // A document that is no array is passed over without a warning. In an array each bad entry is
    // reported by itself: the number 7 and the object without a credential id make two.
    const QList<Case> cases{
        {"an object", R"({"profileId":"P1a2b3","credentialId":"{c1}"})", 0},
        {"no JSON", "[{", 0},
        {"entries that are no reminder", R"([7, {"profileId":"P1a2b3"}])", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(remindersFile());
        // Truncating removes what the checkup of the case before has written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.document);
        // Closed before the watcher starts, so the content is on disk when it is read.
        file.close();
        // Created before start(), because the file is read and the warnings are written while the
        // watcher starts.
        testsupport::LogCapture log;
        start();
        int warnings = 0;
        // Each comparison adds 0 or 1. Only warnings of the watcher's own category count, so lines
        // from other parts don't disturb the number.
        for (const testsupport::CapturedMessage &message : log.messages())
            warnings += message.category == Category && message.type == QtWarningMsg;
        EXPECT_EQ(c.warnings, warnings) << log.dump().toStdString();
        // Nothing was loaded: the credential is reminded at once.
        EXPECT_EQ(QStringList{"ADSwiss access is expiring"}, titles(checkup()));
    }
}

} // namespace

namespace {

// Returns the permission bits without the file type. A path that doesn't exist gives 0, which
// equals none of the expected modes, so a file that was never written fails the check as well.
unsigned int modeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

TEST_F(ConfigurationWatcherTest, SettingsInboxAndRemindersAreTheUsersAlone)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // The default constructor finds the file through the organization and application names set in
    // SetUp().
    const QString settings = QSettings().fileName();
    const QString settingsFolder = QFileInfo(settings).absolutePath();
    const QString inbox = data + QStringLiteral("/inbox.bin");
    // The second case starts with files at 0644 and folders at 0755, so it shows that existing
    // ones are narrowed and not just new ones created with the right mode.
    const struct
    {
        const char *name;
        bool earlier; // files and folders of an earlier version, open to all
    } cases[] = {{"new", false}, {"left by an earlier version", true}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The watcher and the repository from SetUp() or the case before are dropped before their
        // files are replaced.
        watcher.reset();
        repository.reset();
        if (entry.earlier) {
            for (const QString &file : {settings, inbox, remindersFile()}) {
                // writeFile() is given a path relative to the environment, hence the conversion.
                // The settings need an INI section, and the other two files an empty JSON array.
                env->writeFile(QDir(env->path()).relativeFilePath(file), file == settings ? "[General]\n" : "[]");
                ::chmod(QFile::encodeName(file).constData(), 0644);
            }
            ::chmod(QFile::encodeName(data).constData(), 0755);
            ::chmod(QFile::encodeName(settingsFolder).constData(), 0755);
        } else {
            // Removes the whole data folder, so the code under test has to create it again with
            // the right mode.
            QDir(data).removeRecursively();
            QFile::remove(settings);
        }

        repository = std::make_unique<ConfigurationRepository>(nullptr, nullptr);
        // Called here although SetUp() leaves it out; it comes before the first setting is
        // written.
        repository->initialize();
        start();
        // The temporary object writes its changes to the file when it is destroyed at the end of
        // the statement, so the mode can be checked below.
        QSettings().setValue(QStringLiteral("launchatlogin"), true);
        addProfile("P1a2b3", "Praxis", {credential("{c1}", "ADSwiss", now.addDays(40).addSecs(3600))});
        // A due reminder is needed for the reminders file to be written.
        ASSERT_EQ(1, checkup().size());
        MessageRepository messages;
        // Saves the inbox without any message having been added, which is enough to check the mode
        // of its file.
        messages.saveInbox();

        EXPECT_EQ(modeOf(data), 0700u);
        EXPECT_EQ(modeOf(remindersFile()), 0600u);
        EXPECT_EQ(modeOf(inbox), 0600u);
        EXPECT_EQ(modeOf(settingsFolder), 0700u);
        EXPECT_EQ(modeOf(settings), 0600u);
        // The setting can still be read back, so restricting the file did not cost its content.
        EXPECT_TRUE(QSettings().value(QStringLiteral("launchatlogin")).toBool());
    }
}
