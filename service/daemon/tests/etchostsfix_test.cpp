/*
 * Exercises EtcHostsFix against a hosts file in a temporary directory, chosen through the
 * OX_HOSTS_FILE environment variable. The tests write a starting file, call perform() to repair it
 * or check() to only inspect it, then compare bytes, mode, owner, log messages or directory
 * listing with what is expected. The fixture sets the variable before the body of a test runs, so
 * both calls see the temporary path. The last test also forks a child with its own mount
 * namespace, to cover a hosts file that cannot be replaced by renaming.
 */
#include "etchostsfix.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray alias = "local.vumo.orlaxe.ch";
// The exact line a repair appends: one space, no comment, a plain line feed. Expected contents are
// built from it, so a change of format in the fixer must be matched here.
const QByteArray added = "127.0.0.1 local.vumo.orlaxe.ch\n";

class EtcHostsFixTest : public testsupport::TempDirTest
{
protected:
    // The base set-up has to come first because the lines after it use env. Only the path is set
    // here; no hosts file is created, which MissingFileIsReportedAndNotCreated depends on.
    void SetUp() override
    {
        TempDirTest::SetUp();
        hosts = env->path("etc/hosts");
        env->setEnv("OX_HOSTS_FILE", hosts.toLocal8Bit());
    }
    // Does one full round: write the content, repair, read the result back. The result of
    // perform() is dropped, so callers judge by the bytes alone. If the file can't be opened, the
    // marker text comes back and matches no expected content, so the comparison fails instead of
    // passing for an empty file.
    QByteArray run(const QByteArray &content)
    {
        env->writeFile("etc/hosts", content);
        EtcHostsFix::perform();
        QFile f(hosts);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    QString hosts;
};

} // namespace

TEST_F(EtcHostsFixTest, Repairs)
{
    // Holds a tab, an IPv6 line, a comment and a blank line but no alias, so a repair that
    // reformats or drops unrelated lines shows up as a difference.
    const QByteArray base = "127.0.0.1\tlocalhost\n::1 localhost ip6-localhost\n# comment\n\n";
    struct Case { const char *name; QByteArray in; QByteArray out; };
    const Case cases[] = {
        {"correct line with tab and comment is kept", base + "127.0.0.1\t" + alias + " # vumo\n", base + "127.0.0.1\t" + alias + " # vumo\n"},
        {"missing entry is appended", base, base + added},
        {"no final line feed", "127.0.0.1 localhost", "127.0.0.1 localhost\n" + added},
        {"alias as third name is not a mapping", "127.0.0.1 localhost " + alias + "\n", "127.0.0.1 localhost " + alias + "\n" + added},
        {"other IPv4 address is replaced", "10.0.0.7 " + alias + "\n" + base, base + added},
        {"IPv6 address is replaced", "fe80::1 " + alias + "  # old\n" + base, base + added},
        {"correct and wrong lines: untouched", "10.0.0.7 " + alias + "\n127.0.0.1 " + alias + "\n", "10.0.0.7 " + alias + "\n127.0.0.1 " + alias + "\n"},
        {"other letter case is not the alias", "127.0.0.1 LOCAL.vumo.orlaxe.ch\n", "127.0.0.1 LOCAL.vumo.orlaxe.ch\n" + added},
        {"a word is no address", "somewhere " + alias + "\n", "somewhere " + alias + "\n" + added},
        {"empty file", "", added},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.in), c.out) << c.name;
}

TEST_F(EtcHostsFixTest, LogsWhatItFindsAndDoes)
{
    testsupport::LogCapture log;
    run("10.0.0.7 " + alias + "\n");
    const QString category = "ch.orlaxe.vumo-service.etchostsfix";
    EXPECT_TRUE(log.contains(QtDebugMsg, "Searching for hostname: local.vumo.orlaxe.ch", category)) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QtInfoMsg, "Hostname local.vumo.orlaxe.ch is pointing to 10.0.0.7", category));
    EXPECT_TRUE(log.contains(QtDebugMsg, "We'll correct that.", category));
    // The two spaces before "pointing" belong to the expected message.
    EXPECT_TRUE(log.contains(QtInfoMsg, "Adding hostname local.vumo.orlaxe.ch  pointing to 127.0.0.1", category));
}

// Where the alias is mapped already nothing changes, and what the fixer (or
// the service's check) finds says nothing new: Debug lines alone, also for
// a line elsewhere that stays as it is.
TEST_F(EtcHostsFixTest, WhatChangesNothingIsLoggedAtDebugOnly)
{
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {
        {"mapped", "127.0.0.1 localhost\n" + added},
        {"mapped, and a line elsewhere", "10.0.0.7 " + alias + "\n" + added},
    };
    for (const Case &c : cases) {
        // Both entry points must return true and stay quiet, so each content is tested with each
        // of them. The file is written anew every time, and the capture starts after that.
        for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (check ? ", checked" : ", repaired"));
            env->writeFile("etc/hosts", c.content);
            testsupport::LogCapture log;
            EXPECT_TRUE(check ? EtcHostsFix::check() : EtcHostsFix::perform());
            QStringList above;
            for (const testsupport::CapturedMessage &message : log.messages()) {
                if (message.type != QtDebugMsg)
                    above << message.text;
            }
            // Comparing the collected texts with an empty list, rather than a count with zero,
            // makes a failure print the offending messages.
            EXPECT_EQ(above, QStringList());
            EXPECT_TRUE(log.contains(QtDebugMsg, "Hostname local.vumo.orlaxe.ch is pointing to 127.0.0.1"))
                << log.dump().toStdString();
            EXPECT_FALSE(log.contains("We'll correct that.")) << log.dump().toStdString();
        }
    }
}

TEST_F(EtcHostsFixTest, ReadOnlyFileKeepsItsModeAndIsNeverWorldWritable)
{
    env->writeFile("etc/hosts", "127.0.0.1 localhost\n");
    ASSERT_EQ(chmod(hosts.toLocal8Bit().constData(), 0444), 0);
    testsupport::LogCapture log;
    EtcHostsFix::perform();
    struct stat st {};
    ASSERT_EQ(stat(hosts.toLocal8Bit().constData(), &st), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(log.contains("Hosts file is read-only."));
    QFile f(hosts);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "127.0.0.1 localhost\n" + added);
    // No temporary file left beside it.
    EXPECT_EQ(QDir(env->path("etc")).entryList(QDir::Files | QDir::Hidden), QStringList{"hosts"});
}

TEST_F(EtcHostsFixTest, KeepsEveryOtherByteAndTheOwner)
{
    // A Latin-1 comment, CRLF line ends, and a file someone else owns.
    const QByteArray before = "# Praxis M\xfcller, \xe9tage 2\r\n127.0.0.1\tlocalhost\r\n10.0.0.7 " + alias + "\r\n::1 localhost\r\n";
    env->writeFile("etc/hosts", before);
    const QByteArray path = QFile::encodeName(hosts);
    const bool root = ::geteuid() == 0;
    // Giving a file to another user needs privileges, so the foreign owner is tested only as root;
    // otherwise the file stays with the user running the test.
    if (root)
        ASSERT_EQ(::chown(path.constData(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    struct stat old {};
    ASSERT_EQ(::stat(path.constData(), &old), 0);
    EtcHostsFix::perform();

    QFile f(hosts);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "# Praxis M\xfcller, \xe9tage 2\r\n127.0.0.1\tlocalhost\r\n::1 localhost\r\n" + added);
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new inode number shows that another file was put under the name, not that the old one was
    // overwritten.
    EXPECT_NE(st.st_ino, old.st_ino) << "not replaced by a complete new file";
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    } else {
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

TEST_F(EtcHostsFixTest, MissingFileIsReportedAndNotCreated)
{
    testsupport::LogCapture log;
    EtcHostsFix::perform();
    EXPECT_TRUE(log.contains(QtWarningMsg, "Unable to open etc/hosts for read."));
    EXPECT_FALSE(QFile::exists(hosts));
}

TEST_F(EtcHostsFixTest, CheckOnlyReads)
{
    struct Case { const char *name; QByteArray content; bool mapped; };
    const Case cases[] = {
        {"entry present", "127.0.0.1 localhost\n127.0.0.1 " + alias + "\n", true},
        {"entry missing", "127.0.0.1 localhost\n", false},
        {"alias pointing elsewhere", "10.0.0.7 " + alias + "\n", false},
    };
    for (const auto &c : cases) {
        env->writeFile("etc/hosts", c.content);
        testsupport::LogCapture log;
        EXPECT_EQ(EtcHostsFix::check(), c.mapped) << c.name;
        QFile f(hosts);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content) << c.name;
        // The warning must appear exactly when the alias is not mapped, so this checks both its
        // presence and its absence.
        EXPECT_EQ(log.contains(QtWarningMsg, "Hostname local.vumo.orlaxe.ch is not mapped to 127.0.0.1 in " + hosts),
                  !c.mapped)
            << c.name << log.dump().toStdString();
    }
}

TEST_F(EtcHostsFixTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced)
{
    env->writeFile("etc/hosts.real", "127.0.0.1 localhost\n");
    ASSERT_TRUE(QFile::link(env->path("etc/hosts.real"), hosts));
    EXPECT_TRUE(EtcHostsFix::perform());
    EXPECT_TRUE(QFileInfo(hosts).isSymLink());
    QFile f(env->path("etc/hosts.real"));
    // Reading the target directly proves that the repair went through the link.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "127.0.0.1 localhost\n" + added);
}

// A container's /etc/hosts is a file mounted over the image's: renaming onto
// it fails (EBUSY), so it is rewritten in place, keeping its mode.
TEST_F(EtcHostsFixTest, MountedFileIsRewrittenInPlace)
{
    // A bind mount of a file needs an existing file to cover. Its different content later tells
    // the covered file from the mounted one.
    env->writeFile("etc/hosts", "127.0.0.1 image\n");
    env->writeFile("outside/hosts", "127.0.0.1 localhost\n\n# kept\n");
    const QByteArray source = QFile::encodeName(env->path("outside/hosts"));
    ASSERT_EQ(::chmod(source.constData(), 0444), 0);
    const QByteArray target = QFile::encodeName(hosts);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports only through its exit status: 77 if the namespace or mount could not be
    // set up, 0 or 1 for the result of perform(). Making the mounts private first keeps the bind
    // mount from spreading to the parent's namespace. _exit() skips the exit handlers and stream
    // flushing inherited from the test process.
    if (child == 0) {
        // A mount namespace of its own: the mount ends with the child.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        ::_exit(EtcHostsFix::perform() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "mounting needs root";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The mount is gone with the child, but it showed the same file as outside/hosts, so the
    // rewritten content is found there.
    QFile mounted(QFile::decodeName(source));
    ASSERT_TRUE(mounted.open(QIODevice::ReadOnly));
    EXPECT_EQ(mounted.readAll(), "127.0.0.1 localhost\n\n# kept\n" + added);
    struct stat st {};
    ASSERT_EQ(::stat(source.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // In the parent this path is again the covered file, which must be unchanged.
    QFile image(hosts);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), "127.0.0.1 image\n");
    EXPECT_EQ(QDir(env->path("etc")).entryList(QDir::Files | QDir::Hidden), QStringList{"hosts"});
}
