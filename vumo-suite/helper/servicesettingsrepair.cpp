#include "servicesettingsrepair.h"

#include <helperreplies.h>
#include <helpershared.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vumosuite;

std::function<void()> serviceSettingsBeforeWrite;

// The service's user owns its system root, so it may put links or other
// files anywhere below it. Root therefore never names a path there: the
// walk opens one level at a time from the system root, never through a link,
// and every read, write, owner and mode goes through a descriptor it opened.
// What it finds a link (or not a folder) where a folder or the settings file
// belongs, it refuses and leaves as it is.

namespace {

// A file descriptor of its own, closed when it goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Larger than any settings file; a bigger one is not read.
constexpr qint64 maximumSettingsSize = 1024 * 1024;

QByteArray shippedCopy()
{
    QFile file(QStringLiteral(":/vumo-helper/Vumo-Service.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The service runs as the user that owns its system root (the package gives
// it the tree): what the helper makes there is that user's, or the service
// could not read its settings nor write beside them.
struct Owner
{
    uid_t uid = 0;
    gid_t gid = 0;
};

enum class Found {
    Opened,
    Missing,
    Refused, // a link, or not what was expected
    Failed,
};

struct Configuration
{
    Found found = Found::Failed;
    Descriptor directory; // the configuration directory, when opened
    Owner owner;
    QString at; // the path where the walk stopped
};

bool giveToService(int fd, const Owner &owner)
{
    if (geteuid() != 0)
        return true;
    return ::fchown(fd, owner.uid, owner.gid) == 0;
}

// One level below `parent`, never through a link.
Found openLevel(int parent, const QByteArray &name, Descriptor *out)
{
    out->reset(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out->isOpen())
        return Found::Opened;
    switch (errno) {
    case ENOENT:
        return Found::Missing;
    case ELOOP:
    case ENOTDIR:
        return Found::Refused;
    default:
        return Found::Failed;
    }
}

// Opens the configuration directory from the system root, level by level;
// with `create`, the missing levels are made (0755, the service's). Levels
// that exist stay as they are.
Configuration openConfiguration(const QString &root, bool create)
{
    Configuration result;
    result.at = root;
    // The system root itself is the administrator's setting, in a folder of
    // root's; the package makes it, a repair makes it when it is missing.
    if (create && !QFileInfo::exists(root))
        QDir().mkpath(root);
    Descriptor current(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status = {};
    if (!current.isOpen() || ::fstat(current.get(), &status) != 0) {
        result.found = errno == ENOENT && !create ? Found::Missing : Found::Failed;
        return result;
    }
    result.owner = {status.st_uid, status.st_gid};

    const QStringList levels = serviceSettingsRelativePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < levels.size(); ++i) {
        const QByteArray name = QFile::encodeName(levels.at(i));
        result.at += QLatin1Char('/') + levels.at(i);
        Descriptor next;
        Found found = openLevel(current.get(), name, &next);
        if (found == Found::Missing && create) {
            const bool made = ::mkdirat(current.get(), name.constData(), 0755) == 0;
            if (!made && errno != EEXIST) {
                result.found = Found::Failed;
                return result;
            }
            // Whatever stands there now is opened as a folder or refused; only
            // a folder still the helper's own (the one just made) is given away.
            found = openLevel(current.get(), name, &next);
            struct stat madeStatus = {};
            if (found == Found::Opened && made && ::fstat(next.get(), &madeStatus) == 0
                && madeStatus.st_uid == geteuid()
                && (::fchmod(next.get(), 0755) != 0 || !giveToService(next.get(), result.owner))) {
                result.found = Found::Failed;
                return result;
            }
        }
        if (found != Found::Opened) {
            result.found = found;
            return result;
        }
        current = std::move(next);
    }
    result.found = Found::Opened;
    result.directory = std::move(current);
    return result;
}

enum class FileState { Regular, Missing, Link, NotRegular, Unreadable };

struct SettingsFile
{
    FileState state = FileState::Unreadable;
    QByteArray content;
};

QByteArray settingsFileName()
{
    return QFile::encodeName(serviceSettingsRelativePath().section(QLatin1Char('/'), -1));
}

// The settings file in the configuration directory, read through a
// descriptor opened without following a link; a FIFO or device is never
// waited on, and a file with a second name (a hard link) counts as a link.
SettingsFile readSettingsFile(int directory)
{
    SettingsFile file;
    const QByteArray name = settingsFileName();
    struct stat status = {};
    if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        file.state = errno == ENOENT ? FileState::Missing : FileState::Unreadable;
        return file;
    }
    if (S_ISLNK(status.st_mode)) {
        file.state = FileState::Link;
        return file;
    }
    const Descriptor fd(::openat(directory, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen()) {
        file.state = errno == ELOOP ? FileState::Link : errno == ENOENT ? FileState::Missing : FileState::Unreadable;
        return file;
    }
    if (::fstat(fd.get(), &status) != 0) {
        file.state = FileState::Unreadable;
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.state = FileState::NotRegular;
        return file;
    }
    if (status.st_nlink != 1) {
        file.state = FileState::Link;
        return file;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || file.content.size() + count > maximumSettingsSize) {
            file.state = FileState::Unreadable;
            return file;
        }
        if (count == 0)
            break;
        file.content.append(buffer, int(count));
    }
    file.state = FileState::Regular;
    return file;
}

// The required values that the text lacks, read as the service reads its
// file: Qt's INI format, from a private copy (QSettings reads only by name).
QStringList missingIn(const QByteArray &content, bool *readable)
{
    QTemporaryFile copy;
    *readable = copy.open() && copy.write(content) == content.size() && copy.flush();
    if (!*readable)
        return {};
    return missingServiceSettings(QSettings(copy.fileName(), QSettings::IniFormat));
}

bool writeAll(int fd, const QByteArray &content)
{
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t count = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// Written whole under a new name beside the old file, given its owner and
// mode 0600 and only then renamed over it: the rename replaces whatever
// stands at the name, a link included, and follows nothing.
bool writeAtomically(int directory, const Owner &owner, const QByteArray &content)
{
    if (serviceSettingsBeforeWrite)
        serviceSettingsBeforeWrite();
    const QByteArray temporary = '.' + settingsFileName() + '.'
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const Descriptor fd(::openat(directory, temporary.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return false;
    const bool written = giveToService(fd.get(), owner) && ::fchmod(fd.get(), 0600) == 0
        && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0
        && ::renameat(directory, temporary.constData(), directory, settingsFileName().constData()) == 0;
    if (!written)
        ::unlinkat(directory, temporary.constData(), 0);
    return written;
}

QString keyOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('['))
        return QString();
    const int equals = trimmed.indexOf('=');
    return equals < 0 ? QString() : QString::fromUtf8(trimmed.left(equals).trimmed());
}

bool isSection(const QByteArray &line, const QString &group)
{
    return line.trimmed() == '[' + group.toUtf8() + ']';
}

bool isAnySection(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

// The copy's own line for the key, so the value is written the way the copy spells it.
QByteArray lineOfCopy(const QList<QByteArray> &copy, const QString &group, const QString &key)
{
    bool inGroup = false;
    for (const QByteArray &line : copy) {
        if (isAnySection(line))
            inGroup = isSection(line, group);
        else if (inGroup && keyOf(line) == key)
            return line.trimmed();
    }
    return key.toUtf8() + '=';
}

} // namespace

QByteArray mergeRequiredSettings(const QByteArray &file, const QByteArray &copy, const QStringList &missing)
{
    QList<QByteArray> lines = file.split('\n');
    const bool endsWithNewline = file.isEmpty() || file.endsWith('\n');
    if (endsWithNewline)
        lines.removeLast();
    const QList<QByteArray> copyLines = copy.split('\n');

    for (const QString &name : missing) {
        const QString group = name.section(QLatin1Char('/'), 0, 0);
        const QString key = name.section(QLatin1Char('/'), 1);
        const QByteArray replacement = lineOfCopy(copyLines, group, key);

        bool replaced = false;
        int insertAt = -1; // after the section's last key, or its header
        bool inGroup = false;
        for (int i = 0; i < lines.size(); ++i) {
            if (isAnySection(lines.at(i))) {
                inGroup = isSection(lines.at(i), group);
                if (inGroup)
                    insertAt = i + 1;
            } else if (inGroup && !keyOf(lines.at(i)).isEmpty()) {
                insertAt = i + 1;
                if (keyOf(lines.at(i)) == key) {
                    lines[i] = replacement; // present but empty
                    replaced = true;
                }
            }
        }
        if (replaced)
            continue;
        if (insertAt >= 0) {
            lines.insert(insertAt, replacement);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QByteArray();
            lines << '[' + group.toUtf8() + ']' << replacement;
        }
    }
    return lines.join('\n') + '\n';
}

namespace {

// A link where a folder or the file belongs: said in the reply and the log.
HelperReply refused(const QString &reply, const QString &path, QList<WorkNote> *notes)
{
    notes->append({QtWarningMsg,
                   QStringLiteral("Refused: %1 is a link or not what belongs there; nothing changed.").arg(path)});
    return {reply, path, false};
}

} // namespace

HelperReply repairServiceSettings(const QString &systemRoot, QList<WorkNote> *notes)
{
    const QString path = serviceSettingsFilePath(systemRoot);
    HelperReply reply;
    reply.output = path;

    const Configuration configuration = openConfiguration(systemRoot, true);
    if (configuration.found == Found::Refused)
        return refused(replies::configurationDirectoryIsLink(), configuration.at, notes);
    if (configuration.found != Found::Opened) {
        notes->append({QtCriticalMsg, QStringLiteral("Cannot create the directory ") + configuration.at});
        reply.reply = replies::configurationDirectoryNotCreated();
        return reply;
    }
    const int directory = configuration.directory.get();

    const QByteArray copy = shippedCopy();
    const SettingsFile file = readSettingsFile(directory);
    switch (file.state) {
    case FileState::Missing:
        reply.success = writeAtomically(directory, configuration.owner, copy);
        reply.reply = reply.success ? replies::settingsFileCreated() : replies::settingsFileNotWritten();
        notes->append({QtInfoMsg, reply.reply + QLatin1Char(' ') + path});
        return reply;
    case FileState::Link:
        return refused(replies::settingsFileIsLink(), path, notes);
    case FileState::NotRegular:
        reply.reply = replies::settingsFileNotRegular();
        return reply;
    case FileState::Unreadable:
        reply.reply = replies::settingsFileNotRead();
        return reply;
    case FileState::Regular:
        break;
    }

    bool readable = false;
    const QStringList missing = missingIn(file.content, &readable);
    if (!readable) {
        reply.reply = replies::settingsFileNotRead();
        return reply;
    }
    if (missing.isEmpty()) {
        reply.success = true;
        reply.reply = replies::settingsFileValid();
        return reply;
    }

    const QByteArray merged = mergeRequiredSettings(file.content, copy, missing);
    notes->append({QtInfoMsg, QStringLiteral("Adding missing settings %1 to %2").arg(missing.join(QStringLiteral(", ")), path)});
    const QStringList stillMissing = missingIn(merged, &readable);
    if (!readable || !writeAtomically(directory, configuration.owner, merged)) {
        reply.reply = replies::settingsFileNotWritten();
        return reply;
    }
    reply.success = stillMissing.isEmpty();
    reply.reply = reply.success ? replies::settingsAdded().arg(missing.join(QStringLiteral(", ")))
                                : replies::settingsStillMissing().arg(stillMissing.join(QStringLiteral(", ")));
    return reply;
}

HelperReply checkServiceSettings(const QString &systemRoot, QList<WorkNote> *notes)
{
    const QString path = serviceSettingsFilePath(systemRoot);
    HelperReply reply;
    reply.output = path;
    const Configuration configuration = openConfiguration(systemRoot, false);
    if (configuration.found == Found::Refused)
        return refused(replies::configurationDirectoryIsLink(), configuration.at, notes);
    const SettingsFile file = configuration.found == Found::Opened ? readSettingsFile(configuration.directory.get())
                                                                   : SettingsFile{FileState::Missing, {}};
    if (file.state == FileState::Link)
        return refused(replies::settingsFileIsLink(), path, notes);
    bool readable = false;
    const QStringList missing = file.state == FileState::Regular ? missingIn(file.content, &readable) : QStringList();
    if (!readable) {
        reply.reply = replies::settingsFileMissing();
        return reply;
    }
    reply.success = missing.isEmpty();
    reply.reply = reply.success ? replies::settingsFileValid()
                                : replies::settingsMissing().arg(missing.join(QStringLiteral(", ")));
    return reply;
}
