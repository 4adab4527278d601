// Runs one lookup of the openssl unit from wherever it is copied to, since
// the lookups depend on where the executable lies:
//   csr-config  prints the request configuration found
//   request     makes a request and prints "<key>|<request>"
#include <VumoUILib/vumowebservice/cryptography.h>
#include <VumoUILib/vumowebservice/openssl.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("csr-config")) {
        out << OpenSsl::findCsrConfig() << '\n';
    } else if (command == QLatin1String("request")) {
        const CertificateSignatureRequest subject(
            QStringLiteral("CH"), QStringLiteral("ZH"), QStringLiteral("Zurich"), QStringLiteral("Praxis"),
            QStringLiteral("Unit"), QStringLiteral("Street 1"), QString(), QStringLiteral("8000"),
            QStringLiteral("Dr. Probe"), QStringLiteral("probe@example.test"), QStringLiteral("7601000000000"));
        const auto files = Cryptography().createCertificateSignatureRequest(subject, QString(), false);
        out << files.first << '|' << files.second << '\n';
    } else {
        return 2;
    }
    return 0;
}
