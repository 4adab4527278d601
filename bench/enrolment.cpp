// One certificate enrolment against the fake vendor on the loopback (device
// registration, configuration, 4096-bit key and request, signing, the
// certificate files and the PKCS#12 file, the keychain import), beside the
// same openssl commands run bare from a shell (the floor). For both it
// measures the wall time and the longest stall of this process's main
// thread: the worst lateness of a 10 ms timer, and that lateness less the
// thread's waits for a processor. Runs inside a keyring session
// (tools/keyring/session.sh). Prints, per round:
//
//   enrolment_ms <ms>   enrolment_stall_ms <ms>   floor_ms <ms>   floor_stall_ms <ms>
//   enrolment_stall_net_ms <ms>   floor_stall_net_ms <ms>
//
//   vumo-bench-enrolment [--rounds N]    (default 5)
#include <VumoUILib/vumowebservice/certificateservice.h>
#include <VumoUILib/vumowebservice/openssl.h>
#include <VumoUILib/vumowebservice/registerandcreatecertificatetask.h>
#include <VumoUILib/vumowebservice/vendorcall.h>

#include <fakepeers/vendor.h>
#include <orlaxe/system/device.h>
#include <testsupport/testcertificates.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const QString Service = QStringLiteral("myvaccines.test");

// Nanoseconds this thread has waited on a run queue, ready but not running
// (/proc/thread-self/schedstat); -1 where the kernel does not tell.
qint64 runQueueWaitNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : -1;
}

// The worst lateness of a 10 ms timer while it runs; and the same less the
// time the thread waited for a processor meanwhile, which on a busy machine
// is the scheduler's share, not the program's.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double late = double(m_clock.nsecsElapsed()) / 1e6 - 10.0;
            m_clock.restart();
            const qint64 waited = runQueueWaitNs();
            m_worst = qMax(m_worst, late);
            if (waited >= 0 && m_waited >= 0)
                m_worstNet = qMax(m_worstNet, late - double(waited - m_waited) / 1e6);
            m_waited = waited;
        });
        m_waited = runQueueWaitNs();
        m_clock.start();
        m_timer.start();
    }
    double worstMs() const { return qMax(0.0, m_worst); }
    double worstNetMs() const { return m_waited >= 0 ? qMax(0.0, m_worstNet) : -1; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_waited = -1;
    double m_worst = 0;
    double m_worstNet = 0;
};

struct Figures
{
    double wallMs = -1;
    double stallMs = -1;
    double netStallMs = -1;
};

Figures enrol(certificate::CertificateService &certificates, const QString &gln, const QString &work)
{
    Figures figures;
    QEventLoop loop;
    bool succeeded = false;
    auto *enrolment = new task::RegisterAndCreateCertificateTask(certificates, Service, gln, QStringLiteral("R3G-C0DE"),
                                                                 work, nullptr);
    QObject::connect(enrolment, &task::RegisterAndCreateCertificateTask::success, &loop, [&] {
        succeeded = true;
        loop.quit();
    });
    QObject::connect(enrolment, &task::RegisterAndCreateCertificateTask::error, &loop, [&](const QString &message) {
        std::fprintf(stderr, "enrolment bench: %s\n", qPrintable(message));
        loop.quit();
    });
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    enrolment->start();
    loop.exec();
    if (succeeded) {
        figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
        figures.stallMs = stalls.worstMs();
        figures.netStallMs = stalls.worstNetMs();
    }
    return figures;
}

// The openssl commands of one enrolment, in its order: the transient
// password, the salted device-key digest of the request, key and request,
// the key written back without a cipher, the vendor's signing, the two
// passwords of the store, the PKCS#12 export and the password of the import.
QByteArray floorScript(const fakepeers::SigningAuthority &authority)
{
    return QByteArray("set -e\n"
                      "digest() { printf %s \"$1\" | openssl sha512 > /dev/null; }\n"
                      "digest \"$KEY\"\n"
                      "salt=$(openssl rand -base64 32)\n"
                      "digest \"$KEY$salt\"\n"
                      "printf 'CH\\nZH\\nZurich\\nPraxis\\nReception\\nSeestrasse 1\\n\\n8002\\nDr. Bench\\n"
                      "bench@praxis.test\\n7601000000001\\n7601000000001\\nhash\\nDebian\\n' |\n"
                      "  openssl req -new -newkey rsa:4096 -sha512 -out r.csr -keyout r.key -passout env:P "
                      "-config \"$CONFIG\" 2> /dev/null\n"
                      "openssl rsa -in r.key -out r.key -passin env:P -passout env:P 2> /dev/null\n"
                      "openssl x509 -req -in r.csr -CA '")
        + authority.issuerCertificateFile().toUtf8() + "' -CAkey '" + authority.issuerKeyFile().toUtf8()
        + "' -set_serial 7 -days 10 -extfile client.ext -extensions client -out c.crt 2> /dev/null\n"
          "digest \"$KEY\"\n"
          "digest \"$KEY\"\n"
          "cat '"
        + authority.issuerCertificateFile().toUtf8() + "' '" + authority.rootCertificateFile().toUtf8()
        + "' > ca.crt\n"
          "openssl pkcs12 -export -out c.p12 -inkey r.key -passin env:P -passout env:P -in c.crt "
          "-certfile /dev/stdin < ca.crt\n"
          "digest \"$KEY\"\n";
}

Figures floor(const QByteArray &script, const QString &work)
{
    QDir().mkpath(work);
    QFile extensions(QDir(work).filePath(QStringLiteral("client.ext")));
    extensions.open(QIODevice::WriteOnly);
    extensions.write("[client]\nbasicConstraints = CA:false\nkeyUsage = critical, digitalSignature, keyEncipherment\n"
                     "extendedKeyUsage = clientAuth\n2.51.1.3 = ASN1:PRINTABLESTRING:7601000000001\n");
    extensions.close();

    Figures figures;
    QProcess shell;
    shell.setWorkingDirectory(work);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KEY"), orlaxe::system::Device::getKey());
    environment.insert(QStringLiteral("P"), QStringLiteral("$6$benchmark-pass-phrase"));
    environment.insert(QStringLiteral("CONFIG"), OpenSsl::findCsrConfig());
    shell.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&shell, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    loop.exec();
    if (shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0) {
        figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
        figures.stallMs = stalls.worstMs();
        figures.netStallMs = stalls.worstNetMs();
    } else {
        std::fprintf(stderr, "enrolment bench: the floor's commands failed: %s\n", shell.readAllStandardError().constData());
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList arguments = app.arguments();
    const int roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt > 0 ? arguments.value(roundsAt + 1).toInt() : 5;

    // Settings and the data location in a folder of our own.
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));

    auto authority = std::make_shared<fakepeers::SigningAuthority>(QStringLiteral("Myvaccines Test Client CA"));
    if (!authority->isValid()) {
        std::fprintf(stderr, "enrolment bench: %s\n", qPrintable(authority->error()));
        return 1;
    }
    // The library speaks to the vendor over HTTPS only: a chain of our own,
    // its root trusted by this process.
    const testsupport::TestChainFiles chain = testsupport::makeTestChain(work.filePath(QStringLiteral("chain")));
    if (!chain.ok) {
        std::fprintf(stderr, "enrolment bench: %s\n", qPrintable(chain.error));
        return 1;
    }
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromPath(chain.rootCertificate));
    QSslConfiguration::setDefaultConfiguration(trusting);
    fakepeers::TlsSettings tls;
    tls.certificateFile = chain.serverCertificate;
    tls.intermediateFiles = QStringList{chain.intermediateCertificate};
    tls.keyFile = chain.serverKey;
    fakepeers::FakePeer vendor(tls);
    QString why;
    if (!vendor.start(0, &why)) {
        std::fprintf(stderr, "enrolment bench: %s\n", qPrintable(why));
        return 1;
    }
    QSettings().setValue(vendor::baseUrlKey(), vendor.baseUrl() + fakepeers::vendorpaths::base());
    const QByteArray script = floorScript(*authority);

    certificate::CertificateService certificates;
    for (int round = 0; round < rounds; ++round) {
        const QString gln = QStringLiteral("76010000%1").arg(round, 5, 10, QLatin1Char('0'));
        fakepeers::addVendorRoutes(vendor, Service, gln, orlaxe::system::Device::getKey(), authority);
        const QString directory = work.filePath(QStringLiteral("enrolment-%1").arg(round));
        QDir().mkpath(directory);
        const Figures mine = enrol(certificates, gln, directory);
        const Figures bare = floor(script, work.filePath(QStringLiteral("floor-%1").arg(round)));
        if (mine.wallMs < 0 || bare.wallMs < 0)
            return 1;
        std::printf("enrolment_ms %.1f\nenrolment_stall_ms %.1f\nfloor_ms %.1f\nfloor_stall_ms %.1f\n", mine.wallMs,
                    mine.stallMs, bare.wallMs, bare.stallMs);
        if (mine.netStallMs >= 0 && bare.netStallMs >= 0)
            std::printf("enrolment_stall_net_ms %.1f\nfloor_stall_net_ms %.1f\n", mine.netStallMs, bare.netStallMs);
        std::fflush(stdout);
    }
    return 0;
}
