#pragma once

// Tests of the requests to outside peers: a temporary environment with the
// library's settings, fake peers over plain HTTP or over TLS with chains made
// by the openssl tool (trusted by this process, or not), and the signals a
// request emitted as text lines.

#include <fakepeers/fakepeer.h>

#include <testsupport/tempenvironment.h>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace outsidetest {

// Turns the event loop (deferred deletions included) until the condition
// holds or the wait ran out.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

// Until the object is gone.
inline bool waitForEnd(const QPointer<QObject> &object) { return waitUntil([&object] { return object.isNull(); }); }

// The network layer's texts of HTTP failures ("... server replied: ...")
// become "error REPLY", so that lines compare across routes.
QStringList withReplyText(QStringList lines);

// An answer with status, content type (none when empty) and body.
fakepeers::Answer answer(int status, const QByteArray &contentType, const QByteArray &body = QByteArray());

class OutsidePeerTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override;

    // A peer from its fixture, listening on a free port; over TLS with a
    // chain this process trusts, or with one nobody trusts.
    enum Tls { Plain, Trusted, Untrusted };
    std::unique_ptr<fakepeers::FakePeer> startPeer(const QString &fixture, Tls tls);

    // Settings of a TLS peer with a fresh chain under the temporary
    // directory; the trusted ones join this process's default authorities.
    // The root authority's file goes to `root` where asked for.
    fakepeers::TlsSettings makeTls(bool trusted, QString *root = nullptr);

    QNetworkAccessManager manager;

private:
    int m_chains = 0;
};

} // namespace outsidetest
