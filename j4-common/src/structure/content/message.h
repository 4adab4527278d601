#pragma once

#include "timespan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace structure {
namespace content {

// A short notice for the user, as the context plug-in and the library pass it on.
class Message
{
public:
    enum Type {
        Momentary = 0,
        CustomLifeTime = 1,
        Persistent = 2,
    };

    static Message createEmptyMessage() { return Message(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

    Type type() const { return m_type; }
    void setMomentary() { m_type = Momentary; }
    void setPersistent() { m_type = Persistent; }
    // Sets the type and the lifetime together.
    void setCustomLifeTime(const Timespan &lifetime)
    {
        m_type = CustomLifeTime;
        m_customLifeTime = lifetime;
    }

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle) { m_subtitle = subtitle; }

    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

    QDateTime timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime &timestamp) { m_timestamp = timestamp; }

    Timespan customLifeTime() const { return m_customLifeTime; }

    // Identifier, title and text are all set.
    bool isValid() const { return !m_identifier.isEmpty() && !m_title.isEmpty() && !m_text.isEmpty(); }

    bool operator==(const Message &other) const
    {
        return m_identifier == other.m_identifier && m_type == other.m_type && m_title == other.m_title
               && m_subtitle == other.m_subtitle && m_text == other.m_text && m_timestamp == other.m_timestamp
               && m_customLifeTime == other.m_customLifeTime;
    }
    bool operator!=(const Message &other) const { return !(*this == other); }

private:
    QString m_identifier;
    Type m_type = Momentary;
    QString m_title;
    QString m_subtitle;
    QString m_text;
    QDateTime m_timestamp;
    Timespan m_customLifeTime;
};

// The messages of a message update (long poll answer or add-messages chunk).
struct MessageUpdate
{
    QList<Message> messages;
};

// The ids of consumed messages.
struct MessageConsumption
{
    QStringList messageIds;
};

} // namespace content
} // namespace structure
