#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace webservice {
namespace request {

Q_DECLARE_LOGGING_CATEGORY(getContextEventLogging)

// One long poll on a context: GET of base + "/context/" + id + "/event/",
// without any header of its own. The service answers at once when the
// context differs from what it last sent to this follower (told apart by the
// manager's cookie jar) and otherwise when the context changes; `done`
// carries the whole context. A failed poll emits `error` twice: first the
// network layer's text, then the outcome of the answer rules. A poll that
// outlives its limit (10 minutes) ends in `expired` alone, so the caller just
// polls again. The request deletes itself after its answer.
class GetContextEvent : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultPollLimit = 10 * 60 * 1000;

    GetContextEvent(const QString &baseUrl, const QString &contextId, QNetworkAccessManager *manager,
                    QObject *parent);

    void send();
    // Time without data moving after which the poll expires.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }
    // The context loop's run of failures, which the answer continues.
    void setFailureRun(FailureRun *run) { m_call.setFailureRun(run); }

    // The changed context of an answer (not one the poll's limit ended), or
    // the failure's text.
    static Reading<QJsonObject> readAnswer(const Received &received, FailureRun *run = nullptr);

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(QJsonObject object);
    void expired();

private:
    QNetworkAccessManager *m_manager;
    QString m_contextId;
    QString m_baseUrl;
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
