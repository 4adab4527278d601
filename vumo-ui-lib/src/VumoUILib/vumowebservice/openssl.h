#pragma once

#include <QLoggingCategory>
#include <QString>

class QProcess;

Q_DECLARE_LOGGING_CATEGORY(toolOpenSslLogging)

// Prepares runs of the openssl command-line tool: the tool bundled under the
// application's "3rd-party/openssl", else the one on the search path.
class OpenSsl
{
public:
    OpenSsl() = default;

    // Sets the tool as the process's program unless one is set already, and
    // the application's directory as its working directory. True when the
    // process has a program afterwards.
    static bool setupProcess(QProcess &process);

    // The request configuration to pass after "-config": absolute, or empty
    // when there is none.
    static QString findCsrConfig();
};
