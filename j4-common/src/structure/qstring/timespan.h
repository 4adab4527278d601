#pragma once

#include "structure/content/timespan.h"

#include <QString>

namespace structure {
namespace qstring {

// Durations as a decimal count of seconds (not a clock time).
class Timespan
{
public:
    static QString create(const content::Timespan &timespan);
    // Never fails: a text that is no integer reads as 0 seconds.
    static bool parseAndFind(const QString &text, content::Timespan &timespan);
};

} // namespace qstring
} // namespace structure
