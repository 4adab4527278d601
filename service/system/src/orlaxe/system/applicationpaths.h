#pragma once

#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(osystemApplicationPathsLogging)

namespace orlaxe {
namespace system {

// Where a deliverable's standard directories and bundled external programs
// lie. Every call reads the Qt application's identity anew.
//
// The system-scope layout is rooted at the installation's system root
// (/var/lib/vumo, compiled in); the environment variable OX_SYSTEM_ROOT moves
// that root (for example into a test's temporary directory).
class ApplicationPaths
{
public:
    enum StandardLocation {
        ConfigurationLocation = 0,
        LoggingLocation = 1,
        RuntimeLocation = 2,
        UpdateLocation = 3,
    };

    static QDir getApplicationPaths(QSettings::Scope scope, StandardLocation location);
    static QDir getPlatformApplicationPaths(QSettings::Scope scope, StandardLocation location);
    static QDir getApplicationRoot();
    static QDir getExternalRoot(const QString &name);
    static QString getExternalExecutable(const QString &name);
    // Root of the system-scope layout: OX_SYSTEM_ROOT, else the installed default.
    static QString systemRoot();

private:
    ApplicationPaths() = delete;
};

} // namespace system
} // namespace orlaxe
