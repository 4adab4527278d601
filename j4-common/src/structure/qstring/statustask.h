#pragma once

#include "status.h"

#include <QHash>
#include <QString>

#include <optional>

namespace structure {
namespace qstring {

// Text form of a background task's status.
class StatusTask
{
public:
    // A value outside the enumeration is written as "inactive".
    static QString create(common::status::Task status);
    // Exact, case-sensitive lookup; empty for any other text.
    static std::optional<common::status::Task> parse(const QString &text);

private:
    static QHash<QString, common::status::Task> initStatusTaskMap();
    static const QHash<QString, common::status::Task> StatusTaskMap;
};

} // namespace qstring
} // namespace structure
