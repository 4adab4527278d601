#include "peercredentials.h"

#include <helpershared.h>

#include <QLoggingCategory>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

namespace {

QStringList entries(const QString &list)
{
    return list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

bool numericId(const QString &entry, unsigned int *id)
{
    bool ok = false;
    *id = entry.toUInt(&ok);
    return ok;
}

} // namespace

PeerCredentials peerCredentials(int socketDescriptor)
{
    PeerCredentials peer;
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return peer;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.groups << credentials.gid;

    std::vector<gid_t> groups(64);
    socklen_t size = socklen_t(groups.size() * sizeof(gid_t));
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0) {
        if (errno != ERANGE)
            return peer;
        groups.resize(size / sizeof(gid_t) + 1);
        size = socklen_t(groups.size() * sizeof(gid_t));
        if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0)
            return peer;
    }
    for (std::size_t i = 0; i < size / sizeof(gid_t); ++i)
        peer.groups << groups[i];
    peer.valid = true;
    return peer;
}

PeerAllowList PeerAllowList::fromEnvironment()
{
    const QString users = qEnvironmentVariableIsSet("VUMO_HELPER_ALLOWED_USERS")
        ? qEnvironmentVariable("VUMO_HELPER_ALLOWED_USERS") : QStringLiteral("root");
    const QString groups = qEnvironmentVariableIsSet("VUMO_HELPER_ALLOWED_GROUPS")
        ? qEnvironmentVariable("VUMO_HELPER_ALLOWED_GROUPS") : vumosuite::helperGroup();
    return PeerAllowList(users, groups);
}

PeerAllowList::PeerAllowList(const QString &users, const QString &groups)
{
    for (const QString &entry : entries(users)) {
        unsigned int id = 0;
        if (numericId(entry, &id)) {
            m_uids << uid_t(id);
        } else if (const struct passwd *user = getpwnam(entry.toLocal8Bit().constData())) {
            m_uids << user->pw_uid;
        } else {
            qCWarning(helperLogging).noquote() << "Unknown user in the allow-list:" << entry;
        }
    }
    for (const QString &entry : entries(groups)) {
        unsigned int id = 0;
        if (numericId(entry, &id)) {
            m_gids << gid_t(id);
        } else if (const struct group *group = getgrnam(entry.toLocal8Bit().constData())) {
            m_gids << group->gr_gid;
        } else {
            qCWarning(helperLogging).noquote() << "Unknown group in the allow-list:" << entry;
        }
    }
}

bool PeerAllowList::allows(const PeerCredentials &peer) const
{
    if (!peer.valid)
        return false;
    if (m_uids.contains(peer.uid))
        return true;
    for (gid_t gid : peer.groups) {
        if (m_gids.contains(gid))
            return true;
    }
    return false;
}
