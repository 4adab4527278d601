#include "curl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace testsupport {

CurlOutput runCurl(const QStringList &arguments, int timeoutMs)
{
    CurlOutput result;
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("--max-time"), QString::number(timeoutMs / 1000)} + arguments);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart)
        result.exitCode = process.exitCode();
    return result;
}

QByteArray HttpReply::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &entry : headers) {
        if (entry.first.toLower() == wanted)
            return entry.second.isNull() ? QByteArray("") : entry.second;
    }
    return QByteArray();
}

HttpReply curlRequest(const QStringList &arguments, int timeoutMs)
{
    return parseCurlOutput(runCurl(QStringList{QStringLiteral("-sS"), QStringLiteral("-i")} + arguments, timeoutMs));
}

HttpReply parseCurlOutput(const CurlOutput &output)
{
    HttpReply reply;
    reply.output = output;
    QByteArray rest = reply.output.standardOutput;
    while (rest.startsWith("HTTP/")) {
        const int end = rest.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = rest.left(end).split('\n');
        rest = rest.mid(end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        const int status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
        if (status >= 100 && status < 200)
            continue;
        reply.status = status;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                reply.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
        reply.body = rest;
        break;
    }
    return reply;
}

PendingCurl::PendingCurl(const QStringList &arguments)
{
    m_process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("-i")} + arguments);
    m_process.waitForStarted(10000);
}

PendingCurl::~PendingCurl()
{
    cancel();
}

bool PendingCurl::finished(int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_process.state() != QProcess::NotRunning && timer.elapsed() < waitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForFinished(20);
    }
    m_output.standardOutput += m_process.readAllStandardOutput();
    m_output.standardError += m_process.readAllStandardError();
    if (m_process.state() != QProcess::NotRunning)
        return false;
    if (m_process.exitStatus() == QProcess::NormalExit && m_process.error() != QProcess::FailedToStart)
        m_output.exitCode = m_process.exitCode();
    return true;
}

HttpReply PendingCurl::reply()
{
    return parseCurlOutput(m_output);
}

void PendingCurl::cancel()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

} // namespace testsupport
