#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

namespace testsupport {

struct CurlOutput
{
    int exitCode = -1; // -1: did not start or timed out
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs curl with the arguments while this thread's event loop keeps turning,
// so a server living in the test process can answer. Kills curl after the
// timeout.
CurlOutput runCurl(const QStringList &arguments, int timeoutMs = 30000);

struct HttpReply
{
    CurlOutput output;
    int status = 0; // of the final response; 0 when none arrived
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order
    QByteArray body;

    // Value of the named header (any letter case); null when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const { return !header(name).isNull(); }
};

// One request through curl (-sS -i added); informational responses such as
// "100 Continue" are skipped.
HttpReply curlRequest(const QStringList &arguments, int timeoutMs = 30000);

} // namespace testsupport
