#include "externalbrowsermanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

Q_LOGGING_CATEGORY(externalBrowserManagerLogging, "ch.orlaxe.vumo.externalbrowsermanager")

namespace {

const int startTimeoutMs = 30000;
// Header lines can carry a web application's credentials: they go to the
// browser on its standard input, one a line, where no other user can read
// them (a command line is readable by everyone through /proc).
const QString headersOption = QStringLiteral("--headers-stdin");
// A page address may name a patient (a vaccination record's "personId"): it
// goes the same way, as the first line.
const QString addressOption = QStringLiteral("--url-stdin");

} // namespace

ExternalBrowserManager::ExternalBrowserManager()
    : m_workingDirectory(QCoreApplication::applicationDirPath())
    , m_executable(QStringLiteral("./vumo-browser-standalone"))
{
}

ExternalBrowserManager::~ExternalBrowserManager()
{
    for (auto it = m_processes.cbegin(); it != m_processes.cend(); ++it) {
        qCInfo(externalBrowserManagerLogging) << "Attempting termination of process with id" << it.key();
        release(it.value());
    }
}

void ExternalBrowserManager::setWorkingDirectory(const QString &directory)
{
    m_workingDirectory = directory;
}

void ExternalBrowserManager::setExectuable(const QString &program)
{
    m_executable = program;
}

void ExternalBrowserManager::openBrowserForGln(const QUrl &url, const QString &gln)
{
    QProcess *process = createBrowserInstance(
        {QStringLiteral("--filterType=GLN"), QStringLiteral("--filter=%1").arg(gln), addressOption});
    start(process);
    if (process->state() == QProcess::Running)
        process->write(url.toString().toUtf8() + '\n');
    process->closeWriteChannel();
    const QString id = QString::number(process->processId());
    // Only children that failed to start share an id (0).
    if (QProcess *replaced = m_processes.take(id))
        release(replaced);
    watch(id, process);
    qCDebug(externalBrowserManagerLogging) << "Started standalone browser:" << process->readAllStandardOutput() << ", "
                                           << process->readAllStandardError();
}

void ExternalBrowserManager::openBrowser(const QUrl &url, const QString &id, const QStringList &headers)
{
    if (m_processes.contains(id))
        return;
    // The address first: it may name a patient as well.
    QByteArray lines = url.toString().toUtf8() + '\n';
    int count = 0;
    for (const QString &header : headers) {
        // A line break would split one line into two on the way.
        if (header.contains(QLatin1Char('\n')) || header.contains(QLatin1Char('\r'))) {
            qCWarning(externalBrowserManagerLogging) << "A header line with a line break is not passed on";
            continue;
        }
        lines += header.toUtf8() + '\n';
        ++count;
    }
    QStringList arguments{addressOption};
    if (count > 0)
        arguments << headersOption;
    QProcess *process = createInstance(arguments, count);
    start(process);
    if (process->state() == QProcess::Running)
        process->write(lines);
    process->closeWriteChannel();
    watch(id, process);
}

void ExternalBrowserManager::closeBrowser(const QString &id)
{
    if (QProcess *process = m_processes.take(id))
        release(process);
}

QProcess *ExternalBrowserManager::createBrowserInstance(const QStringList &arguments)
{
    return createInstance(arguments, 0);
}

QProcess *ExternalBrowserManager::createBrowserInstance()
{
    return createInstance(QStringList(), 0);
}

QProcess *ExternalBrowserManager::createInstance(const QStringList &arguments, int headerLines)
{
    qCDebug(externalBrowserManagerLogging) << "Create browser with args:" << arguments << "with" << headerLines
                                           << "header lines";
    auto *process = new QProcess;
    process->setWorkingDirectory(m_workingDirectory);
    process->setProgram(QDir(m_workingDirectory).absoluteFilePath(m_executable));
    process->setArguments(arguments);
    return process;
}

void ExternalBrowserManager::start(QProcess *process)
{
    // A child that fails to start stays in the table until it is closed or
    // the launcher ends: no end notification comes for it.
    process->start(QIODevice::ReadWrite);
    process->waitForStarted(startTimeoutMs);
}

void ExternalBrowserManager::watch(const QString &id, QProcess *process)
{
    m_processes.insert(id, process);
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [this, id](int exitCode) { onFinished(id, exitCode); });
}

void ExternalBrowserManager::onFinished(const QString &id, int exitCode)
{
    qCDebug(externalBrowserManagerLogging) << "Standalone browser process ended with code" << exitCode
                                           << ". Delete later.";
    if (QProcess *process = m_processes.take(id))
        process->deleteLater();
}

void ExternalBrowserManager::release(QProcess *process)
{
    QObject::disconnect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), nullptr, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Deleting the object of a running child would kill it at once; it goes
    // when the child has ended on the terminate signal.
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     &QObject::deleteLater);
    process->terminate();
}
