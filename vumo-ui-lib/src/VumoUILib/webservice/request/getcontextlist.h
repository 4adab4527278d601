#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>

namespace webservice {
namespace request {

Q_DECLARE_LOGGING_CATEGORY(getContextListLogging)

// Reads the list of contexts: GET "/context/" at the local service's plain
// HTTP address (host and port from the user settings "vumoservice/host" and
// "vumoservice/port"), through a network access manager of its own. `done`
// carries the answered array; a body that is a JSON object or no JSON at
// all gives an empty array. The request deletes itself after its answer.
class GetContextList : public QObject
{
    Q_OBJECT

public:
    explicit GetContextList(QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The contexts of an answer ([] when the body is no array), or the
    // failure's text.
    static Reading<QJsonArray> readAnswer(const Received &received);

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(QJsonArray object);

private:
    QNetworkAccessManager *m_manager;
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
