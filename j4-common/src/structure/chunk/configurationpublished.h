#pragma once

#include "j4-plugin-mediwincb/configuration.h"

#include <QJsonObject>
#include <QJsonValue>

namespace structure {
namespace chunk {

// JSON object of a MediWinCB configuration, the body of its route in both
// directions. As a reader: parse(), then find() when parse() succeeded.
class ConfigurationPublished
{
public:
    static QJsonValue create(const j4plugin::mediwincb::Configuration &configuration);

    // True when the value is an object, which is then kept.
    bool parse(const QJsonValue &value);
    // Reads the five keys in order; false at the first one that is missing or
    // not a string, with the members read before it set.
    bool find(j4plugin::mediwincb::Configuration &configuration) const;

private:
    QJsonObject m_object;
};

} // namespace chunk
} // namespace structure
