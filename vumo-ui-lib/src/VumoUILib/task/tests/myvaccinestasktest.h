#pragma once

// What the tests of the vaccination-record credential task share: the task's
// six signals as text lines, a private temporary location, and a fake
// vaccination-record service over TLS that asks for the practitioner's
// client certificate.

#include <VumoUILib/task/credentialadditionmyvaccines.h>

#include <fakepeers/fakepeer.h>
#include <testsupport/tempenvironment.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace myvtasktest {

inline QString organisationsPath() { return QStringLiteral("/rest/vumo/organisations"); }

// Every signal of a task: "<signal> <argument>", maps as compact JSON, the
// credential by its primary id.
class Recorder
{
public:
    explicit Recorder(task::CredentialAdditionMyvaccines *task);

    QStringList lines;
    QPointer<task::CredentialAdditionMyvaccines> task;
};

// Entries of the temporary location named like the task's work directories.
QStringList workDirectories(const QString &temporaryLocation);

// A TLS peer on the loopback with the server certificate and key files that
// asks for a client certificate of one of the authorities and refuses a
// handshake without one; its address becomes "myvaccines/url", and the
// server authority files, joined into one file beside the certificate, the
// authority file of "myvaccines/authority".
std::unique_ptr<fakepeers::FakePeer> startMyvService(const QString &certificateFile, const QString &keyFile,
                                                     const QStringList &clientAuthorityFiles,
                                                     const QStringList &serverAuthorityFiles);

} // namespace myvtasktest
