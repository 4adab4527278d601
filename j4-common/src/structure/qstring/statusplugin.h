#pragma once

#include "status.h"

#include <QHash>
#include <QString>

#include <optional>

namespace structure {
namespace qstring {

// Text form of a plug-in's settings status.
class StatusPlugin
{
public:
    // A value outside the enumeration is written as "nosettings".
    static QString create(common::status::Plugin status);
    // Exact, case-sensitive lookup; empty for any other text.
    static std::optional<common::status::Plugin> parse(const QString &text);

private:
    static QHash<QString, common::status::Plugin> initStatusPluginMap();
    static const QHash<QString, common::status::Plugin> StatusPluginMap;
};

} // namespace qstring
} // namespace structure
