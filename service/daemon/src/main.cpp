#include "etchostsfix.h"
#include "servercredentials.h"
#include "vumolaunchdservice.h"

#include <consoleappender.h>
#include <launch.h>
#include <logger.h>
#include <vumo/installdefaults.h>

#include <QFile>
#include <QLoggingCategory>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(J4LaunchdLogging, "ch.orlaxe.vumo.j4.launchd")

namespace {

// Root's steps run as the unit starts them, or typed by root through su, with
// whoever's environment that carries: they keep none of it. The rest is set
// here, HOME the user's own (Qt looks there for its logging rules).
void clearEnvironment()
{
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("LC_ALL", "C", 1);
    const passwd *user = ::getpwuid(::getuid());
    ::setenv("HOME", user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "/", 1);
}

// A root step's options: each "--name value" once, from the names it knows.
// Root's own words on its command line, the only way to name other paths.
bool readOptions(int argc, char *argv[], const std::vector<const char *> &names,
                 std::map<std::string, std::string> *values)
{
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (std::find_if(names.begin(), names.end(), [&](const char *known) { return name == known; }) == names.end()) {
            std::fprintf(stderr, "%s %s: unknown option '%s'\n", argv[0], argv[1], argv[i]);
            return false;
        }
        // Paths are absolute: a step's working folder is whatever it was started in.
        const bool path = name != "--identity-group";
        if (i + 1 >= argc || argv[i + 1][0] == '\0' || (path && argv[i + 1][0] != '/')) {
            std::fprintf(stderr, "%s %s: %s needs %s after it\n", argv[0], argv[1], argv[i],
                         path ? "an absolute path" : "a name");
            return false;
        }
        if (!values->emplace(name, argv[i + 1]).second) {
            std::fprintf(stderr, "%s %s: %s given twice\n", argv[0], argv[1], argv[i]);
            return false;
        }
    }
    return true;
}

// A file name as given, or the build's own.
QString option(const std::map<std::string, std::string> &values, const char *name, const char *fixed)
{
    const auto found = values.find(name);
    return QFile::decodeName(found == values.end() ? fixed : found->second.c_str());
}

} // namespace

int main(int argc, char *argv[])
{
    const bool fixHosts = argc >= 2 && std::strcmp(argv[1], "--fix-hosts") == 0;
    const bool makeIdentity = argc >= 2 && std::strcmp(argv[1], "--make-identity") == 0;
    if (fixHosts || makeIdentity) {
        // Whether the journal reads standard error: the one thing taken from
        // the environment, and only compared with standard error itself.
        const bool journalStream = ConsoleAppender::standardErrorIsJournalStream();
        clearEnvironment();
        // Each line at its level's priority, as the service's own.
        if (journalStream)
            Logger::registerAppender(VumoLaunchdService::journalStreamAppender());
        // No OpenSSL configuration file either: one names modules that would
        // run as root. Before anything else may initialise OpenSSL (Qt loads
        // libssl when first asked and initialises it with the configuration);
        // once this ran, no later call loads one.
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
            std::fprintf(stderr, "%s %s: cannot initialise OpenSSL\n", argv[0], argv[1]);
            return 1;
        }
    }

    // Installed, the service writes into the journal, which keeps all it is
    // given: Debug lines only when the unit's environment asks for them.
    const QString installed = QString::fromUtf8(vumo::installdefaults::serviceExecutable);

    // The unit's privileged start-up step: only the hosts entry, before the
    // service itself starts without the rights to write it. Nothing else is
    // set up, so no file of the service's is made by root.
    if (fixHosts) {
        std::map<std::string, std::string> options;
        if (!readOptions(argc, argv, {"--hosts-file"}, &options))
            return 2;
        // Only now: Qt reads its logging rules files when first asked.
        Logger::quietDebugWhenInstalled(installed);
        return EtcHostsFix::perform(option(options, "--hosts-file", EtcHostsFix::systemHostsFile)) ? 0 : 1;
    }
    // The unit's other privileged step: the TLS identity in root's own folder,
    // which users may trust since the service's user cannot change it. It
    // takes nothing from the service's settings or tree.
    if (makeIdentity) {
        std::map<std::string, std::string> options;
        if (!readOptions(argc, argv, {"--identity-dir", "--identity-group"}, &options))
            return 2;
        Logger::quietDebugWhenInstalled(installed);
        const QString failed = ServerCredentials::makeIdentity(
            option(options, "--identity-dir", vumo::installdefaults::identityDirectory),
            option(options, "--identity-group", vumo::installdefaults::serviceGroup));
        if (failed.isEmpty())
            return 0;
        qCCritical(serverCredentialsLogging).noquote() << failed;
        return 1;
    }
    const bool runsInstalled = Logger::quietDebugWhenInstalled(installed);

    // Any argument holding "-e" starts the service without socket activation.
    bool socketActivation = true;
    for (int i = 0; i < argc; ++i) {
        if (std::strstr(argv[i], "-e"))
            socketActivation = false;
    }

    // The service sets up its logging first.
    auto service = std::make_unique<VumoLaunchdService>(argc, argv);
    qCDebug(J4LaunchdLogging) << "Starting ch.orlaxe.vumo.j4.launchd service.";
    // Installed, or told where by run.sh, the service uses the
    // identity root made; run from a build (tests), it makes its own.
    if (runsInstalled || !qEnvironmentVariableIsEmpty("VUMO_IDENTITY_DIR"))
        service->setIdentityDirectory(ServerCredentials::identityDirectory());

    if (socketActivation) {
        int *descriptors = nullptr;
        std::size_t count = 0;
        const int result = launch_activate_socket("Listener", &descriptors, &count);
        std::unique_ptr<int, decltype(&std::free)> owned(descriptors, &std::free);
        if (result == 0 && count > 0) {
            qCDebug(J4LaunchdLogging) << "Succefully retrieved sockets from launchd service.";
            service->setSocketDescriptor(descriptors[0]);
        } else {
            if (result == 0)
                qCInfo(J4LaunchdLogging) << "No sockets available.";
            else if (result == ENOENT)
                qCCritical(J4LaunchdLogging) << "There was no socket of the specified name owned by the caller.";
            else if (result == ESRCH)
                qCCritical(J4LaunchdLogging) << "The caller is not a process managed by launchd.";
            else if (result == EALREADY)
                qCCritical(J4LaunchdLogging) << "The socket has already been activated by the caller.";
            return 1;
        }
    }

    qCDebug(J4LaunchdLogging) << "Start Vumo Service...";
    try {
        service->initialize();
        service->start();
    } catch (const StartError &) {
        return 1;
    } catch (const std::runtime_error &e) {
        qCCritical(J4LaunchdLogging).noquote() << e.what();
        return 1;
    }
    return service->exec();
}
