#include "createcertificatetask.h"

#include <VumoUILib/vumowebservice/createcertificate.h>
#include <VumoUILib/vumowebservice/cryptography.h>
#include <VumoUILib/vumowebservice/getconfiguration.h>

#include <orlaxe/system/device.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTextStream>
#include <QtConcurrent>

#include <stdexcept>

Q_LOGGING_CATEGORY(createCertificateTaskLogging, "ch.orlaxe.vumo.vumoui.vumowebservice.createcertificatetask")

namespace task {

namespace {

using KeyAndRequest = QPair<QString, QString>;

// The generated key lies unencrypted in a private directory of its own:
// the files and the directory go once they have been read.
void removeGenerated(const KeyAndRequest &files)
{
    for (const QString &path : {files.first, files.second}) {
        if (path.isEmpty())
            continue;
        QFile::remove(path);
        QDir().rmdir(QFileInfo(path).absolutePath());
    }
}

} // namespace

CreateCertificateTask::CreateCertificateTask(certificate::CertificateService &certificateService,
                                             const QString &service, const QString &gln,
                                             const QString &workDirectory, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_gln(gln)
    , m_workDirectory(workDirectory)
    , m_certificateService(certificateService)
{
    connect(this, &CreateCertificateTask::error, this, &QObject::deleteLater);
    connect(this, &CreateCertificateTask::success, this, &QObject::deleteLater);
}

CreateCertificateTask::~CreateCertificateTask()
{
    if (!m_keyGeneration)
        return;
    const QFuture<KeyAndRequest> future = m_keyGeneration->future();
    if (future.isFinished()) {
        removeGenerated(future.result());
        return;
    }
    auto *cleanup = new QFutureWatcher<KeyAndRequest>;
    connect(cleanup, &QFutureWatcher<KeyAndRequest>::finished, cleanup, [cleanup] {
        removeGenerated(cleanup->result());
        cleanup->deleteLater();
    });
    cleanup->setFuture(future);
}

void CreateCertificateTask::start()
{
    qCDebug(createCertificateTaskLogging) << "start()";
    auto *request = new GetConfiguration(this, m_gln, orlaxe::system::Device::getKey());
    connect(request, &GetConfiguration::error, this, &CreateCertificateTask::error);
    connect(request, &GetConfiguration::done, this, &CreateCertificateTask::onConfigurationReceived);
    request->send();
}

void CreateCertificateTask::onConfigurationReceived(QJsonObject configuration)
{
    qCDebug(createCertificateTaskLogging).noquote()
        << "onConfigurationReceived(): "
               + vendor::masked(QString::fromUtf8(QJsonDocument(configuration).toJson(QJsonDocument::Compact)),
                                orlaxe::system::Device::getKey());
    auto *watcher = new QFutureWatcher<KeyAndRequest>(this);

    const QJsonObject client = configuration.value(QStringLiteral("client")).toObject();
    const auto field = [&client](const char *name) { return client.value(QLatin1String(name)).toString(); };
    const CertificateSignatureRequest subject(field("country"), field("state"), field("city"), field("organization"),
                                              field("organizationUnit"), field("streetAddress1"),
                                              field("streetAddress2"), field("postalCode"), field("commonName"),
                                              field("emailAddress"), m_gln);
    const QString passPhrase = certificate::transientPassword();
    const QFuture<KeyAndRequest> future = QtConcurrent::run([cryptography = Cryptography(), subject, passPhrase]() mutable {
        return cryptography.createCertificateSignatureRequest(subject, passPhrase, false);
    });

    m_keyGeneration = watcher;
    connect(watcher, &QFutureWatcher<KeyAndRequest>::finished, this, [this, watcher] {
        qCDebug(createCertificateTaskLogging) << "key pair generated.";
        m_keyGeneration = nullptr;
        onKeyPairGenerated(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

void CreateCertificateTask::onKeyPairGenerated(QPair<QString, QString> pair)
{
    qCDebug(createCertificateTaskLogging) << "onKeyPairGenerated()";

    QFile keyFile(pair.first);
    const bool keyRead = keyFile.open(QIODevice::ReadOnly | QIODevice::Text);
    if (keyRead)
        m_privateKey = keyFile.readAll();
    keyFile.close();

    QString request;
    bool requestRead = false;
    if (keyRead) {
        QFile requestFile(pair.second);
        requestRead = requestFile.open(QIODevice::ReadOnly);
        if (requestRead)
            request = QTextStream(&requestFile).readAll();
    }
    removeGenerated(pair);

    if (!keyRead) {
        qCWarning(createCertificateTaskLogging) << "Could not open key for read.";
        qCDebug(createCertificateTaskLogging) << pair.first;
        emit error(tr("Could not read local private key."));
        return;
    }
    if (!requestRead) {
        qCWarning(createCertificateTaskLogging) << "Could not open csr for read.";
        qCDebug(createCertificateTaskLogging) << pair.second;
        emit error(tr("Could not read local certificate signature request."));
        return;
    }

    auto *signing = new CreateCertificate(this, m_service, m_gln, orlaxe::system::Device::getKey(), request);
    connect(signing, &CreateCertificate::error, this, &CreateCertificateTask::error);
    connect(signing, &CreateCertificate::done, this, &CreateCertificateTask::onCertificateReceived);
    signing->send();
}

void CreateCertificateTask::onCertificateReceived(QString rootCaCertificate, QString caCertificate,
                                                  QString certificate, QDateTime validFrom, QDateTime validUntil)
{
    const QStringList authorities{caCertificate, rootCaCertificate};
    // PEM text never holds a zero byte; anything after one is dropped.
    const QString key = QString::fromUtf8(m_privateKey.constData());

    QSslKey sslKey;
    QSslCertificate sslCertificate(QByteArray(), QSsl::Pem);
    QList<QSslCertificate> sslAuthorities;
    QPair<QByteArray, QString> references;
    try {
        const certificate::Certificate files = m_certificateService.addCertificate(
            m_service, m_gln, key, certificate, authorities, certificate::transientPassword(),
            certificate::transientPassword(), m_workDirectory);
        qCDebug(createCertificateTaskLogging) << "Created p12 file" << files.getSafeBagPath();
        references = Cryptography::importPkcs12(m_service, m_gln, files.getSafeBagPath(), &sslKey, &sslCertificate,
                                                &sslAuthorities, certificate::transientPassword().toLatin1());
    } catch (const std::runtime_error &failure) {
        qCWarning(createCertificateTaskLogging) << "Could not store the certificate:" << failure.what();
        emit error(tr("Could not store the certificate. %1").arg(QString::fromUtf8(failure.what())));
        return;
    }

    const QByteArray &persistentReference = references.first;
    const QString &publicKeyHash = references.second;
    if (!publicKeyHash.isEmpty()) {
        qCDebug(createCertificateTaskLogging) << "Stored credentials in keystore. Reference is pub key hash:"
                                              << publicKeyHash;
    } else if (!persistentReference.isEmpty()) {
        qCDebug(createCertificateTaskLogging) << "Stored credentials in keystore. Reference is persistent ref:"
                                              << persistentReference;
    } else {
        emit error(tr("Could not store credentials in store."));
        return;
    }

    if (sslKey.isNull()) {
        emit error(tr("SSL key is null."));
        return;
    }
    if (sslCertificate.isNull()) {
        emit error(tr("SSL cert is null."));
        return;
    }
    for (const QSslCertificate &authority : qAsConst(sslAuthorities)) {
        if (authority.isNull()) {
            emit error(tr("Not all SSL CA certs are valid."));
            return;
        }
    }

    Credential credential;
    credential.setService(m_service);
    credential.setPrimaryId(m_gln);
    credential.setType(QStringLiteral("keychain"));
    if (publicKeyHash.isEmpty())
        credential.setKeystoreIdentityId(persistentReference);
    else
        credential.setKeystorePublicKeyHash(publicKeyHash.toLatin1());
    QSslConfiguration configuration;
    configuration.setPrivateKey(sslKey);
    configuration.setLocalCertificate(sslCertificate);
    configuration.setCaCertificates(sslAuthorities);
    credential.setSslConfiguration(configuration);

    qCDebug(createCertificateTaskLogging).noquote() << m_service << "certificate added for" << m_gln;
    emit success(Result{credential, validFrom, validUntil});
}

} // namespace task
