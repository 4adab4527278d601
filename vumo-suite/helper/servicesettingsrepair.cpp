#include "servicesettingsrepair.h"

#include <helpershared.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

namespace {

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QByteArray shippedCopy()
{
    QFile file(QStringLiteral(":/vumo-helper/Vumo-Service.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The service runs as the user that owns its system root (the package gives
// it the tree): what the helper makes there is that user's, or the service
// could not read its settings nor write beside them. Root's when unknown.
struct Owner
{
    uid_t uid = 0;
    gid_t gid = 0;
};

Owner serviceOwner()
{
    struct stat status = {};
    if (::stat(QFile::encodeName(vumosuite::systemRoot()).constData(), &status) != 0)
        return {};
    return {status.st_uid, status.st_gid};
}

bool giveToService(const QByteArray &native, const struct stat &status)
{
    if (geteuid() != 0)
        return true;
    const Owner owner = serviceOwner();
    if (status.st_uid == owner.uid && status.st_gid == owner.gid)
        return true;
    return ::chown(native.constData(), owner.uid, owner.gid) == 0;
}

// Creates every missing level with mode 0755, the service's; existing levels
// stay as they are.
bool makeDirectories(const QString &path)
{
    QStringList missing;
    QString current = QDir::cleanPath(path);
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &directory : qAsConst(missing)) {
        const QByteArray native = QFile::encodeName(directory);
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        struct stat status = {};
        if (::chmod(native.constData(), 0755) != 0 || ::lstat(native.constData(), &status) != 0
            || !giveToService(native, status))
            return false;
    }
    return QFileInfo(path).isDir();
}

bool restrictToService(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0)
        return false;
    if ((status.st_mode & 07777) != 0600 && ::chmod(native.constData(), 0600) != 0)
        return false;
    return giveToService(native, status);
}

// Written whole beside the old file and renamed over it, never more open than 0600.
bool writeAtomically(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(ownerOnly))
        return false;
    if (file.write(content) != content.size())
        return false;
    return file.commit() && restrictToService(path);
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

HelperReply repairServiceSettings()
{
    const QString path = vumosuite::serviceSettingsFilePath();
    const QString directory = QFileInfo(path).absolutePath();
    HelperReply reply;
    reply.output = path;

    if (!makeDirectories(directory)) {
        qCCritical(helperLogging).noquote() << "Cannot create the directory" << directory;
        reply.reply = QStringLiteral("The configuration directory could not be created.");
        return reply;
    }

    const QByteArray copy = shippedCopy();
    const QFileInfo info(path);
    if (!info.exists()) {
        reply.success = writeAtomically(path, copy);
        reply.reply = reply.success ? QStringLiteral("Settings file created.")
                                    : QStringLiteral("The settings file could not be written.");
        qCInfo(helperLogging).noquote() << reply.reply << path;
        return reply;
    }
    if (!info.isFile()) {
        reply.reply = QStringLiteral("The settings file is not a regular file.");
        return reply;
    }

    const QStringList missing = vumosuite::missingServiceSettings(QSettings(path, QSettings::IniFormat));
    if (missing.isEmpty()) {
        reply.success = true;
        reply.reply = QStringLiteral("Settings file is valid.");
        return reply;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reply.reply = QStringLiteral("The settings file could not be read.");
        return reply;
    }
    const QByteArray merged = mergeRequiredSettings(file.readAll(), copy, missing);
    file.close();
    qCInfo(helperLogging).noquote() << "Adding missing settings" << missing.join(QStringLiteral(", ")) << "to" << path;
    if (!writeAtomically(path, merged)) {
        reply.reply = QStringLiteral("The settings file could not be written.");
        return reply;
    }
    const QStringList stillMissing = vumosuite::missingServiceSettings(QSettings(path, QSettings::IniFormat));
    reply.success = stillMissing.isEmpty();
    reply.reply = reply.success ? QStringLiteral("Added the missing settings %1.").arg(missing.join(QStringLiteral(", ")))
                                : QStringLiteral("Settings still missing: %1.").arg(stillMissing.join(QStringLiteral(", ")));
    return reply;
}

HelperReply checkServiceSettings()
{
    const QString path = vumosuite::serviceSettingsFilePath();
    HelperReply reply;
    reply.output = path;
    const QFileInfo info(path);
    if (!info.isFile()) {
        reply.reply = QStringLiteral("Settings file does not exist.");
        return reply;
    }
    const QStringList missing = vumosuite::missingServiceSettings(QSettings(path, QSettings::IniFormat));
    reply.success = missing.isEmpty();
    reply.reply = reply.success ? QStringLiteral("Settings file is valid.")
                                : QStringLiteral("Settings missing: %1.").arg(missing.join(QStringLiteral(", ")));
    return reply;
}
