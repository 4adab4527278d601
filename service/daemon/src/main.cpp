#include "etchostsfix.h"
#include "servercredentials.h"
#include "vumolaunchdservice.h"

#include <launch.h>
#include <logger.h>
#include <vumo/installdefaults.h>

#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

extern char **environ;

Q_LOGGING_CATEGORY(J4LaunchdLogging, "ch.orlaxe.vumo.j4.launchd")

namespace {

// The unit's root step inherits the unit's HOME, the service's own tree,
// where Qt would look for its logging rules (QtProject/qtlogging.ini): it
// takes the home of the user it runs as and no XDG folder of the unit's,
// so it reads nothing the service's user may write.
void useOwnHome()
{
    const passwd *user = ::getpwuid(::getuid());
    ::setenv("HOME", user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "/", 1);
    std::vector<std::string> xdg;
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "XDG_", 4) == 0)
            xdg.emplace_back(*entry, std::strcspn(*entry, "="));
    }
    for (const std::string &name : xdg)
        ::unsetenv(name.c_str());
}

} // namespace

int main(int argc, char *argv[])
{
    // Installed, the service writes into the journal, which keeps all it is
    // given: Debug lines only when the unit's environment asks for them.
    const QString installed = QString::fromUtf8(vumo::installdefaults::serviceExecutable);

    // The unit's privileged start-up step: only the hosts entry, before the
    // service itself starts without the rights to write it. Nothing else is
    // set up, so no file of the service's is made by root.
    if (argc == 2 && std::strcmp(argv[1], "--fix-hosts") == 0) {
        useOwnHome();
        // Only now: Qt reads its logging rules files when first asked.
        Logger::quietDebugWhenInstalled(installed);
        return EtcHostsFix::perform() ? 0 : 1;
    }
    // The unit's other privileged step: the TLS identity in root's own folder,
    // which users may trust since the service's user cannot change it. It
    // takes nothing from the service's settings or tree.
    if (argc == 2 && std::strcmp(argv[1], "--make-identity") == 0) {
        useOwnHome();
        Logger::quietDebugWhenInstalled(installed);
        const QString failed =
            ServerCredentials::makeIdentity(ServerCredentials::identityDirectory(), ServerCredentials::identityGroup());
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

    qCDebug(J4LaunchdLogging) << "Starting ch.orlaxe.vumo.j4.launchd service.";
    auto service = std::make_unique<VumoLaunchdService>(argc, argv);
    // Installed, or told where by its unit or run.sh, the service uses the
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
