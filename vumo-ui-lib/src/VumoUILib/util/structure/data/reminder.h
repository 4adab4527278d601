#pragma once

#include <VumoUILib/util/reminder.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(reminderLogging)

namespace structure {
namespace data {

// JSON of one sent credential reminder, keyed by profile and credential.
// As a reader: parse(), then find().
class Reminder
{
public:
    static QJsonObject create(const QString &profileId, const QString &credentialId,
                              const content::Reminder &reminder);

    // Keeps any object; always true.
    bool parse(const QJsonObject &object);
    // False at the first entry that cannot be read; what was read before stays set.
    bool find(QString &profileId, QString &credentialId, content::Reminder &reminder) const;

private:
    QJsonObject m_object;
};

} // namespace data
} // namespace structure
