#include "rotatefileappender.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Logs may hold what clients sent: readable by the writer only.
constexpr mode_t fileMode = S_IRUSR | S_IWUSR;

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Whoever may write the log's folder may have put a link, a FIFO or a second
// name of another file where a log file goes: only a plain file of its own
// is written to or has its mode changed. O_NONBLOCK keeps a FIFO from
// stalling the open.
int openOwnFile(int dirFd, const QByteArray &name, int flags)
{
    Descriptor fd(::openat(dirFd, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, fileMode));
    if (fd.get() < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return -1;
    ::fcntl(fd.get(), F_SETFL, flags & O_APPEND);
    return fd.release();
}
} // namespace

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

QByteArray RotateFileAppender::entryName(int index) const
{
    const QByteArray name = QFile::encodeName(QFileInfo(m_fileName).fileName());
    return index == 0 ? name : name + '.' + QByteArray::number(index);
}

// The folder stays whatever it is (a link to another disk included); the
// files in it are reached through its descriptor, so none of them is
// looked up by a path that could change under the appender.
int RotateFileAppender::openFolder() const
{
    return ::open(QFile::encodeName(QFileInfo(m_fileName).absolutePath()).constData(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool RotateFileAppender::openFile()
{
    if (m_file.isOpen())
        return true;
    const Descriptor folder(openFolder());
    if (folder.get() < 0)
        return false;
    if (!m_modesChecked) {
        // Copies left by an earlier, more open version are closed up too.
        m_modesChecked = true;
        for (int i = 1; i < m_count; ++i) {
            const Descriptor copy(openOwnFile(folder.get(), entryName(i), O_RDONLY));
            if (copy.get() >= 0)
                ::fchmod(copy.get(), fileMode);
        }
    }
    // Created with its final mode, so no reader can open it in between.
    const int fd = openOwnFile(folder.get(), entryName(0), O_WRONLY | O_APPEND | O_CREAT);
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

// Renames and removals act on the names in the folder, never on what a
// link among them points to.
void RotateFileAppender::rotate()
{
    m_file.close();
    const Descriptor folder(openFolder());
    if (folder.get() < 0)
        return;
    const int dir = folder.get();
    if (m_count <= 1) {
        ::unlinkat(dir, entryName(0).constData(), 0);
        return;
    }
    ::unlinkat(dir, entryName(m_count - 1).constData(), 0);
    for (int i = m_count - 2; i >= 0; --i)
        ::renameat(dir, entryName(i).constData(), dir, entryName(i + 1).constData());
}

void RotateFileAppender::append(const LogRecord &record)
{
    const QByteArray text = formattedString(record).toUtf8();
    // Nowhere to write (missing directory, no rights, no file of its own):
    // the record is dropped; logging about a failing log file would only
    // loop back here.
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
