#pragma once

#include <QObject>
#include <QString>

class QSslSocket;
class QTimer;

// Whether the local service answers on its address: a TLS handshake
// verified as the library verifies every request to the service (the
// system's authorities and root's, the name it is reached by), no request;
// a connection, where the settings have the library speak plain HTTP. What
// answers there otherwise tells why the service cannot: a server that fails
// the verification is not the service, whatever it speaks.
class ServiceProbe : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Answers,
        Refused, // nothing listens: the socket is stopped or failed
        NotTls, // another program holds the port (no TLS, or not verified)
        NoAnswer, // no handshake in time, or the connection ended
    };
    Q_ENUM(Result)

    static constexpr int defaultTimeLimitMs = 10000;

    ServiceProbe(const QString &host, quint16 port, bool tls = true, int timeLimitMs = defaultTimeLimitMs,
                 QObject *parent = nullptr);
    ~ServiceProbe() override;

    // Emits `checked` once, from the event loop; a check under way is
    // not started again.
    virtual void check();

signals:
    void checked(ServiceProbe::Result result);

protected:
    // For probes that report what a test says.
    explicit ServiceProbe(QObject *parent);

private:
    void finish(Result result);

    QString m_host;
    quint16 m_port = 0;
    bool m_tls = true;
    int m_timeLimitMs = defaultTimeLimitMs;
    QSslSocket *m_socket = nullptr;
    QTimer *m_limit = nullptr;
};
