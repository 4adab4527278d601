#pragma once

// Reminders of configuration that needs attention: ADSwiss and
// vaccination-record credentials that expire within 90 days or have expired,
// profiles without credentials, and a configuration without any credential.
// Each checkup hands the reminders that fell due to the message service as one
// update; when the next credential reminder is due is kept per profile and
// credential in the document "reminders" of the data location, so the
// schedule survives restarts.

#include <VumoUILib/util/reminder.h>

#include <orlaxe/persistance/collection.h>
#include <structure/content/message.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ConfigurationRepository;
class Credential;

const QLoggingCategory &ChOrlaxeVumoUiLibConfigurationWatcherLogging();

class ConfigurationWatcher : public QObject
{
    Q_OBJECT

public:
    // Id of the document that keeps the credential reminders.
    static const QString ReminderCollectionName;

    // What the watcher takes as the current time.
    using Clock = std::function<QDateTime()>;

    // Opens the collection in the writable data location; reads nothing and
    // starts no timer. The repository outlives the watcher.
    explicit ConfigurationWatcher(ConfigurationRepository &repository, QObject *parent = nullptr);
    ~ConfigurationWatcher() override;

    // Loads the stored credential reminders; runs no checkup.
    void initialize();
    // Takes the reminders of the stored collection's document; entries that
    // are no reminder are left out.
    void readReminders(const QJsonDocument &document);

    // Walks every profile and credential, sends what fell due and restarts
    // the timer for the next checkup. Connected to the store's announcement
    // of the available credentials.
    void checkup();

    // A new profile gets no empty-profile reminder during its first day.
    void onProfileCreated(const QString &profileId);

    // Tests set the clock; the product reads the system clock.
    void setClock(Clock clock);

    // Milliseconds until the next checkup as last scheduled, and whether
    // one is scheduled.
    int nextCheckupInterval() const { return checkupTimer.interval(); }
    bool checkupScheduled() const { return checkupTimer.isActive(); }

signals:
    void sendMessageUpdate(structure::content::MessageUpdate messageUpdate);

private:
    using ReminderMap = QMap<QString, structure::content::Reminder>;

    void loadReminders();
    void saveReminders();

    void checkupEmptyProfile(const QString &profileId, const QString &profileName, const QDateTime &now,
                             long long &nextCheckup, structure::content::MessageUpdate &update);
    void checkupCredentialExpiration(const Credential &credential, const QString &profileId,
                                     const QString &profileName, const QDateTime &now, long long &nextCheckup,
                                     structure::content::MessageUpdate &update);
    void checkupNoCredentials(const QDateTime &now, long long &nextCheckup, structure::content::MessageUpdate &update);

    bool findPastReminder(const QString &profileId, const QString &credentialId,
                          structure::content::Reminder &reminder) const;
    void insertPastReminder(const QString &profileId, const QString &credentialId,
                            structure::content::Reminder reminder);

    QDateTime currentDateTime() const;

    QTimer checkupTimer;
    structure::content::Reminder noCredentialsReminder;
    // By profile id; kept in memory only.
    ReminderMap emptyProfileReminders;
    // By profile id, then credential id; saved and loaded.
    QMap<QString, ReminderMap> pastReminders;
    orlaxe::persistance::CollectionPointer reminderCollection;
    ConfigurationRepository &configurationRepository;
    Clock clock;
};
