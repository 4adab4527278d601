#pragma once

#include <QDateTime>

namespace structure {
namespace content {

// One credential reminder already sent; profile and credential ids are kept
// beside it by the caller.
struct Reminder
{
    QDateTime messageDateTime;
    QDateTime nextReminder;

    bool operator==(const Reminder &other) const
    {
        return messageDateTime == other.messageDateTime && nextReminder == other.nextReminder;
    }
};

} // namespace content
} // namespace structure
