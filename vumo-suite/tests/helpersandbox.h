#pragma once

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QProcess>
#include <QStringList>

#include <memory>

#include <sys/types.h>

// A temporary system for the helper and its client: the helper runs as a
// process on a socket of its own (handed over by systemd-socket-activate),
// with a system root, hosts file and install root in the test's directory and
// a service manager that records its calls. The client in the test process
// is pointed at the same places.
class HelperSandbox : public testsupport::TempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the helper with further options; returns when it listens. The
    // helper reads nothing from its environment: the sandbox's places are
    // options too (`helperOptions()`).
    void startHelper(const QStringList &options = {}, const QStringList &environment = {});
    // The options that point the helper at the sandbox.
    QStringList helperOptions() const;
    // For the helper started next: a group database of its own, /etc/group's
    // lines and these (the helper runs in a mount namespace where this file
    // is /etc/group; the test may change it while the helper runs), and a
    // descriptor limit (0: the test's own).
    void useGroupDatabase(const QByteArray &lines);
    void setGroupDatabase(const QByteArray &lines) const;
    // The same for the user database: /etc/passwd's lines and these.
    void useUserDatabase(const QByteArray &lines);
    int helperDescriptorLimit = 0;
    // Its standard error named as the service manager names the journal's
    // stream (JOURNAL_STREAM).
    bool helperLogsToJournalStream = false;
    // A stand-in helper: a shell script per connection, the connection as its
    // standard input and output.
    void startScriptHelper(const QByteArray &script);

    // The service manager's calls, one line each: its arguments joined by blanks.
    QStringList serviceManagerCalls() const;
    // The same of the journal's reader.
    QStringList journalCalls() const;
    void clearServiceManagerCalls() const;
    // The calls that started while another call ran.
    QStringList serviceManagerOverlaps() const;
    void setServiceActive(bool active) const;

    // The program copied into the test's directory, which the test opens to
    // other users: the build tree may lie in a folder they cannot enter.
    QString copyForOtherUsers(const QString &program) const;
    // A script that the tests use as a program.
    QString writeScript(const QString &relative, const QByteArray &body) const;
    QByteArray readFile(const QString &path) const;
    unsigned int fileMode(const QString &path) const;

    QString socketPath;
    QString systemRootPath;
    QString hostsPath;
    QString applicationRootPath;
    QString installRootPath;
    QString serviceManagerPath;
    QString journalPath;

    // What the helper has written so far.
    QString helperLog();
    // Waits until the helper has written the text at least count times.
    bool awaitHelperLog(const QString &text, int count = 1);
    // The processes the helper has started and not yet reaped.
    QList<qint64> helperChildren() const;
    qint64 helperPid() const;

private:
    void startActivated(const QStringList &arguments, const QStringList &wrapper = {});
    QString m_groupDatabase;
    QString m_userDatabase;

    std::unique_ptr<QProcess> m_helper;
    QByteArray m_helperOutput;
};

// True when the user can run the program; otherwise says "user <uid> cannot reach <path>".
::testing::AssertionResult reachableBy(uid_t uid, gid_t gid, const QString &program);

// True when the texts appear in this order among the captured lines (others may lie between).
::testing::AssertionResult logsInOrder(const testsupport::LogCapture &log, const QStringList &texts);
