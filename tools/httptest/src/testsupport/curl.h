#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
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

// The status, headers and body of curl's "-i" output.
HttpReply parseCurlOutput(const CurlOutput &output);

// A curl request (-sS -i added) left running while the test goes on, for
// long polls and clients that go away mid-request.
class PendingCurl
{
public:
    explicit PendingCurl(const QStringList &arguments);
    ~PendingCurl();
    PendingCurl(const PendingCurl &) = delete;
    PendingCurl &operator=(const PendingCurl &) = delete;

    // Turns this thread's event loop until curl ended or the wait ran out.
    bool finished(int waitMs);
    // What arrived; complete once finished() said true.
    HttpReply reply();
    // The client goes away without waiting for the answer.
    void cancel();

private:
    QProcess m_process;
    CurlOutput m_output;
};

} // namespace testsupport
