// The watch on the running executable: which Vumo watches, and a watch that
// outlives its folder (purge) and sees the file that a reinstallation brings.
#include "executablewatch.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr int waitMs = 30000;

TEST(ExecutableWatchDecision, OnlyTheInstalledExecutableIsWatched)
{
    const struct
    {
        const char *directory;
        const char *runFromBuildTree;
        const char *watchForced;
        bool watched;
    } cases[] = {
        {"/opt/vumo/bin", nullptr, nullptr, true},
        {"/opt/vumo", nullptr, nullptr, true},
        {"/opt/Vumo/bin", nullptr, nullptr, false},
        {"/opt", nullptr, nullptr, false},
        {"/home/user/vumo/build-test/bin", nullptr, nullptr, false},
        {"/home/user/vumo/build-test/bin", nullptr, "1", true},
        {"/home/user/vumo/build-test/bin", nullptr, "0", false},
        // Run from the build tree: never, whatever else says so.
        {"/home/user/vumo/build-test/bin", "1", "1", false},
        {"/opt/vumo/bin", "1", nullptr, false},
        {"/opt/vumo/bin", "1", "1", false},
        {"/opt/vumo/bin", "0", nullptr, true},
    };
    testsupport::TempEnvironment environment;
    const auto set = [&](const char *name, const char *value) {
        if (value)
            environment.setEnv(name, value);
        else
            environment.unsetEnv(name);
    };
    for (const auto &entry : cases) {
        set("VUMO_RUN_FROM_BUILD_TREE", entry.runFromBuildTree);
        set("VUMO_WATCH_EXECUTABLE", entry.watchForced);
        EXPECT_EQ(watchesItsExecutable(QString::fromLatin1(entry.directory), QStringLiteral("/opt/vumo")), entry.watched)
            << entry.directory << " VUMO_RUN_FROM_BUILD_TREE=" << (entry.runFromBuildTree ? entry.runFromBuildTree : "")
            << " VUMO_WATCH_EXECUTABLE=" << (entry.watchForced ? entry.watchForced : "");
    }
}

// An installed program that runs: its file under opt/vumo/bin, kept open as
// a running program keeps its executable. Its inode is not handed to another
// file meanwhile, and its entry keeps the removed folder from telling its own
// watch that it went.
class ExecutableWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(bin));
        environment.writeFile(QStringLiteral("opt/vumo/bin/Vumo"), "former build");
        runningFile.setFileName(program);
        ASSERT_TRUE(runningFile.open(QIODevice::ReadOnly));
    }

    QString running() const { return QStringLiteral("/proc/self/fd/%1").arg(runningFile.handle()); }

    testsupport::TempEnvironment environment;
    const QString prefix = environment.path(QStringLiteral("opt/vumo"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString program = bin + QStringLiteral("/Vumo");
    QFile runningFile;
};

// Purge removes the executable with its folder and the prefix, and a later
// installation makes them anew while the former build still runs: it is told
// once, and a second purge and installation is seen but told no more.
TEST_F(ExecutableWatchTest, AFolderRemovedAndMadeAgainIsWatchedFurther)
{
    testsupport::LogCapture logs;
    // As dpkg unpacks it: the folders, then the new file renamed into place.
    const auto install = [&] {
        ASSERT_TRUE(QDir().mkpath(bin));
        const QString next = program + QStringLiteral(".dpkg-new");
        QFile file(next);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("next build");
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(program).constData()), 0);
    };

    ExecutableWatch watch(program, running());
    QSignalSpy replaced(&watch, &ExecutableWatch::replaced);
    const auto purge = [&] {
        // As dpkg removes a package: its files, which the watch sees go while
        // their folder is still there, then the folders.
        ASSERT_TRUE(QFile::remove(program));
        QCoreApplication::processEvents();
        ASSERT_TRUE(QDir(prefix).removeRecursively());
        // Until the removal has reached the watch.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.watchedPaths().contains(bin); }, waitMs))
            << "watched: " << watch.watchedPaths().join(QLatin1Char(' ')).toStdString();
    };
    ASSERT_TRUE(watch.watchedPaths().contains(bin)) << watch.watchedPaths().join(QLatin1Char(' ')).toStdString();

    purge();
    QCoreApplication::processEvents();
    EXPECT_TRUE(replaced.isEmpty()) << "told of a removed file";
    install();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.isEmpty(); }, waitMs))
        << "not told of the reinstalled file; watched: " << watch.watchedPaths().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.watchedPaths().contains(bin); }, waitMs));
    // The folder, those above it and the file; nothing else.
    for (const QString &path : watch.watchedPaths())
        EXPECT_TRUE(path == program || bin.startsWith(path)) << path.toStdString();

    // The file it brought keeps its inode too, which the next one would get.
    ASSERT_EQ(::link(QFile::encodeName(program).constData(),
                     QFile::encodeName(environment.path(QStringLiteral("first-replacement"))).constData()),
              0);
    purge();
    install();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("was replaced again")); }, waitMs))
        << qPrintable(logs.dump());
    EXPECT_EQ(replaced.count(), 1);
}

// The same build installed again brings the same bytes: no new version,
// no restart asked; another build then is one.
TEST_F(ExecutableWatchTest, TheSameBuildInstalledAgainIsNoNewVersion)
{
    testsupport::LogCapture logs;
    ExecutableWatch watch(program, running());
    QSignalSpy replaced(&watch, &ExecutableWatch::replaced);
    const auto install = [&](const QByteArray &content) {
        const QString next = environment.writeFile(QStringLiteral("opt/vumo/bin/Vumo.dpkg-new"), content);
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(program).constData()), 0);
    };
    install("former build");
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("was installed again, unchanged")); }, waitMs))
        << qPrintable(logs.dump());
    EXPECT_TRUE(replaced.isEmpty());
    install("former build, patched");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.isEmpty(); }, waitMs)) << qPrintable(logs.dump());
}

// A busy application sees the purge and the installation only once both
// are over: the folders it watched are new ones by then.
TEST_F(ExecutableWatchTest, APurgeAndInstallationSeenOnlyAfterBothAreOverIsTold)
{
    ExecutableWatch watch(program, running());
    QSignalSpy replaced(&watch, &ExecutableWatch::replaced);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QDir(prefix).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("next build");
    file.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.isEmpty(); }, waitMs))
        << "watched: " << watch.watchedPaths().join(QLatin1Char(' ')).toStdString();
}

} // namespace
