#include "typingtargetprocess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QSignalSpy>

namespace typingtarget {

namespace {

const int startTimeoutMs = 20000;
const QByteArray textPrefix("text: ");

} // namespace

TypingTargetProcess::TypingTargetProcess(const QByteArray &displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TypingTargetProcess::readLines);
}

TypingTargetProcess::~TypingTargetProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

bool TypingTargetProcess::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_displayName));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(VUMO_TYPINGTARGET_EXECUTABLE), QStringList());
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!m_ready) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("the typing target did not get the keyboard focus");
            return false;
        }
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readLines();
    }
    return true;
}

bool TypingTargetProcess::waitForTexts(int count, int timeoutMs)
{
    QSignalSpy changed(this, &TypingTargetProcess::textChanged);
    const QDeadlineTimer deadline(timeoutMs);
    while (m_texts.size() < count) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        changed.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

void TypingTargetProcess::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line == "ready") {
            m_ready = true;
        } else if (line.startsWith(textPrefix)) {
            const QString text = QString::fromUtf8(line.mid(textPrefix.size()));
            m_texts.append(text);
            emit textChanged(text);
        }
    }
}

} // namespace typingtarget
