#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace testsupport {

// A private temporary directory for one test. While it lives, HOME, the XDG
// directories, Qt's user and system settings locations and the current
// working directory all point into it, and OX_SETTINGS_INI_FILE is unset;
// everything is restored afterwards.
class TempEnvironment
{
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment &) = delete;
    TempEnvironment &operator=(const TempEnvironment &) = delete;

    QDir dir() const { return QDir(m_dir.path()); }
    QString path(const QString &relative = QString()) const;

    QString homePath() const { return path(QStringLiteral("home")); }
    QString userSettingsPath() const { return path(QStringLiteral("home/.config")); }
    QString systemSettingsPath() const { return path(QStringLiteral("etc/xdg")); }

    // Sets an environment variable until the end of the test.
    void setEnv(const char *name, const QByteArray &value);
    void unsetEnv(const char *name);

    // Writes a file (parents created) and returns its absolute path.
    QString writeFile(const QString &relative, const QByteArray &content) const;

private:
    void remember(const char *name);

    QTemporaryDir m_dir;
    QString m_previousCwd;
    QHash<QByteArray, QByteArray> m_savedEnv;
    QHash<QByteArray, bool> m_savedSet;
};

// Fixture that gives every test its own TempEnvironment as `env`.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override { env = std::make_unique<TempEnvironment>(); }
    void TearDown() override { env.reset(); }
    std::unique_ptr<TempEnvironment> env;
};

} // namespace testsupport
