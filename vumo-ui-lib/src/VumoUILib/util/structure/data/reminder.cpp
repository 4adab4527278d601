#include "reminder.h"

#include <VumoUILib/util/vumouilibconstants.h>
#include <structure/qstring/timestamp.h>

Q_LOGGING_CATEGORY(reminderLogging, "ch.orlaxe.vumo.vumo-uilib.util.structure.data.reminder")

namespace structure {
namespace data {

namespace reminderKeys = constants::VumoUiLib::structure::data::reminder;

namespace {

bool readString(const QJsonObject &object, const QString &key, const char *label, QString &target)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        qCDebug(reminderLogging) << label << key << " in storage object is invalid or of unexpected data type: "
                                 << value;
        return false;
    }
    target = value.toString();
    return true;
}

bool readDateTime(const QJsonObject &object, const QString &key, const char *label, const char *parseLabel,
                  QDateTime &target)
{
    QString text;
    if (!readString(object, key, label, text))
        return false;
    if (!qstring::Timestamp::parseAndFind(text, target)) {
        qCDebug(reminderLogging) << parseLabel << text << ": " << object;
        return false;
    }
    return true;
}

} // namespace

QJsonObject Reminder::create(const QString &profileId, const QString &credentialId, const content::Reminder &reminder)
{
    QJsonObject object;
    object.insert(reminderKeys::profileIdKeyName(), profileId);
    object.insert(reminderKeys::credentialIdKeyName(), credentialId);
    object.insert(reminderKeys::messageDateTimeKeyName(), qstring::Timestamp::create(reminder.messageDateTime));
    object.insert(reminderKeys::nextReminderKeyName(), qstring::Timestamp::create(reminder.nextReminder));
    return object;
}

bool Reminder::parse(const QJsonObject &object)
{
    m_object = object;
    return true;
}

bool Reminder::find(QString &profileId, QString &credentialId, content::Reminder &reminder) const
{
    return readString(m_object, reminderKeys::profileIdKeyName(), "ProfileId entry of key ", profileId)
           && readString(m_object, reminderKeys::credentialIdKeyName(), "CredentialId entry of key ", credentialId)
           && readDateTime(m_object, reminderKeys::messageDateTimeKeyName(), "MessageDateTime entry of key ",
                           "Could not parse messageDateTime string ", reminder.messageDateTime)
           && readDateTime(m_object, reminderKeys::nextReminderKeyName(), "NextReminder entry of key ",
                           "Could not parse NextReminder string ", reminder.nextReminder);
}

} // namespace data
} // namespace structure
