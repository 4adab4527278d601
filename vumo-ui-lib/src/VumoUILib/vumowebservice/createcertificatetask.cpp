/*
 * Walks one certificate through a chain of steps in which each handler starts the next:
 * configuration, key and request, signature, storage, outcome. Web answers and pool results both
 * come back to the task as signals, so its members are touched on its own thread alone. Between
 * the steps only m_privateKey is kept in the task; the rest travels in arguments and captures. A
 * failing step emits error and returns at once, because error and success both schedule the task's
 * deletion and a receiver should see one outcome.
 */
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
    // Both files lie in the same directory and rmdir removes only an empty one. For d/1.key and
    // d/1.csr the first pass deletes the key and its rmdir fails on the remaining request; the
    // second pass deletes the request and then the directory.
    for (const QString &path : {files.first, files.second}) {
        // A failed generation returns two empty paths, which leave nothing to remove.
        if (path.isEmpty())
            continue;
        QFile::remove(path);
        QDir().rmdir(QFileInfo(path).absolutePath());
    }
}

// Makes the key and the request and reads them in; their files are gone
// afterwards, also when nobody waits for the result any more.
CreateCertificateTask::GeneratedKey generateKey(const CertificateSignatureRequest &subject)
{
    // The text dump stays off: it would put a third file into the directory, and the rmdir in
    // removeGenerated would then fail.
    const KeyAndRequest pair
        = Cryptography().createCertificateSignatureRequest(subject, certificate::transientPassword(), false);
    qCDebug(createCertificateTaskLogging) << "key pair generated.";
    CreateCertificateTask::GeneratedKey generated;
    generated.keyPath = pair.first;
    generated.requestPath = pair.second;

    QFile keyFile(pair.first);
    // After a failed generation the path is empty and the open fails. keyRead stays false, and
    // onKeyPairGenerated turns that into the task's error.
    generated.keyRead = keyFile.open(QIODevice::ReadOnly | QIODevice::Text);
    if (generated.keyRead)
        generated.privateKey = keyFile.readAll();
    keyFile.close();

    // requestRead also stays false when the key could not be read, so the receiver has to test
    // keyRead first to report the right cause.
    if (generated.keyRead) {
        QFile requestFile(pair.second);
        generated.requestRead = requestFile.open(QIODevice::ReadOnly);
        if (generated.requestRead)
            generated.request = QTextStream(&requestFile).readAll();
    }
    // Reached after failed reads too, so a key that was written does not stay on disk because its
    // request could not be opened.
    removeGenerated(pair);
    return generated;
}

// Writes the files, packs the PKCS#12 file and imports it into the keychain.
CreateCertificateTask::Stored store(const certificate::CertificateService &certificates, const QString &service,
                                    const QString &gln, const QString &key, const QString &certificate,
                                    const QStringList &authorities, const QString &workDirectory)
{
    CreateCertificateTask::Stored stored;
    // A std::runtime_error is turned into a result here, on the pool's thread, so that it does not
    // travel through the future into the task's event handling. When nothing is thrown, refused
    // stays false and onCertificateStored judges the import by its references.
    try {
        const certificate::Certificate files = certificates.addCertificate(
            service, gln, key, certificate, authorities, certificate::transientPassword(),
            certificate::transientPassword(), workDirectory);
        qCDebug(createCertificateTaskLogging) << "Created p12 file" << files.getSafeBagPath();
        // The password has to be the one given to addCertificate above; whoever changes one call
        // must change the other.
        stored.references = Cryptography::importPkcs12(service, gln, files.getSafeBagPath(), &stored.key,
                                                       &stored.certificate, &stored.authorities,
                                                       certificate::transientPassword().toLatin1());
    } catch (const std::runtime_error &failure) {
        qCWarning(createCertificateTaskLogging) << "Could not store the certificate:" << failure.what();
        stored.refused = true;
        stored.failure = QString::fromUtf8(failure.what());
    }
    return stored;
}

// Runs the work on the pool and hands its result to the receiver on the
// receiver's thread; nothing arrives once the receiver is gone.
template <typename Result, typename Work, typename Receiver, typename Handler>
void onPool(Receiver *receiver, Work work, Handler handler)
{
    // As a child of the receiver the watcher is destroyed with it, which drops the connection to
    // the handler. The work itself is not cancelled by that.
    auto *watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, receiver, [watcher, handler] {
        // The deletion waits for the event loop, so the result can still be read on the next line.
        watcher->deleteLater();
        handler(watcher->result());
    });
    // The future is set only after the connection is made, so that even work that ends at once is
    // reported.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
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
    // deleteLater leaves the task alive until control is back in the event loop: the emitting
    // handler can finish and directly connected receivers still see a valid sender.
    connect(this, &CreateCertificateTask::error, this, &QObject::deleteLater);
    connect(this, &CreateCertificateTask::success, this, &QObject::deleteLater);
}

CreateCertificateTask::~CreateCertificateTask() = default;

// To be called once per task: a second call would run a second chain over the same m_privateKey.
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
    // The configuration is logged as compact JSON only after the device key in it has been masked.
    qCDebug(createCertificateTaskLogging).noquote()
        << "onConfigurationReceived(): "
               + vendor::masked(QString::fromUtf8(QJsonDocument(configuration).toJson(QJsonDocument::Compact)),
                                orlaxe::system::Device::getKey());

    // A missing "client" object or field is not an error here: Qt's JSON classes give an empty
    // object or string for it, and the subject gets empty fields.
    const QJsonObject client = configuration.value(QStringLiteral("client")).toObject();
    const auto field = [&client](const char *name) { return client.value(QLatin1String(name)).toString(); };
    // All of these arguments are strings, so the compiler does not notice two that are swapped;
    // keep the order of the constructor.
    const CertificateSignatureRequest subject(field("country"), field("state"), field("city"), field("organization"),
                                              field("organizationUnit"), field("streetAddress1"),
                                              field("streetAddress2"), field("postalCode"), field("commonName"),
                                              field("emailAddress"), m_gln);
    // The pool's part captures a copy of the subject and not the task, which may be gone before
    // the key is ready.
    onPool<GeneratedKey>(this, [subject] { return generateKey(subject); },
                         [this](const GeneratedKey &generated) { onKeyPairGenerated(generated); });
}

void CreateCertificateTask::onKeyPairGenerated(const GeneratedKey &generated)
{
    qCDebug(createCertificateTaskLogging) << "onKeyPairGenerated()";
    if (generated.keyRead)
        m_privateKey = generated.privateKey;

    if (!generated.keyRead) {
        qCWarning(createCertificateTaskLogging) << "Could not open key for read.";
        qCDebug(createCertificateTaskLogging) << generated.keyPath;
        emit error(tr("Could not read local private key."));
        return;
    }
    if (!generated.requestRead) {
        qCWarning(createCertificateTaskLogging) << "Could not open csr for read.";
        qCDebug(createCertificateTaskLogging) << generated.requestPath;
        emit error(tr("Could not read local certificate signature request."));
        return;
    }

    // Only the signing request goes out to the service; the private key waits in m_privateKey for
    // the answer.
    auto *signing = new CreateCertificate(this, m_service, m_gln, orlaxe::system::Device::getKey(), generated.request);
    connect(signing, &CreateCertificate::error, this, &CreateCertificateTask::error);
    connect(signing, &CreateCertificate::done, this, &CreateCertificateTask::onCertificateReceived);
    signing->send();
}

void CreateCertificateTask::onCertificateReceived(QString rootCaCertificate, QString caCertificate,
                                                  QString certificate, QDateTime validFrom, QDateTime validUntil)
{
    // The signal names the root first, but the list runs from the issuing authority up to the
    // root.
    const QStringList authorities{caCertificate, rootCaCertificate};
    // PEM text never holds a zero byte; anything after one is dropped.
    const QString key = QString::fromUtf8(m_privateKey.constData());
    // The service holds no state: the pool's copy serves also a task that is
    // gone meanwhile.
    const certificate::CertificateService certificates = m_certificateService;
    onPool<Stored>(
        this,
        [certificates, service = m_service, gln = m_gln, key, certificate, authorities, directory = m_workDirectory] {
            return store(certificates, service, gln, key, certificate, authorities, directory);
        },
        [this, validFrom, validUntil](const Stored &stored) { onCertificateStored(stored, validFrom, validUntil); });
}

void CreateCertificateTask::onCertificateStored(const Stored &stored, const QDateTime &validFrom,
                                                const QDateTime &validUntil)
{
    if (stored.refused) {
        emit error(tr("Could not store the certificate. %1").arg(stored.failure));
        return;
    }
    const QSslKey &sslKey = stored.key;
    const QSslCertificate &sslCertificate = stored.certificate;
    const QList<QSslCertificate> &sslAuthorities = stored.authorities;
    const QPair<QByteArray, QString> &references = stored.references;

    const QByteArray &persistentReference = references.first;
    const QString &publicKeyHash = references.second;
    // One reference is enough, and the public key hash takes precedence when both are there. Only
    // when both are empty does the import count as failed.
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

    // A null key or certificate could not identify the client in a TLS connection, so no
    // credential is built from one.
    if (sslKey.isNull()) {
        emit error(tr("SSL key is null."));
        return;
    }
    if (sslCertificate.isNull()) {
        emit error(tr("SSL cert is null."));
        return;
    }
    // An empty list passes; a single null entry ends the task with an error.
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
    // Exactly one of the two references is set, by the same precedence as above.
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
