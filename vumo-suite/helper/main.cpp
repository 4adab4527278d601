// The application's privileged helper: runs as root, started by the service
// manager on a connection to its socket, and does a few fixed things for the
// application that need root. `--install` puts it in place.
#include "helperinstall.h"
#include "helperserver.h"
#include "helpersettings.h"

#include <consoleappender.h>
#include <helpershared.h>
#include <launch.h>
#include <logger.h>
#include <vumo/version.h>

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
    // Whether the journal reads standard error: the one thing taken from the
    // environment, and only compared with standard error itself.
    const bool journalStream = ConsoleAppender::standardErrorIsJournalStream();
    // Root runs this, from its unit or typed: whatever the caller's
    // environment names (programs, paths, users) counts for nothing.
    clearHelperEnvironment();
    // There each line stands at its level's priority; elsewhere (a terminal,
    // a test) Qt's own form stays.
    if (journalStream) {
        auto *console = new ConsoleAppender;
        console->setFormat(QStringLiteral("%k: %m\n"));
        console->setPriorityPrefix(true);
        Logger::registerAppender(console);
    }
    // What runs now, held before anything could replace the file at its path:
    // `--install` copies exactly this.
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(vumosuite::helperLabel());
    // The build's full version, as the package has it.
    QCoreApplication::setApplicationVersion(QStringLiteral(VUMO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vumo privileged helper"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption install(QStringLiteral("install"),
                                     QStringLiteral("Install this helper and its units, and enable its socket (as root)."));
    parser.addOption(install);
    const QCommandLineOption logRepeats(
        QStringLiteral("log-repeats"),
        QStringLiteral("Log each repeat too (at debug level), not only the first of a kind per user and minute."));
    parser.addOption(logRepeats);
    const HelperSettings defaults;
    const QStringList descriptions{
        QStringLiteral("Users served, names or ids, comma-separated (default: %1).").arg(defaults.allowedUsers),
        QStringLiteral("Groups whose members are served, by the group database (default: %1).").arg(defaults.allowedGroups),
        QStringLiteral("The service manager (default: %1).").arg(defaults.serviceManager),
        QStringLiteral("The journal's reader (default: %1).").arg(defaults.journal),
        QStringLiteral("The local service's system root (default: %1).").arg(defaults.systemRoot),
        QStringLiteral("The hosts file (default: %1).").arg(defaults.hostsFile),
        QStringLiteral("Where --install puts the helper and its units (default: %1).").arg(defaults.installRoot),
    };
    const QStringList names = HelperSettings::optionNames();
    for (int i = 0; i < names.size(); ++i)
        parser.addOption(QCommandLineOption(names.at(i), descriptions.value(i), QStringLiteral("value")));
    parser.process(app);
    // The journal keeps all the helper says: Debug lines (the repeats of what
    // it logs once a minute per user, and those of the units it uses, such as
    // the hosts fixer) stay out of it, whichever category writes them.
    if (!parser.isSet(logRepeats))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    HelperSettings settings;
    for (const QString &name : names) {
        const QStringList values = parser.values(name);
        if (values.isEmpty())
            continue;
        QString error;
        if (values.size() > 1)
            error = QStringLiteral("--%1 given twice").arg(name);
        if (!error.isEmpty() || !settings.apply(name, values.first(), &error)) {
            qCCritical(helperLogging).noquote() << error;
            return 2;
        }
    }

    if (parser.isSet(install))
        return installHelper(self, settings);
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

    HelperServer server(settings);
    if (!server.listen(descriptors[0])) {
        qCCritical(helperLogging) << "Cannot serve the socket that was handed over.";
        return 1;
    }
    qCInfo(helperLogging).noquote().nospace() << "Vumo privileged helper " << QCoreApplication::applicationVersion()
                                              << " serves users " << settings.allowedUsers << " and the members of "
                                              << settings.allowedGroups << ".";
    return app.exec();
}
