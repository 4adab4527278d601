#include "settings.h"

#include "applicationpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

Q_LOGGING_CATEGORY(osystemSettingsLogging, "ch.orlaxe.system.settings")

namespace orlaxe {
namespace system {
namespace {

void merge(QMap<QString, QVariant> &into, const QSettings &source)
{
    const QStringList keys = source.allKeys();
    for (const QString &key : keys)
        into.insert(key, source.value(key));
}

void mergeFile(QMap<QString, QVariant> &into, const QString &file)
{
    merge(into, QSettings(file, QSettings::IniFormat));
}

} // namespace

Settings::Settings(const QString &organization, const QString &application, QFlags<Scope::Value> scopes)
{
    QMap<QString, QVariant> values;
    const QString fileName = application + QStringLiteral(".ini");

    if (scopes.testFlag(Scope::ExecutableDirectory))
        mergeFile(values, QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(fileName));

    if (scopes.testFlag(Scope::SystemSettings))
        merge(values, QSettings(QSettings::IniFormat, QSettings::SystemScope, organization, application));

    if (scopes.testFlag(Scope::SystemConfiguration)) {
        const QDir dir = ApplicationPaths::getApplicationPaths(QSettings::SystemScope,
                                                               ApplicationPaths::ConfigurationLocation);
        mergeFile(values, dir.absoluteFilePath(fileName));
    }

    if (scopes.testFlag(Scope::UserSettings))
        merge(values, QSettings(QSettings::IniFormat, QSettings::UserScope, organization, application));

    const QString envFile = QString::fromLocal8Bit(qgetenv("OX_SETTINGS_INI_FILE"));
    if (!envFile.isEmpty() && envFile.endsWith(QLatin1String(".ini")))
        mergeFile(values, envFile);

    m_values = QSharedPointer<const QMap<QString, QVariant>>::create(std::move(values));
}

QVariant Settings::value(const QString &key) const
{
    return m_values->value(key);
}

} // namespace system
} // namespace orlaxe
