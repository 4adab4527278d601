#include "tempenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace testsupport {

TempEnvironment::TempEnvironment()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create temporary directory");
    m_previousCwd = QDir::currentPath();

    QDir(m_dir.path()).mkpath(QStringLiteral("home/.config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("home/.local/share"));
    QDir(m_dir.path()).mkpath(QStringLiteral("home/.cache"));
    QDir(m_dir.path()).mkpath(QStringLiteral("etc/xdg"));
    QDir(m_dir.path()).mkpath(QStringLiteral("cwd"));

    setEnv("HOME", homePath().toLocal8Bit());
    setEnv("XDG_CONFIG_HOME", userSettingsPath().toLocal8Bit());
    setEnv("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")).toLocal8Bit());
    setEnv("XDG_CACHE_HOME", path(QStringLiteral("home/.cache")).toLocal8Bit());
    setEnv("XDG_CONFIG_DIRS", systemSettingsPath().toLocal8Bit());
    unsetEnv("OX_SETTINGS_INI_FILE");

    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettingsPath());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, systemSettingsPath());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettingsPath());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemSettingsPath());
    QStandardPaths::setTestModeEnabled(false);

    QDir::setCurrent(path(QStringLiteral("cwd")));
}

TempEnvironment::~TempEnvironment()
{
    QDir::setCurrent(m_previousCwd);
    for (auto it = m_savedEnv.constBegin(); it != m_savedEnv.constEnd(); ++it) {
        if (m_savedSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
}

QString TempEnvironment::path(const QString &relative) const
{
    return relative.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(relative);
}

void TempEnvironment::remember(const char *name)
{
    const QByteArray key(name);
    if (m_savedEnv.contains(key))
        return;
    m_savedSet.insert(key, qEnvironmentVariableIsSet(name));
    m_savedEnv.insert(key, qgetenv(name));
}

void TempEnvironment::setEnv(const char *name, const QByteArray &value)
{
    remember(name);
    qputenv(name, value);
}

void TempEnvironment::unsetEnv(const char *name)
{
    remember(name);
    qunsetenv(name);
}

QString TempEnvironment::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString file = QDir(m_dir.path()).absoluteFilePath(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    f.write(content);
    return file;
}

} // namespace testsupport
