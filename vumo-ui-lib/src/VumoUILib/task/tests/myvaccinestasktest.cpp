/*
 * Turns what the credential task does into text that a test can compare, and starts the service
 * the task talks to. The recorder hooks into the task's signals and appends one line per emission,
 * so the order of the lines is the order of the signals. startMyvService writes the authority file
 * and its setting, starts the TLS peer and then stores the peer's address. The task finds the
 * service through these two settings, so a test calls it before it creates the request.
 */
#include "myvaccinestasktest.h"

#include <VumoUILib/myvaccinestrust.h>
#include <VumoUILib/webservice/getmyvorganizations.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

namespace myvtasktest {

namespace {

// Both QVariantMap and QJsonObject order their keys, so equal maps give equal text whatever the
// order of insertion.
QString compact(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

// The lambdas capture this without a context object, so the recorder has to live as long as the
// task can emit. The QPointer becomes null by itself when the task is deleted, which tests use as
// the sign of its end.
Recorder::Recorder(task::CredentialAdditionMyvaccines *recorded) : task(recorded)
{
    using Task = task::CredentialAdditionMyvaccines;
    QObject::connect(recorded, &Task::registrationProgress,
                     [this](const Task::Progress &p) { lines << "registrationProgress " + compact(p.status); });
    QObject::connect(recorded, &Task::registrationError,
                     [this](const Task::Error &e) { lines << "registrationError " + e.message; });
    QObject::connect(recorded, &Task::registrationSuccess,
                     [this](const Credential &c) { lines << "registrationSuccess " + c.primaryId(); });
    QObject::connect(recorded, &Task::getOrganizationProgress,
                     [this](const Task::Progress &p) { lines << "getOrganizationProgress " + compact(p.status); });
    QObject::connect(recorded, &Task::getOrganizationError,
                     [this](const Task::Error &e) { lines << "getOrganizationError " + e.message; });
    QObject::connect(recorded, &Task::getOrganizationSuccess,
                     [this](const Task::Result &r) { lines << "getOrganizationSuccess " + compact(r.status); });
}

QStringList workDirectories(const QString &temporaryLocation)
{
    // Hidden entries are included, so that a leftover cannot escape the check by its attributes.
    return QDir(temporaryLocation).entryList({QStringLiteral("vumo-enrolment-*")}, QDir::AllEntries | QDir::Hidden);
}

std::unique_ptr<fakepeers::FakePeer> startMyvService(const QString &certificateFile, const QString &keyFile,
                                                     const QStringList &clientAuthorityFiles,
                                                     const QStringList &serverAuthorityFiles)
{
    QByteArray authorities;
    for (const QString &path : serverAuthorityFiles) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // The added newline keeps the end line of one PEM block and the begin line of the next
        // apart when a file has no final line break.
        authorities += file.readAll() + '\n';
    }
    const QString authorityFile = QFileInfo(certificateFile).absolutePath() + QStringLiteral("/myv-authorities.pem");
    QFile joined(authorityFile);
    EXPECT_TRUE(joined.open(QIODevice::WriteOnly) && joined.write(authorities) == authorities.size());
    // Closing flushes the buffer; the path is handed out on the next line and the file must be
    // complete by then.
    joined.close();
    QSettings().setValue(myvtrust::authorityKey(), authorityFile);

    fakepeers::TlsSettings tls;
    tls.certificateFile = certificateFile;
    tls.keyFile = keyFile;
    tls.clientAuthorityFiles = clientAuthorityFiles;
    tls.requireClientCertificate = true;
    auto peer = std::make_unique<fakepeers::FakePeer>(tls);
    QString why;
    // Port 0 lets the system choose a free port, so the address is known only after the start and
    // is stored below. On failure the test is marked as failed and the caller gets null, which it
    // has to check.
    if (!peer->start(0, &why)) {
        ADD_FAILURE() << why.toStdString();
        return nullptr;
    }
    QSettings().setValue(myvaccinesUrlKey(), peer->baseUrl());
    return peer;
}

} // namespace myvtasktest
