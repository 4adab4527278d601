// The application's privileged helper: runs as root, started by the service
// manager on a connection to its socket, and does a few fixed things for the
// application that need root. `--install` puts it in place.
#include "helperinstall.h"
#include "helperserver.h"

#include <helpershared.h>
#include <launch.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>
#include <memory>

Q_LOGGING_CATEGORY(helperLogging, "ch.orlaxe.vumo.helper")

int main(int argc, char *argv[])
{
    // What runs now, held before anything could replace the file at its path:
    // `--install` copies exactly this.
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(vumosuite::helperLabel());
    QCoreApplication::setApplicationVersion(QStringLiteral(VUMO_HELPER_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vumo privileged helper"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption install(QStringLiteral("install"),
                                     QStringLiteral("Install this helper and its units, and enable its socket (as root)."));
    parser.addOption(install);
    parser.process(app);

    if (parser.isSet(install))
        return installHelper(self);
    if (self >= 0)
        ::close(self);

    int *descriptors = nullptr;
    std::size_t count = 0;
    const int result = launch_activate_socket("Listener", &descriptors, &count);
    std::unique_ptr<int, decltype(&std::free)> owned(descriptors, &std::free);
    if (result != 0 || count == 0) {
        qCCritical(helperLogging) << "No listening socket was handed over; start the helper through its socket unit.";
        return 1;
    }

    HelperServer server(PeerAllowList::fromEnvironment());
    if (!server.listen(descriptors[0])) {
        qCCritical(helperLogging) << "Cannot serve the socket that was handed over.";
        return 1;
    }
    return app.exec();
}
