#include "xvfbdisplay.h"

#include <QDeadlineTimer>

namespace typingtarget {

namespace {

const int displayStartTimeoutMs = 20000;

} // namespace

XvfbDisplay::XvfbDisplay()
{
    // Xvfb picks a free display number itself and writes it to standard
    // output once it takes connections. Without -noreset it resets whenever
    // its last client leaves, and refuses whoever connects meanwhile: a
    // program that starts while a test's short-lived client ends would find
    // no display.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_process.waitForStarted(displayStartTimeoutMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        return;
    }
    QByteArray output;
    const QDeadlineTimer deadline(displayStartTimeoutMs);
    while (!output.contains('\n')) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("Xvfb reported no display number");
            return;
        }
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process.readAllStandardOutput();
    }
    m_name = ':' + output.left(output.indexOf('\n')).trimmed();
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace typingtarget
