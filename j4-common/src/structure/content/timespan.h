#pragma once

#include <QtGlobal>

namespace structure {
namespace content {

// A duration in whole seconds.
class Timespan
{
public:
    Timespan() = default;
    explicit Timespan(qint64 seconds) : m_seconds(seconds) {}

    static Timespan createTimespanSeconds(quint64 seconds) { return Timespan(static_cast<qint64>(seconds)); }

    qint64 seconds() const { return m_seconds; }

    bool operator==(const Timespan &other) const { return m_seconds == other.m_seconds; }
    bool operator!=(const Timespan &other) const { return !(*this == other); }

private:
    qint64 m_seconds = 0;
};

} // namespace content
} // namespace structure
