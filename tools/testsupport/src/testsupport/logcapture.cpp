#include "logcapture.h"

#include <QMutex>

namespace testsupport {
namespace {

QMutex mutex;
QList<CapturedMessage> captured;
QtMessageHandler previousHandler = nullptr;
bool enabled = false;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler forward = nullptr;
    {
        QMutexLocker lock(&mutex);
        if (enabled)
            captured.append({type, QString::fromLatin1(context.category ? context.category : "default"), text});
        forward = previousHandler;
    }
    if (forward && type != QtFatalMsg)
        forward(type, context, text);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    captured.clear();
    enabled = true;
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&mutex);
    enabled = false;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    captured.clear();
}

QList<CapturedMessage> LogCapture::messages() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &text, const QString &category) const
{
    return count(text, category) > 0;
}

bool LogCapture::contains(QtMsgType type, const QString &text, const QString &category) const
{
    for (const auto &m : messages()) {
        if (m.type == type && m.text.contains(text) && (category.isEmpty() || m.category == category))
            return true;
    }
    return false;
}

int LogCapture::count(const QString &text, const QString &category) const
{
    int n = 0;
    for (const auto &m : messages()) {
        if (m.text.contains(text) && (category.isEmpty() || m.category == category))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}

QString LogCapture::dump() const
{
    QString out;
    for (const auto &m : messages())
        out += QStringLiteral("[%1] %2\n").arg(m.category, m.text);
    return out;
}

} // namespace testsupport
