#include "statusplugin.h"

namespace structure {
namespace qstring {

using common::status::Plugin;

const QHash<QString, Plugin> StatusPlugin::StatusPluginMap = StatusPlugin::initStatusPluginMap();

QHash<QString, Plugin> StatusPlugin::initStatusPluginMap()
{
    return {
        {QStringLiteral("nosettings"), Plugin::NoSettings},
        {QStringLiteral("incompletesettings"), Plugin::IncompleteSettings},
        {QStringLiteral("pending"), Plugin::Pending},
        {QStringLiteral("ready"), Plugin::Ready},
    };
}

QString StatusPlugin::create(Plugin status)
{
    switch (status) {
    case Plugin::NoSettings: break;
    case Plugin::IncompleteSettings: return QStringLiteral("incompletesettings");
    case Plugin::Pending: return QStringLiteral("pending");
    case Plugin::Ready: return QStringLiteral("ready");
    }
    return QStringLiteral("nosettings");
}

std::optional<Plugin> StatusPlugin::parse(const QString &text)
{
    const auto found = StatusPluginMap.constFind(text);
    if (found == StatusPluginMap.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace qstring
} // namespace structure
