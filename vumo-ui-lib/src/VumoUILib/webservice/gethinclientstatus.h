#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(GetHinClientStatusLogging)

namespace webservice {

// The user setting with the port of the local HIN client on the loopback.
inline QString hinClientPortKey() { return QStringLiteral("hinclient/port"); }
inline int defaultHinClientPort() { return 5017; }
// "hinclient/port" when it is a port number, else 5017. Every creator of a
// HIN client request takes its port from here.
int hinClientPort();

} // namespace webservice

// Whether the local HIN client runs.
enum HinClientStatus {
    NotAvailable = 0,
    Available = 1,
};

// Probes the local HIN client: plain-HTTP GET of
// "http://127.0.0.1:<port>/clientapi/status". Only the status 200 counts as
// there (`done` with Available, whatever the body); every other outcome is
// one `error`. The request deletes itself after its answer.
class GetHinClientStatus : public QObject
{
    Q_OBJECT

public:
    GetHinClientStatus(int port, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // Available for a 200 answer, whatever its body; else why not.
    static webservice::request::Reading<HinClientStatus> readAnswer(const webservice::request::Received &received);

signals:
    void error(QString message);
    void done(HinClientStatus status);

private slots:
    void requestDone();

private:
    QNetworkAccessManager *m_manager;
    int m_port;
    webservice::request::LocalServiceCall m_call;
};
