/*
 * Turns one HTTP GET into one of two signals, or into a log entry alone. send() builds the URL
 * from the members set at construction, has it checked, and hands the reply to m_call with
 * requestDone() as the slot. requestDone() schedules the object's deletion, then lets the static
 * readAnswer() sort the answer into an outcome and emits accordingly. Connect the signals before
 * send(), as the object does not outlive its answer.
 */
#include "getcertificate.h"

#include <QJsonDocument>
#include <VumoUILib/util/securebase.h>

Q_LOGGING_CATEGORY(getCertificateLogging, "ch.orlaxe.vumo.vumoui.identity-manager.getcertificate")

GetCertificate::GetCertificate(QObject *parent, const QString &gln, const QString &deviceKey)
    : QObject(parent)
    , m_gln(gln)
    , m_deviceKey(deviceKey)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_call(this, getCertificateLogging())
{
}

void GetCertificate::send()
{
    const QString url = vendor::systemBaseUrl() + QStringLiteral("/api/CertificateSignatureRequest")
        + QStringLiteral("/gln/") + vendor::segment(m_gln) + QStringLiteral("/device/") + vendor::segment(m_deviceKey)
        + QStringLiteral("/certificate/");
    // Checked before get(), so a refused URL returns with no request made, m_reply still null and
    // requestDone() not connected.
    if (securebase::refuses(QUrl(url, QUrl::TolerantMode), vendor::baseUrlKey(), getCertificateLogging())) {
        securebase::report(this, &GetCertificate::notFound, vendor::baseUrlKey());
        return;
    }
    m_reply = m_networkManager->get(vendor::VendorCall::networkRequest(url));
    m_call.watch(m_reply, &GetCertificate::requestDone);
}

void GetCertificate::requestDone()
{
    // Deletion waits until control is back in the event loop, so the members and the emits below
    // can still be used here.
    deleteLater();
    m_call.finish();
    const Reading reading = readAnswer(m_call.answerToRead(), m_deviceKey);
    // The outcome Nothing matches neither branch: the object goes away without a signal, and a
    // caller must not count on always getting one.
    if (reading.outcome == Reading::NotFound) {
        emit notFound();
    } else if (reading.outcome == Reading::Found) {
        const vendor::IssuedCertificate &issued = reading.issued;
        emit found(issued.rootCaCertificate, issued.caCertificate, issued.certificate, issued.validFrom,
                   issued.validUntil);
    }
}

GetCertificate::Reading GetCertificate::readAnswer(const webservice::request::Received &received,
                                                   const QString &deviceKey)
{
    Reading reading;
    const vendor::Answer answer(received, staticMetaObject.className(), getCertificateLogging(), deviceKey);
    // Failure is tested first, so the status and content checks below see only answers that did
    // not fail.
    if (answer.failed()) {
        qCDebug(getCertificateLogging).noquote() << answer.replyErrorText();
        qCDebug(getCertificateLogging).noquote() << QString::fromUtf8(QJsonDocument(answer.object()).toJson());
        reading.outcome = Reading::NotFound;
        return reading;
    }
    qCDebug(getCertificateLogging) << "Received response." << answer.status();
    if (answer.status() != 200 || !answer.hasJsonContent()) {
        // No caller waits for this case.
        qCWarning(getCertificateLogging) << "Unexpected response format.";
        qCDebug(getCertificateLogging).noquote() << QString::fromUtf8(answer.body().constData());
        // The outcome is still its default, Nothing. A 204, for example, is no 200 and ends here.
        return reading;
    }
    reading.outcome = Reading::Found;
    reading.issued = vendor::IssuedCertificate::fromJson(answer.object());
    return reading;
}
