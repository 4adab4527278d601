/*
 * Chains two asynchronous steps, registering the device and then creating a certificate, into one
 * task with a single success signal. start() sends the registration, whose done signal leads to
 * onDeviceRegistered(), which starts the inner certificate task built in the constructor. Errors
 * of either step are forwarded to this task's error signal. Both final signals also trigger
 * deletion, so the task serves one run and its signals must be connected before start().
 */
#include "registerandcreatecertificatetask.h"

#include <VumoUILib/vumowebservice/createcertificatetask.h>
#include <VumoUILib/vumowebservice/registerdevice.h>
#include <VumoUILib/vumowebservice/vendorcall.h>

#include <orlaxe/system/device.h>

#include <QJsonDocument>

Q_LOGGING_CATEGORY(registerAndCreateCertificateTaskLogging,
                   "ch.orlaxe.vumo.vumoui.vumowebservice.registerandcreatecertificatetask")

namespace task {

using orlaxe::system::Device;

RegisterAndCreateCertificateTask::RegisterAndCreateCertificateTask(certificate::CertificateService &certificateService,
                                                                   const QString &service, const QString &gln,
                                                                   const QString &registrationCode,
                                                                   const QString &workDirectory, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_gln(gln)
    , m_registrationCode(registrationCode)
    , m_createCertificateTask(new CreateCertificateTask(certificateService, service, gln, workDirectory, this))
{
    // These connections are made first, so deleteLater() runs before the caller's slots. That is
    // harmless, as the deletion waits for the event loop, and a second error merely asks for it
    // again.
    connect(this, &RegisterAndCreateCertificateTask::error, this, &QObject::deleteLater);
    connect(this, &RegisterAndCreateCertificateTask::success, this, &QObject::deleteLater);
}

void RegisterAndCreateCertificateTask::start()
{
    qCDebug(registerAndCreateCertificateTaskLogging) << "start()";
    // The transient password derives from the key: it is never logged.
    qCDebug(registerAndCreateCertificateTaskLogging).noquote() << "start() Register key:" << vendor::maskedValue();
    qCDebug(registerAndCreateCertificateTaskLogging) << "start() Register name:" << Device::getName();
    qCDebug(registerAndCreateCertificateTaskLogging) << "start() Register os:" << Device::getOperatingSystem();

    // Key, name and operating system are read from the device at each start, whereas service, GLN
    // and code were fixed at construction.
    auto *request = new RegisterDevice(this, m_service, m_gln, m_registrationCode, Device::getKey(), Device::getName(),
                                       Device::getOperatingSystem());
    // Connected before send(), so an outcome reported during that call is not missed.
    connect(request, &RegisterDevice::error, this, &RegisterAndCreateCertificateTask::error);
    connect(request, &RegisterDevice::done, this, &RegisterAndCreateCertificateTask::onDeviceRegistered);
    emit statusChanged(tr("Register for %1 ...").arg(m_service));
    request->send();
}

void RegisterAndCreateCertificateTask::onDeviceRegistered(QJsonObject device)
{
    // Masking works on text, so the JSON is flattened to one line first and the device key is
    // replaced wherever the answer repeats it.
    qCDebug(registerAndCreateCertificateTaskLogging).noquote()
        << "Device has been registered:"
        << vendor::masked(QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact)), Device::getKey());

    // Joined only now because the inner task has nothing to report until the registration has
    // succeeded. The slot is meant to run once per task: a second call would connect everything
    // again and forward each signal twice.
    connect(m_createCertificateTask, &CreateCertificateTask::error, this, &RegisterAndCreateCertificateTask::error);
    connect(m_createCertificateTask, &CreateCertificateTask::success, this,
            [this](const CreateCertificateTask::Result &result) {
                // Logs just the common name of the certificate, not the credential itself.
                qCDebug(registerAndCreateCertificateTaskLogging)
                    << "Credential info:"
                    << result.credential.sslConfiguration().localCertificate().subjectInfo(QSslCertificate::CommonName);
                // Repacks the inner result into this class's own Result, so receivers need not
                // know CreateCertificateTask. Emitting it also schedules the deletion of this
                // task.
                emit success(Result{result.credential, result.validFrom, result.validUntil});
            });
    // Sent before the inner task starts, so the progress text comes ahead of anything that task
    // reports.
    emit statusChanged(tr("Create %1 certificate ...").arg(m_service));
    m_createCertificateTask->start();
}

} // namespace task
