#include "rotatefileappender.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Logs may hold what clients sent: readable by the writer only.
constexpr mode_t fileMode = S_IRUSR | S_IWUSR;
}

RotateFileAppender::RotateFileAppender(const QString &fileName, int count, qint64 maxSize)
    : m_fileName(fileName)
    , m_count(qMax(1, count))
    , m_maxSize(qMax<qint64>(1, maxSize))
{
}

RotateFileAppender::~RotateFileAppender()
{
    m_file.close();
}

QString RotateFileAppender::backupName(int index) const
{
    return m_fileName + QLatin1Char('.') + QString::number(index);
}

bool RotateFileAppender::openFile()
{
    if (m_file.isOpen())
        return true;
    if (!m_modesChecked) {
        // Copies left by an earlier, more open version are closed up too.
        m_modesChecked = true;
        for (int i = 1; i < m_count; ++i)
            ::chmod(QFile::encodeName(backupName(i)).constData(), fileMode);
    }
    // Created with its final mode, so no reader can open it in between.
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, fileMode);
    if (fd < 0)
        return false;
    ::fchmod(fd, fileMode);
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    m_size = m_file.size();
    return true;
}

void RotateFileAppender::rotate()
{
    m_file.close();
    if (m_count <= 1) {
        QFile::remove(m_fileName);
        return;
    }
    QFile::remove(backupName(m_count - 1));
    for (int i = m_count - 2; i >= 1; --i) {
        if (QFileInfo::exists(backupName(i)))
            QFile::rename(backupName(i), backupName(i + 1));
    }
    QFile::rename(m_fileName, backupName(1));
}

void RotateFileAppender::append(const LogRecord &record)
{
    const QByteArray text = formattedString(record).toUtf8();
    // Nowhere to write (missing directory, no rights): the record is dropped;
    // logging about a failing log file would only loop back here.
    if (!openFile())
        return;
    if (m_size > 0 && m_size + text.size() > m_maxSize) {
        rotate();
        if (!openFile())
            return;
    }
    m_file.write(text);
    m_size += text.size();
}

void RotateFileAppender::flushPending()
{
    if (!m_file.isOpen())
        return;
    m_file.flush();
    // What the file really holds, should anyone else have written to it.
    m_size = m_file.size();
}
