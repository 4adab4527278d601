#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

class QProcess;

Q_DECLARE_LOGGING_CATEGORY(externalBrowserManagerLogging)

// Starts and ends instances of the standalone browser, each a child process
// that shows one page, kept by an identifier.
class ExternalBrowserManager
{
public:
    // Working directory: the application's executable directory; executable:
    // "./vumo-browser-standalone" in it.
    ExternalBrowserManager();
    // Asks every running instance to terminate.
    ~ExternalBrowserManager();
    ExternalBrowserManager(const ExternalBrowserManager &) = delete;
    ExternalBrowserManager &operator=(const ExternalBrowserManager &) = delete;

    void setWorkingDirectory(const QString &directory);
    // A relative program is taken from the working directory.
    void setExectuable(const QString &program);

    // Starts an instance filtered to the GLN, kept under its process id;
    // the address reaches it on its standard input ("--url-stdin").
    void openBrowserForGln(const QUrl &url, const QString &gln);
    // Starts an instance under the identifier unless one runs under it.
    // The address ("--url-stdin") and then the header lines reach the
    // browser on its standard input, one a line (the header lines announced
    // by "--headers-stdin"), never on its command line; the header lines
    // never reach the log either, and a line with a line break is left out.
    void openBrowser(const QUrl &url, const QString &id, const QStringList &headers);
    // Asks the instance of the identifier to terminate; unknown: nothing.
    void closeBrowser(const QString &id);

    // A new, unstarted child with the working directory, the executable and
    // the arguments.
    QProcess *createBrowserInstance(const QStringList &arguments);
    QProcess *createBrowserInstance();

private:
    QProcess *createInstance(const QStringList &arguments, int headerLines);
    void start(QProcess *process);
    void watch(const QString &id, QProcess *process);
    void onFinished(const QString &id, int exitCode);
    // Takes the child out of the table's care: no end handler runs for it
    // any more, and its object goes once the child has ended.
    static void release(QProcess *process);

    QString m_workingDirectory;
    QString m_executable;
    QMap<QString, QProcess *> m_processes;
};
