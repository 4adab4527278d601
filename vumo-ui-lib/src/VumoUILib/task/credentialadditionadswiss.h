#pragma once

#include <VumoUILib/webservice/gethinclientstatus.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QVariantList>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUILibTaskCredentialAdditionADSwissLogging)

namespace task {

// First step of adding an ADSwiss credential: reads the identities of the
// local HIN client (its port from "hinclient/port") and, when that fails,
// probes whether the client runs at all, so that unreadable identities can be
// told from a missing client. Final signals: `localHinIdentitiesSuccess`,
// `getHinClientStatusError`, `getHinClientStatusSuccess`; the task deletes
// itself after each. A network failure of the identities request is told
// twice and then starts two probes, each of which may end the task while it
// still exists. The task has no parent and must live on the heap.
class CredentialAdditionADSwiss : public QObject
{
    Q_OBJECT

public:
    explicit CredentialAdditionADSwiss(QNetworkAccessManager &manager);

    void startFromLocalHinIdentites();
    // Time-out of each request the task sends; default 30000 ms.
    void setTransferTimeout(int msecs) { m_transferTimeout = msecs; }

signals:
    void localHinIdentitiesProgress(QString message);
    void localHinIdentitiesError(QString message);
    void localHinIdentitiesSuccess(QVariantList hinIds);
    void getHinClientStatusProgress(QString message);
    void getHinClientStatusError(QString message);
    void getHinClientStatusSuccess();

private:
    void onGetLocalHinIdentitiesSuccess(const QVariantList &identities);
    void onGetLocalHinIdentitiesError(const QString &message);
    void onGetHinClientStatusError(const QString &message);
    void onGetHinCLientStatusSuccess(HinClientStatus status);

    QNetworkAccessManager &m_manager;
    int m_transferTimeout;
};

} // namespace task
