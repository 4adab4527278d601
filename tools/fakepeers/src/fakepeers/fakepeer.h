#pragma once

// A stand-in for an outside web service: a small HTTP/1.1 server on the
// loopback, plain or over TLS (with client certificates where the peer asks
// for them), that answers from fixtures or scripted answers and records
// every request. It serves from a thread of its own, so blocking clients in
// the test's thread reach it too.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace fakepeers {

// One answer. Headers go out as listed (and a Content-Length); a delay holds
// the answer back; a silent answer never comes; a closing one drops the
// connection instead.
struct Answer
{
    enum Kind { Respond, Silent, Close };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    Kind kind = Respond;

    // The status with "application/json; charset=utf-8" and the body.
    static Answer json(const QByteArray &body, int status = 200);
    static Answer silent();
};

// One request as received.
struct Request
{
    QString method;
    QString path;   // decoded
    QString query;
    QString target; // the request line's target as sent, still encoded
    QMap<QString, QString> headers; // lower-case names
    QByteArray body;
    // The common name of the client's certificate, when one was presented.
    QString clientCertificate;

    QJsonObject toJson() const;
};

// TLS of a peer: its certificate, the authorities between it and the root
// (sent along) and its RSA key, PEM files. With client authorities the peer
// asks for a client certificate issued by one of them, and with
// requireClientCertificate refuses the handshake without one.
struct TlsSettings
{
    QString certificateFile;
    QStringList intermediateFiles;
    QString keyFile;
    QStringList clientAuthorityFiles;
    bool requireClientCertificate = false;
};

// Where the fixtures of the peers lie: one folder per peer.
QString fixtureDirectory();

class FakePeer : public QObject
{
    Q_OBJECT

public:
    // Computes the answer to a request; runs in the peer's thread.
    using Handler = std::function<Answer(const Request &)>;

    // Plain HTTP.
    FakePeer();
    explicit FakePeer(const TlsSettings &tls);
    ~FakePeer() override;
    FakePeer(const FakePeer &) = delete;
    FakePeer &operator=(const FakePeer &) = delete;

    // Listens on 127.0.0.1 (a free port when 0); the text says why not.
    bool start(quint16 port = 0, QString *why = nullptr);
    void stop();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://..." under TLS.
    QString baseUrl() const;

    // Adds the routes of a peer's fixture (fixtures/<name>/routes.json):
    // {"routes": [{"method", "path", "status", "headers": {name: value},
    // "body" or "bodyFile" (beside routes.json), "delayMs"}]}.
    bool loadFixture(const QString &name, QString *why = nullptr);
    bool loadRoutes(const QString &file, QString *why = nullptr);

    // A later answer or handler for the same method and path replaces the
    // earlier one. Requests no route takes are answered 404.
    void setAnswer(const QString &method, const QString &path, const Answer &answer);
    void setHandler(const QString &method, const QString &path, Handler handler);
    // Forgets every route and recorded request.
    void clear();

    // Every request received, in arrival order.
    QList<Request> requests() const;
    QList<Request> requests(const QString &method, const QString &path) const;
    // Turns the caller's event loop until this many requests came in.
    bool waitForRequests(int count, int timeoutMs = 20000);

signals:
    // A request came in (emitted in the thread that owns the peer).
    void requestReceived();

private:
    class Server;

    std::shared_ptr<struct PeerState> m_shared;
    std::unique_ptr<TlsSettings> m_tls;
    class QThread *m_thread = nullptr;
    Server *m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace fakepeers
