/*
 * Reminds the user of empty profiles, of a setup without credentials, and of credentials that
 * expire soon or have expired. Each checkup gathers its messages into one update, notes when each
 * reminder is next due, and arms a single-shot timer for the earliest of these times, so checkups
 * keep each other going after the first call. Credential reminders are saved to a collection on
 * disk; the other two kinds live in memory only. initialize() should run before the first checkup,
 * or reminders that were already sent count as never sent.
 */
#include "configurationwatcher.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/credential.h>
#include <VumoUILib/util/structure/data/reminder.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <VumoUILib/util/userfiles.h>

using structure::content::Message;
using structure::content::MessageUpdate;
using structure::content::Reminder;

const QLoggingCategory &ChOrlaxeVumoUiLibConfigurationWatcherLogging()
{
    static const QLoggingCategory category("ch.orlaxe.vumo.ui-lib.configurationwatcher");
    return category;
}

// Loading and saving use the same name. If it changes, the saved reminders are not found and
// credentials are reminded again ahead of their schedule.
const QString ConfigurationWatcher::ReminderCollectionName = QStringLiteral("reminders");

namespace {

// Checkups follow at most this far apart (24 minutes).
constexpr long long MaximumCheckupInterval = 1440000;

// Credentials are reminded from this many days before they expire.
constexpr qint64 ReminderWindowDays = 90;

QString isoNow(const QDateTime &now)
{
    // The ISO form starts with yyyy-MM-dd, so callers cut the first ten characters to get the date
    // for a message identifier.
    return now.toString(Qt::ISODate);
}

// The milliseconds from now to a later time, or the next checkup where that
// is sooner.
void lowerNextCheckup(long long &nextCheckup, const QDateTime &now, const QDateTime &then)
{
    // Starting from 1440000, a reminder due in ten minutes (600000 ms) lowers the value to 600000,
    // while one due tomorrow (86400000 ms) leaves it unchanged.
    nextCheckup = std::min(nextCheckup, now.msecsTo(then));
}

// When the credential's next reminder falls due: at 60, 30, 23, 16, 9 and 5
// days left, then daily.
QDateTime nextCredentialReminder(const QDateTime &now, qint64 daysLeft)
{
    // The order must stay descending, as the first step below daysLeft wins. With 75 days left the
    // next reminder is 15 days away, at 60; with exactly 60 left it is 30 days away, at 30. From 5
    // days down, and for negative values after expiry, no step matches and the reminder becomes
    // daily.
    static const qint64 steps[] = {60, 30, 23, 16, 9, 5};
    for (const qint64 step : steps) {
        if (daysLeft > step)
            return now.addDays(daysLeft - step);
    }
    return now.addDays(1);
}

Message persistentMessage(const QString &identifier, const QString &title, const QString &text)
{
    Message message;
    message.setIdentifier(identifier);
    message.setTitle(title);
    message.setText(text);
    message.setPersistent();
    return message;
}

} // namespace

ConfigurationWatcher::ConfigurationWatcher(ConfigurationRepository &repository, QObject *parent)
    : QObject(parent), configurationRepository(repository)
{
    // checkup() works out a new interval each time, so the timer must not repeat with the old one.
    checkupTimer.setSingleShot(true);
    connect(&checkupTimer, &QTimer::timeout, this, &ConfigurationWatcher::checkup);

    const QString directory = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // The collection's container writes into the folder but never makes it.
    QDir().mkpath(directory);
    // It also holds the inbox: the user's alone.
    userfiles::restrictToOwner(directory);
    // The trailing slash makes the URL name the folder itself, since writableLocation() returns
    // the path without one.
    const QString url = QStringLiteral("file://") + directory + QStringLiteral("/");
    qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace() << "Initiating collection at URL: " << url;
    // Tolerant parsing accepts a raw path with characters such as spaces, which strict parsing
    // would reject.
    reminderCollection = orlaxe::persistance::Collection::createCollection(QUrl(url, QUrl::TolerantMode));
}

ConfigurationWatcher::~ConfigurationWatcher() = default;

void ConfigurationWatcher::initialize()
{
    loadReminders();
}

void ConfigurationWatcher::setClock(Clock newClock)
{
    // Affects the current time used for due dates and identifiers; the checkup timer still runs in
    // real time.
    clock = std::move(newClock);
}

QDateTime ConfigurationWatcher::currentDateTime() const
{
    // An empty clock means the system time.
    return clock ? clock() : QDateTime::currentDateTime();
}

void ConfigurationWatcher::onProfileCreated(const QString &profileId)
{
    Reminder reminder;
    // A new profile is naturally empty at first, so it gets one day before the empty-profile
    // message can appear.
    reminder.nextReminder = currentDateTime().addDays(1);
    emptyProfileReminders.insert(profileId, reminder);
}

void ConfigurationWatcher::checkup()
{
    qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging) << "Checkup triggered";
    // The upper limit also bounds how late a checkup notices a changed profile or credential: even
    // if the next reminder is weeks away, the repository is read again after 24 minutes.
    long long nextCheckup = MaximumCheckupInterval;
    // Read once, so that due times, comparisons and identifiers of one checkup agree even if
    // midnight passes meanwhile.
    const QDateTime now = currentDateTime();
    MessageUpdate update;

    bool anyCredential = false;
    const QStringList profileIds = configurationRepository.allProfiles();
    for (const QString &profileId : profileIds) {
        const QString profileName = configurationRepository.profileName(profileId);
        const QList<Credential> credentials = configurationRepository.profileCredentials(profileId);
        // The two checks exclude each other for a profile: with no credentials, the loop below
        // does nothing.
        if (credentials.isEmpty())
            checkupEmptyProfile(profileId, profileName, now, nextCheckup, update);
        for (const Credential &credential : credentials)
            checkupCredentialExpiration(credential, profileId, profileName, now, nextCheckup, update);
        // Credentials of every service count here, including those the expiration check ignores.
        // Without any profile the flag stays false and the user is told that nothing is
        // configured.
        anyCredential = anyCredential || !credentials.isEmpty();
    }
    if (!anyCredential)
        checkupNoCredentials(now, nextCheckup, update);

    // The checks above have already replaced the due reminders they handled with later ones. What
    // still lies in the past belongs to credentials that were removed or now expire beyond the
    // reminder window, and would otherwise stay in the file for good.
    bool pruned = false;
    for (ReminderMap &reminders : pastReminders) {
        for (auto it = reminders.begin(); it != reminders.end();) {
            // A null time counts as long past.
            if (it.value().nextReminder.isNull() || it.value().nextReminder < now) {
                // erase() returns the next entry, so the iterator is advanced only in the other
                // branch.
                it = reminders.erase(it);
                pruned = true;
            } else {
                ++it;
            }
        }
    }

    if (!update.messages.isEmpty()) {
        emit sendMessageUpdate(update);
        saveReminders();
    } else if (pruned) {
        // A new credential reminder is always recorded together with a message, so without
        // messages pruning is the only change that needs saving.
        saveReminders();
    }

    // Every check only lowers the interval to a time still ahead.
    nextCheckup = std::max(1LL, std::min(nextCheckup, MaximumCheckupInterval));
    qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace()
        << "Next checkup in " << nextCheckup << " miliseconds.";
    // The value lies between 1 and 1440000 and fits an int. Starting a running timer restarts it,
    // so an extra call of checkup() moves the pending one instead of adding a second.
    checkupTimer.start(static_cast<int>(nextCheckup));
}

void ConfigurationWatcher::checkupEmptyProfile(const QString &profileId, const QString &profileName,
                                               const QDateTime &now, long long &nextCheckup, MessageUpdate &update)
{
    const auto found = emptyProfileReminders.constFind(profileId);
    // Not due yet: no message, but the timer must wake up in time for it. A profile without an
    // entry, or with a null time, is due at once.
    if (found != emptyProfileReminders.constEnd() && !found->nextReminder.isNull() && now < found->nextReminder) {
        lowerNextCheckup(nextCheckup, now, found->nextReminder);
        return;
    }
    // The next day is counted from now and not from the missed due time, so a long pause leads to
    // one message rather than one for each day.
    const Reminder reminder{now, now.addDays(1)};
    emptyProfileReminders.insert(profileId, reminder);
    // Keyed by the profile id: two profiles whose names begin alike are two
    // reminders.
    update.messages.append(persistentMessage(
        QStringLiteral("CfgW_EPR_%1_%2").arg(profileId, isoNow(now).left(10)), tr("Empty profile"),
        tr("Profile %1 contains no credentials. Consider adding one or deleting it.").arg(profileName)));
    lowerNextCheckup(nextCheckup, now, reminder.nextReminder);
}

void ConfigurationWatcher::checkupNoCredentials(const QDateTime &now, long long &nextCheckup, MessageUpdate &update)
{
    // The null time means no reminder was sent since the start, so the first checkup without
    // credentials reports at once.
    if (!noCredentialsReminder.nextReminder.isNull() && now < noCredentialsReminder.nextReminder) {
        lowerNextCheckup(nextCheckup, now, noCredentialsReminder.nextReminder);
        return;
    }
    // Kept in memory only, so a restart sends the message again; on the same day it then carries
    // the same identifier, which the inbox does not take twice.
    noCredentialsReminder = Reminder{now, now.addDays(1)};
    update.messages.append(persistentMessage(QStringLiteral("CfgW_NCR_%1").arg(isoNow(now).left(10)),
                                             tr("Vumo is not configured"),
                                             tr("Please add access credentials to start using Vumo.")));
    lowerNextCheckup(nextCheckup, now, noCredentialsReminder.nextReminder);
}

void ConfigurationWatcher::checkupCredentialExpiration(const Credential &credential, const QString &profileId,
                                                       const QString &profileName, const QDateTime &now,
                                                       long long &nextCheckup, MessageUpdate &update)
{
    const QString &service = credential.service();
    // Only credentials of these two services are reminded; for others the method leaves the update
    // and the interval alone.
    if (service != VumoUILib::buildconstants::myvServiceKey() && service != QLatin1String("ADSwiss"))
        return;

    Reminder past;
    // Less than one millisecond ahead counts as due, which keeps the interval passed on below at 1
    // or more. Until the reminder is due, the expiration date is not looked at.
    if (findPastReminder(profileId, credential.id(), past) && !past.nextReminder.isNull()
        && now.msecsTo(past.nextReminder) >= 1) {
        lowerNextCheckup(nextCheckup, now, past.nextReminder);
        qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace()
            << "Found reminder for " << profileId << ", " << credential.id()
            << ": nextReminder = " << past.nextReminder.toString(Qt::TextDate);
        return;
    }

    // A credential without expiry date counts as expired.
    const QDateTime expiration = credential.expirationDate();
    // Two measures are needed because daysTo() counts midnights, not full days. At 23:00, a
    // credential that expires at 01:00 has 7200 seconds and 1 day left; one that expires later
    // today has 0 days left but has not expired.
    const qint64 secondsLeft = expiration.isNull() ? 0 : now.secsTo(expiration);
    const qint64 daysLeft = expiration.isNull() ? 0 : now.daysTo(expiration);
    const bool expired = secondsLeft < 1;
    qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace()
        << "Credential " << profileId << ", " << credential.id() << ": secsToExpiration = " << secondsLeft
        << " daysToExpiration = " << daysLeft << " expired = " << (expired ? "true" : "false");
    // At 91 days nothing is sent or recorded, and the next checkup looks again. At exactly 90 the
    // first reminder goes out. Expired credentials have zero or negative days and always pass.
    if (daysLeft > ReminderWindowDays)
        return;

    // The whole date: the inbox never takes an identifier twice, so a
    // shorter one would swallow the reminders of the following days.
    const QString identifier = QStringLiteral("CfgWr_ER_CRD_%1_%2_%3")
                                   .arg(profileId.left(6), credential.id().left(6), isoNow(now).left(10));
    if (expired) {
        update.messages.append(persistentMessage(identifier, tr("%1 access has expired").arg(service),
                                                 tr("Profile %1 has an access to %2 that has expired.")
                                                     .arg(profileName, service)));
    } else {
        // The arg() form with several strings fills all places in one pass, so a profile name that
        // itself contains %2 is shown as it is. It takes strings only, hence the conversion of the
        // number.
        update.messages.append(persistentMessage(identifier, tr("%1 access is expiring").arg(service),
                                                 tr("Profile %1 has an access to %2 that will expire in %3 days.")
                                                     .arg(profileName, service, QString::number(daysLeft))));
    }
    // With 45 days left the next reminder is set 15 days ahead, when 30 are left. It is recorded
    // under the full ids, while the message identifier holds only their first six characters.
    const Reminder reminder{now, nextCredentialReminder(now, daysLeft)};
    insertPastReminder(profileId, credential.id(), reminder);
    lowerNextCheckup(nextCheckup, now, reminder.nextReminder);
}

bool ConfigurationWatcher::findPastReminder(const QString &profileId, const QString &credentialId,
                                            Reminder &reminder) const
{
    // constFind() adds no empty entry for an unknown profile. When false is returned, the caller's
    // reminder is unchanged.
    const auto profile = pastReminders.constFind(profileId);
    if (profile == pastReminders.constEnd())
        return false;
    const auto found = profile->constFind(credentialId);
    if (found == profile->constEnd())
        return false;
    reminder = found.value();
    return true;
}

void ConfigurationWatcher::insertPastReminder(const QString &profileId, const QString &credentialId,
                                              Reminder reminder)
{
    // The index operator creates the profile's map on first use, and insert() replaces an earlier
    // reminder of the same credential.
    pastReminders[profileId].insert(credentialId, reminder);
}

void ConfigurationWatcher::loadReminders()
{
    if (!reminderCollection) {
        qCWarning(ChOrlaxeVumoUiLibConfigurationWatcherLogging) << "Collection is null. Aborting loading of reminders.";
        return;
    }
    // The saved reminders arrive through the callback, so they take effect only once it has run.
    reminderCollection->get(ReminderCollectionName,
                            [this](const QJsonDocument &document) { readReminders(document); });
}

void ConfigurationWatcher::readReminders(const QJsonDocument &document)
{
    qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace() << "collection to be loaded: " << document;
    // A document that holds no array gives an empty one, so nothing is loaded and the reminders in
    // memory stay. Loaded entries are merged into them, replacing those with the same ids.
    const QJsonArray entries = document.array();
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject()) {
            qCWarning(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace()
                << "Reminder collection contained an entry that is not an object: " << entry;
            // One bad entry does not stop the others from loading. It never reaches pastReminders,
            // so the next save leaves it out.
            continue;
        }
        structure::data::Reminder reader;
        reader.parse(entry.toObject());
        QString profileId;
        QString credentialId;
        Reminder reminder;
        if (!reader.find(profileId, credentialId, reminder)) {
            qCWarning(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace()
                << "Reminder collection contained an entry that could not be parsed as a reminder: "
                << entry.toObject();
            continue;
        }
        qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace()
            << "Loaded reminder for " << profileId << ", " << credentialId
            << ": nextReminder = " << reminder.nextReminder.toString(Qt::TextDate);
        insertPastReminder(profileId, credentialId, reminder);
    }
}

void ConfigurationWatcher::saveReminders()
{
    QJsonArray entries;
    for (auto profile = pastReminders.constBegin(); profile != pastReminders.constEnd(); ++profile) {
        // The nested maps become one flat array in which each entry carries its profile and
        // credential id, as readReminders() needs both to rebuild the maps. The array is built
        // anew from memory, which is how pruned reminders drop out.
        for (auto credential = profile->constBegin(); credential != profile->constEnd(); ++credential)
            entries.append(structure::data::Reminder::create(profile.key(), credential.key(), credential.value()));
    }
    const QJsonDocument document(entries);
    qCDebug(ChOrlaxeVumoUiLibConfigurationWatcherLogging).nospace() << "collection to be saved: " << document;
    reminderCollection->set(ReminderCollectionName, document);
}
