// Start-up of the profile store: ConfigurationRepository::initialize over 50
// profiles of 5 file credentials each (key and certificate files read back
// and the key decrypted), against the same profiles holding identifier
// credentials only (the floor: the same folders, files and JSON, no key
// files). Prints one line per figure and the ratio.
#include <VumoUILib/configurationrepository.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Profiles = 50;
constexpr int CredentialsPerProfile = 5;
constexpr int Rounds = 7;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void useDataLocation(const QString &path)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(path));
}

void fill(bool fileCredentials, const QSslCertificate &certificate, const QSslKey &key)
{
    ConfigurationRepository repository(nullptr, nullptr);
    for (int p = 0; p < Profiles; ++p) {
        const QString id = repository.createProfile(QStringLiteral("Dr. Bench %1").arg(p));
        for (int c = 0; c < CredentialsPerProfile; ++c) {
            Credential credential = fileCredentials ? Credential(certificate, key, {}) : Credential();
            credential.setType(fileCredentials ? Credential::File : Credential::Identifier);
            credential.setService(fileCredentials ? QStringLiteral("myvaccines.test") : QStringLiteral("VeKa"));
            credential.setPrimaryId(
                QStringLiteral("76010000%1%2").arg(p, 3, 10, QLatin1Char('0')).arg(c, 2, 10, QLatin1Char('0')));
            credential.setSubjectName(QStringLiteral("Dr. Bench %1").arg(p));
            repository.addProfileCredential(id, credential);
        }
    }
}

// Median milliseconds of constructing and initialising a repository.
double measure()
{
    std::vector<double> times;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        ConfigurationRepository repository(nullptr, nullptr);
        repository.initialize();
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (repository.allCredentials().size() != Profiles * CredentialsPerProfile) {
            std::fprintf(stderr, "profiles bench: %d credentials loaded\n", int(repository.allCredentials().size()));
            std::exit(1);
        }
        times.push_back(elapsed);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));

    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    QProcess openssl;
    openssl.setWorkingDirectory(work.path());
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "bench.key",
                                              "-out", "bench.crt", "-subj", "/CN=Dr. Bench", "-days", "30"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        std::fprintf(stderr, "profiles bench: openssl failed\n");
        return 1;
    }
    const QSslCertificate certificate(readAll(work.filePath(QStringLiteral("bench.crt"))), QSsl::Pem);
    const QSslKey key(readAll(work.filePath(QStringLiteral("bench.key"))), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);

    useDataLocation(work.filePath(QStringLiteral("files")));
    fill(true, certificate, key);
    const double files = measure();
    useDataLocation(work.filePath(QStringLiteral("identifiers")));
    fill(false, certificate, key);
    const double identifiers = measure();

    std::printf("Profile store initialize, %d profiles x %d file credentials: %.1f ms; floor, identifier "
                "credentials: %.1f ms; ratio %.2f (median of %d)\n",
                Profiles, CredentialsPerProfile, files, identifiers, identifiers > 0 ? files / identifiers : 0.0,
                Rounds);
    return 0;
}
