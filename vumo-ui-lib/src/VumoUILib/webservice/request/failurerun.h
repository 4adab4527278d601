#pragma once

// A poll that fails the same way each time (a plug-in the service lacks, a
// service that is down) must not fill the log: the failure is logged when it
// starts and the run once when it ends; the repeats go to Debug. A poll
// keeps one of these for as long as it runs and hands it to each request.

#include <QString>

namespace webservice {
namespace request {

class FailureRun
{
public:
    // A failure of this kind (its message). True when it repeats the one
    // before; false when it starts a run: the first failure, or another kind.
    bool repeats(const QString &kind)
    {
        const bool same = m_failures > 0 && kind == m_kind;
        m_kind = kind;
        ++m_failures;
        return same;
    }

    // A success: the number of failures since the last success, of every
    // kind; 0 when none ran.
    int ends()
    {
        const int failures = m_failures;
        m_failures = 0;
        m_kind.clear();
        return failures;
    }

private:
    QString m_kind;
    int m_failures = 0;
};

} // namespace request
} // namespace webservice
