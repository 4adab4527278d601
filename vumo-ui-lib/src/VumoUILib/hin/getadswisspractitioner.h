#pragma once

#include <VumoUILib/hin/outsidecall.h>

#include <fhir/stu3/practitioner.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getAdSwissPractitionerLogging)

// Looks a practitioner up at the ADSwiss API with an OAuth2 access token:
// GET of base + "/Practitioner/" + key (the key one encoded path segment; an
// empty base: the setting "adswiss-ci/url"), with the bearer token and the
// client id and secret ("adswiss-ci/clientId", "adswiss-ci/clientSecret")
// in the headers. Only 200 with "application/fhir+json" counts; `done`
// carries the practitioner of the Bundle's first entry, a Bundle without
// entries is "No practitioner found.". A network failure emits `error`
// twice. The lookup deletes itself after its answer; it must live on the
// heap.
class GetAdSwissPractitioner : public QObject
{
    Q_OBJECT

public:
    // Without a manager the lookup makes its own.
    GetAdSwissPractitioner(QString key, QByteArray token, QNetworkAccessManager *manager, QString baseUrl,
                           QObject *parent);

    void send();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The practitioner of the answer's first entry, or why there is none.
    static webservice::request::Reading<domain::Practitioner> readAnswer(const webservice::request::Received &received);

signals:
    void done(const domain::Practitioner &practitioner);
    void error(QString message);

private:
    void requestDone();

    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    QString m_key;
    QByteArray m_token;
    hin::OutsideCall m_call;
};
