#include "appdelegate.h"

#include <logger.h>
#include <vumo/installdefaults.h>

#include <QString>

int main(int argc, char *argv[])
{
    // Installed, Vumo's lines reach the journal and Vumo.log: Debug lines
    // only when the session's environment asks for them.
    Logger::quietDebugWhenInstalled(QString::fromUtf8(vumo::installdefaults::installPrefix) + QStringLiteral("/bin/Vumo"));
    // The Qt application keeps a reference to the count: it lives as long as
    // the process.
    static int count = argc;
    static AppDelegate delegate(count, argv);
    return delegate.run();
}
