/*
 * Builds a throwaway system in the test's directory and runs the helper in it. SetUp lays out the
 * paths, writes shell scripts that stand in for systemctl and journalctl, and points the test
 * process at these places through environment variables. startHelper and startScriptHelper both
 * end in startActivated, which launches systemd-socket-activate and waits until it listens. Tests
 * and scripts talk through small files in the test's directory: a test creates a flag file to
 * steer a script, and the script appends its calls to files that the readers here split into
 * lines. The helper's output gathers in m_helperOutput, which both the start and the log methods
 * fill.
 */
#include "helpersandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The base's SetUp has to run first, because every path here comes from env. The hosts file and
// the install root are only named; a test that needs them to exist makes them.
void HelperSandbox::SetUp()
{
    TempDirTest::SetUp();
    socketPath = env->path(QStringLiteral("helper.sock"));
    systemRootPath = env->path(QStringLiteral("system"));
    hostsPath = env->path(QStringLiteral("etc/hosts"));
    applicationRootPath = env->path(QStringLiteral("application"));
    installRootPath = env->path(QStringLiteral("install"));
    QDir().mkpath(systemRootPath);
    QDir().mkpath(applicationRootPath + QStringLiteral("/share/vumo"));

    // Each call leaves its environment in "environment". is-active answers from a flag file; a restart takes as long as "slow"
    // says and holds while "hold" exists (at most 55 s, within the helper's
    // bound for a call); show knows the units installed
    // under the install root and gives the start limit in "startlimit". A
    // call that starts while another runs is noted in "overlaps" (the
    // folder "running" is made by the call that finds none, and removed by it).
    // A check of the unit takes as many seconds as "slow-check" says;
    // is-enabled prints "enabled-state" (enabled when missing); while
    // "disable-on-show" exists, reading the start limit switches it to
    // disabled, as an administrator would while a start waits its turn.
    // A start fails while "fail-start" exists, and, as systemd's socket unit
    // does, when the address in "listen" cannot be bound: then with the
    // bind's own error in systemd's journal lines (see the journal below)
    // under a new invocation id, and the result "resources". A start that
    // binds it keeps listening there, as the unit does, until the test ends
    // (its process in "unit-listener"); a start while it listens changes nothing.
    const QByteArray dir = env->path().toUtf8();
    // mkdir either makes the folder or fails in one step, so of two calls running at once just one
    // sets own and later removes the folder. The hold loop gives 1100 rounds of 0.05 s, hence the
    // 55 s. For a start, python binds and listens before it forks, so the call returns with the
    // address already taken. The child must put /dev/null on its descriptors: it would otherwise
    // keep the pipe of the command substitution open, and the start would hang until the child's
    // sleep ends. The kill -0 test is what makes a second start leave the listener alone.
    serviceManagerPath = writeScript(QStringLiteral("bin/systemctl"),
        "printf '%s\\n' \"$*\" >> '" + dir + "/calls'\n"
        "env > '" + dir + "/environment'\n"
        "own=; if mkdir '" + dir + "/running' 2>/dev/null; then own=1; else printf '%s\\n' \"$*\" >> '" + dir + "/overlaps'; fi\n"
        "status=0\n"
        "case \"$1\" in\n"
        "  is-active) [ -f '" + dir + "/slow-check' ] && sleep \"$(cat '" + dir + "/slow-check')\"\n"
        "    [ -f '" + dir + "/active' ] || status=3;;\n"
        "  restart|try-restart) [ -f '" + dir + "/slow' ] && sleep \"$(cat '" + dir + "/slow')\"\n"
        "    i=0; while [ -f '" + dir + "/hold' ] && [ $i -lt 1100 ]; do sleep 0.05; i=$((i + 1)); done;;\n"
        "  is-enabled) state=$(cat '" + dir + "/enabled-state' 2>/dev/null || echo enabled); echo \"$state\"\n"
        "    case \"$state\" in enabled|static|indirect) ;; *) status=1;; esac;;\n"
        "  start|enable) [ \"$1\" = start ] && unit=$2 || unit=$3\n"
        "    [ -f '" + dir + "/fail-start' ] && status=1\n"
        "    if [ -f '" + dir + "/listen' ] && ! kill -0 \"$(cat '" + dir + "/unit-listener' 2>/dev/null)\" 2>/dev/null; then\n"
        "      address=$(cat '" + dir + "/listen')\n"
        "      if ! error=$(python3 -c 'import os, socket, sys, time\n"
        "host, port = sys.argv[1].rsplit(\":\", 1)\n"
        "s = socket.socket()\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "try:\n"
        "    s.bind((host, int(port))); s.listen()\n"
        "except OSError as e:\n"
        "    print(e.strerror); sys.exit(1)\n"
        "child = os.fork()\n"
        "if child:\n"
        "    with open(sys.argv[2], \"w\") as record: record.write(str(child))\n"
        "    os._exit(0)\n"
        "null = os.open(os.devnull, os.O_RDWR)\n"
        "for descriptor in (0, 1, 2): os.dup2(null, descriptor)\n"
        "os.setsid(); time.sleep(600)' \"$address\" '" + dir + "/unit-listener'); then\n"
        "        invocation=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \\n')\n"
        "        echo \"$invocation\" > '" + dir + "/invocation'; echo resources > '" + dir + "/result'\n"
        "        { echo \"$invocation 3 1 $unit: Failed to create listening socket ($address): $error\"\n"
        "          echo \"$invocation 4 1 $unit: Failed to listen on sockets: $error\"\n"
        "          echo \"$invocation 3 1 Failed to listen on $unit - Vumo local service socket.\"; } >> '" + dir + "/journal'\n"
        "        status=1\n"
        "      fi\n"
        "    fi\n"
        "    [ $status = 0 ] || echo 'Job failed. See \"journalctl -xe\" for details.';;\n"
        "  show) case \"$2\" in\n"
        "      --property=StartLimit*) cat '" + dir + "/startlimit' 2>/dev/null\n"
        "        [ -f '" + dir + "/disable-on-show' ] && echo disabled > '" + dir + "/enabled-state';;\n"
        "      --property=InvocationID) echo \"InvocationID=$(cat '" + dir + "/invocation' 2>/dev/null)\"\n"
        "        echo \"Result=$(cat '" + dir + "/result' 2>/dev/null)\";;\n"
        "      *) [ -f '" + installRootPath.toUtf8() + "/etc/systemd/system/'\"$4\" ] && echo loaded || echo not-found;;\n"
        "    esac;;\n"
        "esac\n"
        "[ -z \"$own\" ] || rmdir '" + dir + "/running'\n"
        "exit $status\n");
    // The journal: "journal" holds lines "<invocation id> <priority> <pid>
    // <message>", shown as journalctl shows them with --output=cat for the
    // matches _PID= and INVOCATION_ID= and --priority=; they show only from
    // the call after the number of calls in "journal-late".
    journalPath = writeScript(QStringLiteral("bin/journalctl"),
        "printf '%s\\n' \"$*\" >> '" + dir + "/journal-calls'\n"
        "late=$(cat '" + dir + "/journal-late' 2>/dev/null || echo 0)\n"
        "[ \"$(wc -l < '" + dir + "/journal-calls')\" -gt \"$late\" ] || exit 0\n"
        "pid=; id=; priority=7\n"
        "for argument; do case \"$argument\" in\n"
        "  _PID=*) pid=${argument#_PID=};; INVOCATION_ID=*) id=${argument#INVOCATION_ID=};;\n"
        "  --priority=err) priority=3;;\n"
        "esac; done\n"
        "[ -f '" + dir + "/journal' ] || exit 0\n"
        "while read -r entry level from message; do\n"
        "  [ -z \"$id\" ] || [ \"$entry\" = \"$id\" ] || continue\n"
        "  [ -z \"$pid\" ] || [ \"$from\" = \"$pid\" ] || continue\n"
        "  [ \"$level\" -le \"$priority\" ] && printf '%s\\n' \"$message\"\n"
        "done < '" + dir + "/journal'\n"
        "exit 0\n");

    // These variables are for code running in the test process; the helper gets its places from
    // helperOptions() instead. The journal script has no variable here, so just the helper's
    // option leads to it.
    env->setEnv("VUMO_HELPER_SOCKET", socketPath.toLocal8Bit());
    env->setEnv("VUMO_SERVICE_MANAGER", serviceManagerPath.toLocal8Bit());
    env->setEnv("OX_SYSTEM_ROOT", systemRootPath.toLocal8Bit());
    env->setEnv("OX_HOSTS_FILE", hostsPath.toLocal8Bit());
    env->setEnv("VUMO_APPLICATION_ROOT", applicationRootPath.toLocal8Bit());
    env->setEnv("VUMO_HELPER_INSTALL_ROOT", installRootPath.toLocal8Bit());
}

// Stops what the test left running, then hands over to the base. The base's TearDown comes last,
// since the steps before it still read files through env.
void HelperSandbox::TearDown()
{
    if (m_helper) {
        // SIGTERM lets the helper end in its own way; after 10 s SIGKILL follows, and the wait
        // without a limit makes sure the process is reaped before the QProcess goes.
        m_helper->terminate();
        if (!m_helper->waitForFinished(10000)) {
            m_helper->kill();
            m_helper->waitForFinished(-1);
        }
        // Read after the process has ended, so its last lines are included, and before the reset,
        // after which nothing more can be fetched from it.
        if (::testing::Test::HasFailure())
            std::cerr << "Helper output:\n" << helperLog().toStdString() << std::endl;
        m_helper.reset();
    }
    // A missing file reads as empty and converts to 0. The test for a positive number matters:
    // kill with 0 would signal the test's whole process group.
    const qint64 listener = readFile(env->path(QStringLiteral("unit-listener"))).toLongLong();
    if (listener > 0)
        ::kill(pid_t(listener), SIGTERM);
    TempDirTest::TearDown();
}

// Reads the members when called, so a test may change a path, such as serviceManagerPath, after
// SetUp and before startHelper.
QStringList HelperSandbox::helperOptions() const
{
    return {QStringLiteral("--service-manager=") + serviceManagerPath, QStringLiteral("--journal=") + journalPath,
            QStringLiteral("--system-root=") + systemRootPath,        QStringLiteral("--hosts-file=") + hostsPath,
            QStringLiteral("--install-root=") + installRootPath};
}

// Puts the command together from the inside out. The finished order is unshare with its shell,
// prlimit, systemd-socket-activate, the journal shell and the helper, where all but the activator
// and the helper appear only when asked for.
void HelperSandbox::startHelper(const QStringList &options, const QStringList &environment)
{
    QStringList arguments{QStringLiteral("--listen=") + socketPath, QStringLiteral("--fdname=Listener"),
                          QStringLiteral("--setenv=ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0")};
    // Each entry has the form NAME=value and goes to the activated program, not to the test
    // process.
    for (const QString &variable : environment)
        arguments << QStringLiteral("--setenv=") + variable;
    // Set for the helper alone: systemd's own tools would write to the journal.
    if (helperLogsToJournalStream)
        arguments << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                  << QStringLiteral("export JOURNAL_STREAM=$(/usr/bin/stat -L -c %d:%i /proc/self/fd/2); exec \"$@\"")
                  << QStringLiteral("sh");
    // The word "sh" before this becomes the inner shell's $0, so its "$@" begins with the helper's
    // path. The JOURNAL_STREAM set there is the device and inode number of descriptor 2, joined by
    // a colon. The caller's options follow the sandbox's own.
    arguments << QStringLiteral(HELPER_EXECUTABLE) << helperOptions() << options;
    QStringList wrapper;
    // The mount command below binds both files without asking, so when a test has set one
    // database, the other is filled with a plain copy of the system's.
    if (!m_groupDatabase.isEmpty() || !m_userDatabase.isEmpty()) {
        if (m_groupDatabase.isEmpty())
            useGroupDatabase(QByteArray());
        if (m_userDatabase.isEmpty())
            useUserDatabase(QByteArray());
        // The group file arrives as the shell's $0 and the user file as $1. The shift drops $1,
        // which leaves "$@" as the rest of the command. Private propagation keeps the two mounts
        // inside the new namespace, so the test itself goes on seeing the system's files. Making
        // such a namespace needs root's rights.
        wrapper << QStringLiteral("unshare") << QStringLiteral("--mount") << QStringLiteral("--propagation=private")
                << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c")
                << QStringLiteral("mount --bind \"$0\" /etc/group && mount --bind \"$1\" /etc/passwd && shift && exec \"$@\"")
                << m_groupDatabase << m_userDatabase;
    }
    // Both markers take the same number: 64 gives --nofile=64:64, so the soft and the hard limit
    // are equal and the helper cannot raise its own without privileges. The limit passes on
    // through each exec.
    if (helperDescriptorLimit > 0)
        wrapper << QStringLiteral("prlimit") << QStringLiteral("--nofile=%1:%1").arg(helperDescriptorLimit)
                << QStringLiteral("--");
    startActivated(arguments, wrapper);
}

// Has to come before startHelper, which looks at the path to decide whether a mount namespace is
// needed. Later changes go through setGroupDatabase.
void HelperSandbox::useGroupDatabase(const QByteArray &lines)
{
    m_groupDatabase = env->path(QStringLiteral("group"));
    setGroupDatabase(lines);
}

// Call it before startHelper. The lines are appended as they are, so each needs its own line end.
void HelperSandbox::useUserDatabase(const QByteArray &lines)
{
    m_userDatabase = env->path(QStringLiteral("passwd"));
    QFile file(m_userDatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(readFile(QStringLiteral("/etc/passwd")) + lines);
}

// Needs the path that useGroupDatabase sets. Each call starts again from the system's /etc/group,
// so the lines replace those of an earlier call instead of adding to them. The file is closed on
// return, and the new content is then there for the helper to read.
void HelperSandbox::setGroupDatabase(const QByteArray &lines) const
{
    // Written in place: the helper sees the file through a bind mount of this inode.
    QFile file(m_groupDatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(readFile(QStringLiteral("/etc/group")) + lines);
}

// With --accept the activator stays and starts the script once for each connection. helperPid() is
// then the activator's process, and helperChildren() lists the scripts. Group and user databases
// and the descriptor limit have no effect here, as no wrapper is passed.
void HelperSandbox::startScriptHelper(const QByteArray &script)
{
    const QString program = writeScript(QStringLiteral("bin/fake-helper"), script);
    startActivated({QStringLiteral("--listen=") + socketPath, QStringLiteral("--accept"), QStringLiteral("--inetd"), program});
}

// Shared end of both start methods. The wrapper, when there is one, supplies the program to run
// and the activator becomes its argument.
void HelperSandbox::startActivated(const QStringList &arguments, const QStringList &wrapper)
{
    // Every wrapper ends in exec: the process is the helper itself.
    const QStringList command = wrapper + QStringList{QStringLiteral("systemd-socket-activate")} + arguments;
    m_helper = std::make_unique<QProcess>();
    // The activator reports on standard error, so the channels are merged to find its line and to
    // keep all output in one order.
    m_helper->setProcessChannelMode(QProcess::MergedChannels);
    m_helper->start(command.first(), command.mid(1));
    ASSERT_TRUE(m_helper->waitForStarted()) << m_helper->errorString().toStdString();
    // Once this line appears the socket exists, and a client's connection waits in the kernel's
    // queue even if the program behind it has yet to start. What is read here stays in
    // m_helperOutput, so helperLog() shows it too.
    while (!m_helperOutput.contains("Listening on")) {
        // The 30 s apply to each wait for more output, not to the whole start.
        ASSERT_TRUE(m_helper->waitForReadyRead(30000)) << m_helperOutput.toStdString();
        m_helperOutput += m_helper->readAll();
    }
}

// Counts over the whole log since the start, not since the last call: to wait for a second
// occurrence, pass 2.
bool HelperSandbox::awaitHelperLog(const QString &text, int count)
{
    QDeadlineTimer deadline(60000);
    while (helperLog().count(text) < count) {
        // The 60 s cover the whole wait, as each round gets just the time that remains. A helper
        // that has ended makes waitForReadyRead fail, so the answer comes early.
        if (!m_helper || deadline.hasExpired() || !m_helper->waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

QList<qint64> HelperSandbox::helperChildren() const
{
    QList<qint64> children;
    if (!m_helper)
        return children;
    // The tab and the line end bound the number: a helper with pid 12 gives "PPid:\t12\n", which
    // does not match a child of 123.
    const QByteArray parent = "PPid:\t" + QByteArray::number(m_helper->processId()) + '\n';
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        // A process that ends between the listing and this read gives empty content and is passed
        // over. One that has ended but is not yet reaped still has its status and counts.
        if (readFile(QStringLiteral("/proc/%1/status").arg(pid)).contains(parent))
            children << pid.toLongLong();
    }
    return children;
}

// Gives 0 when no helper was started.
qint64 HelperSandbox::helperPid() const
{
    return m_helper ? m_helper->processId() : 0;
}

// readAll removes what it returns and gives just what QProcess has buffered, so the pieces are
// collected in m_helperOutput. New output gets into that buffer while events or one of the waits
// run; awaitHelperLog does the waiting.
QString HelperSandbox::helperLog()
{
    if (m_helper)
        m_helperOutput += m_helper->readAll();
    return QString::fromLocal8Bit(m_helperOutput);
}

// Without a call there is no file, and the result is an empty list.
QStringList HelperSandbox::serviceManagerCalls() const
{
    const QString text = QString::fromUtf8(readFile(env->path(QStringLiteral("calls"))));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList HelperSandbox::journalCalls() const
{
    return QString::fromUtf8(readFile(env->path(QStringLiteral("journal-calls")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList HelperSandbox::serviceManagerOverlaps() const
{
    return QString::fromUtf8(readFile(env->path(QStringLiteral("overlaps")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Removes the list of calls alone; the recorded overlaps and journal calls stay.
void HelperSandbox::clearServiceManagerCalls() const
{
    QFile::remove(env->path(QStringLiteral("calls")));
}

// The script looks at whether the file exists, not at its content. Without it, is-active exits
// with 3.
void HelperSandbox::setServiceActive(bool active) const
{
    if (active)
        env->writeFile(QStringLiteral("active"), "");
    else
        QFile::remove(env->path(QStringLiteral("active")));
}

QString HelperSandbox::copyForOtherUsers(const QString &program) const
{
    const QString copy = env->path(QStringLiteral("bin/") + QFileInfo(program).fileName());
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // QFile::copy does not overwrite, so an older copy has to go first.
    QFile::remove(copy);
    // If the copy fails the caller gets the original path; reachableBy can then tell whether the
    // other user gets there.
    if (!QFile::copy(program, copy))
        return program;
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    return copy;
}

::testing::AssertionResult reachableBy(uid_t uid, gid_t gid, const QString &program)
{
    // Encoded before the fork, so the child has little left to do but system calls.
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once the user id is given up, the right to change groups is gone as
        // well. All three calls need root, and a failure ends the child with 2, which the parent
        // treats like an unreachable program. _exit keeps the child from running the test
        // process's exit handlers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        ::_exit(::access(path.constData(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork gives -1 and ends in the failure below, as does a child killed by a signal.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "user " << uid << " cannot reach " << path.constData();
}

// Adds the interpreter line and sets mode 0755, so other users can run the script as well,
// provided they can enter its folder.
QString HelperSandbox::writeScript(const QString &relative, const QByteArray &body) const
{
    const QString path = env->writeFile(relative, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    return path;
}

// A file that is missing or cannot be opened reads as empty. TearDown, helperChildren and the call
// lists rely on that.
QByteArray HelperSandbox::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Follows links and keeps the set-id and sticky bits: a regular file's 0100640 becomes 0640. A
// missing file gives 0, the same as a file without any permission.
unsigned int HelperSandbox::fileMode(const QString &path) const
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

::testing::AssertionResult logsInOrder(const testsupport::LogCapture &log, const QStringList &texts)
{
    // Each message moves on by one text at most, so a single line containing two of the texts
    // counts for the first alone. For texts A, B and messages B, A, B, next goes 0, 1, 2 and the
    // check succeeds.
    int next = 0;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (next < texts.size() && message.text.contains(texts.at(next)))
            ++next;
    }
    if (next == texts.size())
        return ::testing::AssertionSuccess();
    // All texts before next were found, so this names the first one that was not.
    return ::testing::AssertionFailure() << "missing in order: \"" << texts.at(next).toStdString() << "\"\nlog:\n"
                                         << log.dump().toStdString();
}
