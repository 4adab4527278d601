// The helper's settings repair in this process, so that a test can step in
// between its read of the settings file and its write.
#include <helpershared.h>
#include <servicesettingsrepair.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

// The helper's own category, which its main defines.
Q_LOGGING_CATEGORY(helperLogging, "ch.orlaxe.vumo.helper")

namespace {

// The system root in the test's directory; the shipped copy is the helper's.
class SettingsRepairTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        systemRootPath = env->path(QStringLiteral("system"));
        env->setEnv("OX_SYSTEM_ROOT", systemRootPath.toLocal8Bit());
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString systemRootPath;
};

} // namespace

// The service's user may swap the settings file for a link after the repair
// has read it: the write replaces the link and never reaches what it names.
TEST_F(SettingsRepairTest, ALinkPlantedBetweenTheReadAndTheWriteIsReplacedAndItsTargetKept)
{
    const QString settingsFile = vumosuite::serviceSettingsFilePath();
    const QString rootFile = env->path(QStringLiteral("etc/cron.daily/job"));
    const QByteArray script = "#!/bin/sh\necho from root\n";
    const QByteArray incomplete = "[ch.orlaxe.vumo-service.veka]\nuser=a\n";
    const auto symlinkToRootFile = [&] {
        return ::symlink(QFile::encodeName(rootFile).constData(), QFile::encodeName(settingsFile).constData()) == 0;
    };
    const auto hardLinkToRootFile = [&] {
        return ::link(QFile::encodeName(rootFile).constData(), QFile::encodeName(settingsFile).constData()) == 0;
    };
    struct Case
    {
        const char *name;
        QByteArray existing; // empty: no settings file
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"an incomplete file swapped for a symbolic link", incomplete, symlinkToRootFile},
        {"an incomplete file swapped for a second name of a root file", incomplete, hardLinkToRootFile},
        {"a symbolic link where no file was", QByteArray(), symlinkToRootFile},
    };
    const QByteArray copy = readFile(QStringLiteral(":/vumo-helper/Vumo-Service.ini"));
    ASSERT_FALSE(copy.isEmpty());
    const bool root = ::geteuid() == 0;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The package's tree, its user's when root runs the test; the target root's.
        QDir(systemRootPath).removeRecursively();
        QDir().mkpath(QFileInfo(settingsFile).path());
        if (root) {
            ASSERT_EQ(::chown(QFile::encodeName(systemRootPath).constData(), 4243, 4244), 0);
        }
        if (!c.existing.isEmpty())
            env->writeFile(QDir(env->path()).relativeFilePath(settingsFile), c.existing);
        env->writeFile(QDir(env->path()).relativeFilePath(rootFile), script);
        ::chmod(QFile::encodeName(rootFile).constData(), 0755);
        struct stat before = {};
        ASSERT_EQ(::stat(QFile::encodeName(rootFile).constData(), &before), 0);

        bool planted = false;
        serviceSettingsBeforeWrite = [&] {
            QFile::remove(settingsFile);
            planted = c.plant();
        };
        const auto unhook = qScopeGuard([] { serviceSettingsBeforeWrite = nullptr; });
        QList<WorkNote> notes;
        const HelperReply reply = repairServiceSettings(systemRootPath, &notes);
        ASSERT_TRUE(planted);
        EXPECT_TRUE(reply.success) << reply.reply.toStdString();

        struct stat after = {};
        ASSERT_EQ(::stat(QFile::encodeName(rootFile).constData(), &after), 0);
        EXPECT_EQ(readFile(rootFile), script);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, 0755u);
        EXPECT_EQ(after.st_nlink, 1u);

        // The settings file is a file of its own again, the service's.
        struct stat written = {};
        ASSERT_EQ(::lstat(QFile::encodeName(settingsFile).constData(), &written), 0);
        EXPECT_TRUE(S_ISREG(written.st_mode));
        EXPECT_EQ(written.st_mode & 07777, 0600u);
        EXPECT_EQ(written.st_uid, root ? 4243u : ::geteuid());
        if (c.existing.isEmpty()) {
            EXPECT_EQ(readFile(settingsFile), copy);
        } else {
            EXPECT_TRUE(readFile(settingsFile).startsWith(c.existing));
        }
        EXPECT_TRUE(vumosuite::missingServiceSettings(QSettings(settingsFile, QSettings::IniFormat)).isEmpty());
    }
}
