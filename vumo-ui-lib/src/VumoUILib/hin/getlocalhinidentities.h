#pragma once

#include <VumoUILib/hin/outsidecall.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QVariantList>

Q_DECLARE_LOGGING_CATEGORY(getLocalHinIdentitiesLogging)

// Reads the HIN identities the local HIN client holds: plain-HTTP GET of
// base + "/clientapi/identities", answered 200 in XML. `done` carries one map
// per identity ("name", "comment", "active", "authenticated") in the
// client's order. A network failure emits `error` twice (the reply's text at
// once, then the answer's "error" member or that text again). The request
// deletes itself after its answer; it must live on the heap.
class GetLocalHinIdentities : public QObject
{
    Q_OBJECT

public:
    // Without a manager the request makes its own.
    GetLocalHinIdentities(QString baseUrl, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The identities of an answer body; what is not an "identities" document
    // gives none, and an error keeps what was read before it.
    static QVariantList parseResponse(const QByteArray &body);
    // The identities of an answer, or why there are none.
    static webservice::request::Reading<QVariantList> readAnswer(const webservice::request::Received &received);

signals:
    void error(QString message);
    void done(QVariantList identities);

private:
    void requestDone();

    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    hin::OutsideCall m_call;
};
