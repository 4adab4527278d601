#include "statustask.h"

namespace structure {
namespace qstring {

using common::status::Task;

const QHash<QString, Task> StatusTask::StatusTaskMap = StatusTask::initStatusTaskMap();

QHash<QString, Task> StatusTask::initStatusTaskMap()
{
    return {
        {QStringLiteral("inactive"), Task::Inactive},
        {QStringLiteral("start"), Task::Start},
        {QStringLiteral("error"), Task::Error},
        {QStringLiteral("finished"), Task::Finished},
    };
}

QString StatusTask::create(Task status)
{
    switch (status) {
    case Task::Inactive: break;
    case Task::Start: return QStringLiteral("start");
    case Task::Error: return QStringLiteral("error");
    case Task::Finished: return QStringLiteral("finished");
    }
    return QStringLiteral("inactive");
}

std::optional<Task> StatusTask::parse(const QString &text)
{
    const auto found = StatusTaskMap.constFind(text);
    if (found == StatusTaskMap.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace qstring
} // namespace structure
