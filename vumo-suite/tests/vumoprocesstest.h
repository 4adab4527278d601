#pragma once

// The application as the user starts it, for tests of its process: the Vumo
// executable on the test's Xvfb with trayer as the tray host, inside a
// private session bus with its own keyring and the notification test server,
// the helper on a socket of its own, the local service as a process, an
// update feed on loopback and temporary HOME and XDG folders.
#include "helpersandbox.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/localservice.h>
#include <notificationserver/notificationserverprocess.h>
#include <testsupport/serviceprocess.h>
#include <xsession/xsession.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <iostream>
#include <memory>
#include <vector>

constexpr int startMs = 120000;
constexpr int waitMs = 30000;

// The update feed: counts the connections it receives.
class FeedPeer : public QTcpServer
{
public:
    FeedPeer() { listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/vumo/updates.rss").arg(serverPort()); }
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->close();
    }
};

class VumoProcessTest : public HelperSandbox
{
protected:
    void SetUp() override
    {
        HelperSandbox::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        stateHome = env->path(QStringLiteral("home/.local/state"));
        runtimeDir = env->path(QStringLiteral("runtime"));
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env->setEnv("XDG_STATE_HOME", stateHome.toLocal8Bit());
        env->setEnv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
        env->setEnv("VUMO_ALLOW_UNINSTALLED", "1");
        env->setEnv("QT_QUICK_BACKEND", "software");
        env->setEnv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0");
        // The privileged installation only leaves a record.
        privilegedRecord = env->path(QStringLiteral("privileged-calls"));
        env->setEnv("VUMO_PRIVILEGED_COMMAND",
                    writeScript(QStringLiteral("bin/privileged"),
                                "printf '%s\\n' \"$*\" >> '" + privilegedRecord.toUtf8() + "'\n")
                        .toLocal8Bit());

        // The application's resources, with the update feed on loopback.
        QDirIterator resources(QStringLiteral(BUILD_APPLICATION_ROOT "/share/vumo"), QDir::Files);
        while (resources.hasNext()) {
            resources.next();
            QFile::copy(resources.filePath(), applicationRootPath + QStringLiteral("/share/vumo/") + resources.fileName());
        }
        QFile::remove(applicationRootPath + QStringLiteral("/share/vumo/VumoUI-install.ini"));
        env->writeFile(QStringLiteral("application/share/vumo/VumoUI-install.ini"),
                       "[updates]\nfeedUrl=" + feed.url().toUtf8() + "\ncheckInterval=0\n");
        beforeHelperStarts();
        startHelper(helperArguments);
    }

    // What a case sets up for the helper, before it starts.
    virtual void beforeHelperStarts() {}

    void TearDown() override
    {
        for (auto &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(waitMs);
            }
        }
        if (HasFailure())
            std::cerr << "Vumo.log:\n" << log().toStdString() << std::endl;
        HelperSandbox::TearDown();
    }

    // The local service with both plug-ins, and the library pointed at it.
    void startService()
    {
        service = std::make_unique<testsupport::ServiceProcess>(testsupport::ServiceProcess::DevicePlugin
                                                                | testsupport::ServiceProcess::ContextPlugin);
        QString why;
        ASSERT_TRUE(service->start(&why)) << qPrintable(why);
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
        // The test service listens on plain HTTP; credentials may go there.
        settings.setValue(webservice::localServiceUnsafeHttpKey(), true);
        settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        settings.setValue(webservice::localServicePortKey(), QString::number(service->port()));
    }

    // The desktop's notification server, as a desktop session has one.
    void startNotificationServer()
    {
        notifications = std::make_unique<notificationserver::NotificationServerProcess>(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringList{QStringLiteral("body"), QStringLiteral("actions")});
        ASSERT_TRUE(notifications->start()) << qPrintable(notifications->error());
    }

    // The settings that the application opens with its default constructor.
    static QString userSettingsFile()
    {
        return QSettings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI")).fileName();
    }

    QProcess *startVumo(const QStringList &arguments, const QString &program = QStringLiteral(VUMO_EXECUTABLE))
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted()) << qPrintable(process->errorString());
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    static bool finishes(QProcess *process, int timeoutMs = waitMs)
    {
        return QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; }, timeoutMs);
    }

    QString log() const
    {
        QFile file(stateHome + QStringLiteral("/Vumo/Vumo.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QString &text, int times = 1, int timeoutMs = startMs) const
    {
        return QTest::qWaitFor([&] { return log().count(text) >= times; }, timeoutMs);
    }

    // The lines of a text, each in the log after the one before.
    ::testing::AssertionResult logHasInOrder(const QStringList &texts) const
    {
        const QString text = log();
        int position = 0;
        for (const QString &expected : texts) {
            const int found = text.indexOf(expected, position);
            if (found < 0)
                return ::testing::AssertionFailure() << "not found in order: " << expected.toStdString();
            position = found + expected.size();
        }
        return ::testing::AssertionSuccess();
    }

    static void saveScreenshot(const QString &name, const QRect &area = QRect())
    {
        QDir().mkpath(QStringLiteral(VUMO_SCREENSHOT_DIR));
        const QRect rect = area.isValid() ? area : QGuiApplication::primaryScreen()->geometry();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
        EXPECT_TRUE(shot.save(QStringLiteral(VUMO_SCREENSHOT_DIR "/") + name)) << qPrintable(name);
    }

    // The first visible window whose name matches, 0 while there is none.
    static QString visibleWindow(const QString &name)
    {
        bool ok = false;
        const QString output = xsession::xdotool({"search", "--onlyvisible", "--name", name}, &ok);
        return ok ? output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0) : QString();
    }

    // The visible windows of the process, the tray icon first while no other is shown.
    static QStringList visibleWindows(const QProcess *process)
    {
        bool ok = false;
        const QString ids =
            xsession::xdotool({"search", "--onlyvisible", "--pid", QString::number(process->processId())}, &ok);
        return ok ? ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }

    // The tray icon: the first visible window of the process (before any other is shown).
    static QString trayIcon(const QProcess *process) { return visibleWindows(process).value(0); }

    // Right-clicks the icon until the native menu is shown. A click the
    // application takes before it saw the pointer arrive is clicked again,
    // with the pointer brought back onto the icon first. The pointer then
    // leaves the menu, so that no entry is active before the keys.
    // The right button, or the left one, which opens the same menu while the
    // popup is off.
    static bool openTrayMenu(const QProcess *process, const QString &icon, int button = 3)
    {
        const int before = visibleWindows(process).size();
        for (int attempt = 0; attempt < 5; ++attempt) {
            xsession::xdotool({"mousemove", "--sync", "--window", icon, "8", "8", "click", QString::number(button)});
            if (QTest::qWaitFor([&] { return visibleWindows(process).size() > before; }, 5000)) {
                xsession::xdotool({"mousemove", "5", "500"});
                return true;
            }
        }
        std::cerr << "no menu; windows of the process: " << visibleWindows(process).join(' ').toStdString()
                  << ", icon " << icon.toStdString() << ", pointer "
                  << xsession::xdotool({"getmouselocation"}).toStdString() << std::endl;
        return false;
    }

    FeedPeer feed;
    // Further environment of the helper (NAME=value), set before SetUp.
    QStringList helperArguments;
    QString stateHome;
    QString runtimeDir;
    QString privilegedRecord;
    std::unique_ptr<testsupport::ServiceProcess> service;
    std::unique_ptr<notificationserver::NotificationServerProcess> notifications;
    std::vector<std::unique_ptr<QProcess>> processes;
};
