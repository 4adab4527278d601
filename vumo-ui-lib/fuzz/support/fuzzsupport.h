#pragma once

// What the fuzz targets of the library's readers of outside data share: a
// process environment whose settings and data locations lie in a private
// temporary directory, a loopback HTTP peer that answers every request with
// the bytes under test, and a wait for a request's end that turns a hang
// into a finding.

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace fuzzsupport {

// Once per process: the temporary directory (removed at exit) as home,
// settings and data locations, a core application, the application's names,
// every log message formatted but dropped, and the reach count taken where
// the requests' handlers read their answers.
void initialize(int *argc, char ***argv);
// The temporary directory.
QString directory();
// Writes the file (folders made), replacing what was there.
void writeFile(const QString &path, const QByteArray &content);

// The answer every request gets.
struct Answer
{
    int status = 200;
    QByteArray contentType; // no header when empty
    QByteArray body;
};

// A loopback HTTP/1.1 peer: each request, whatever it asks, is answered with
// the answer set last, and the connection is closed. An answer counts as
// reaching the code under test (fuzzreach.h) when the request's handler takes
// it to its reader (initialize() sets that up), not when it is delivered. Over HTTPS it
// serves TLS with a certificate of a test authority that it adds to the
// process's default TLS configuration, which requests without an
// authority of their own trust (the system's authorities otherwise). Requests that take a
// network manager can have manager() instead, which answers the same in
// memory, as the network layer would (a status of 400 and above is a
// network error with the body still readable), without sockets or threads.
class AnswerPeer : public QObject
{
public:
    enum class Transport { Http, Https };
    explicit AnswerPeer(Transport transport = Transport::Http);

    // "http://127.0.0.1:<port>" or "https://..." by the transport.
    QString baseUrl() const;
    int port() const { return int(m_server->serverPort()); }
    void setAnswer(int status, const QByteArray &contentType, const QByteArray &body);
    QNetworkAccessManager *manager() const { return m_manager; }
    int requests() const { return m_requests; }

private:
    void serve();

    Transport m_transport;
    std::unique_ptr<QTcpServer> m_server;
    Answer m_answer;
    QNetworkAccessManager *m_manager;
    QHash<QObject *, QByteArray> m_seen; // requests not answered yet
    QByteArray m_head;
    QByteArray m_body;
    int m_requests = 0;
};

// Turns the event loop (deferred deletions included) until the condition
// holds; aborts the process when it does not within 8 s, so that the
// fuzzer reports the input as a hang.
void awaitOrAbort(const std::function<bool()> &condition, const char *what);
// Until the object is gone.
inline void awaitEnd(const QPointer<QObject> &object, const char *what)
{
    awaitOrAbort([&object] { return object.isNull(); }, what);
}
// The request made and sent by `send`, answered by the peer with status,
// content type and body, up to its end (it deletes itself after its answer).
void exchange(AnswerPeer &peer, int status, const QByteArray &contentType, const QByteArray &body,
              const std::function<QObject *()> &send, const char *what);

// A few turns of the event loop, for work queued by what just ran.
void settle();

// Aborts when the condition does not hold: a broken promise of a reader.
void check(bool condition, const char *what);

} // namespace fuzzsupport
