#pragma once

#include <QFlags>
#include <QLoggingCategory>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(osystemSettingsLogging)

namespace orlaxe {
namespace system {

struct Scope
{
    enum Value {
        ExecutableDirectory = 0x01,
        SystemConfiguration = 0x02,
        SystemSettings = 0x04,
        UserSettings = 0x08,
    };
    Q_DECLARE_FLAGS(Values, Value)
};

// Read-only snapshot of the settings of one organisation and application,
// merged key by key from, in rising precedence: the INI file beside the
// executable, Qt's system-scope INI settings, the INI file in the system
// configuration directory, Qt's user-scope INI settings and the file that
// OX_SETTINGS_INI_FILE names. Copies share the map.
class Settings
{
public:
    Settings(const QString &organization, const QString &application, QFlags<Scope::Value> scopes);

    QVariant value(const QString &key) const;

private:
    QSharedPointer<const QMap<QString, QVariant>> m_values;
};

} // namespace system
} // namespace orlaxe

Q_DECLARE_OPERATORS_FOR_FLAGS(orlaxe::system::Scope::Values)
