/*
 * Finds out which user is at the other end of a socket and decides whether that user is served.
 * The allow-list keeps its entries as text and resolves them to ids, again when a check finds the
 * ids a second old or older. A check tries the user ids first and then the user's groups in the
 * database; a peer whose credentials could not be read is refused.
 */
#include "peercredentials.h"

#include <helpershared.h>

#include <QLoggingCategory>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool userId(const QString &entry, uid_t *uid)
{
    unsigned int id = 0;
    // A number is taken as the id itself, without asking the database, so "1000" means uid 1000
    // even if no such user exists.
    if (numericId(entry, &id)) {
        *uid = uid_t(id);
        return true;
    }
    std::vector<char> buffer(16384);
    struct passwd user = {};
    struct passwd *found = nullptr;
    if (getpwnam_r(entry.toLocal8Bit().constData(), &user, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *uid = found->pw_uid;
    return true;
}

bool groupId(const QString &entry, gid_t *gid)
{
    unsigned int id = 0;
    if (numericId(entry, &id)) {
        *gid = gid_t(id);
        return true;
    }
    std::vector<char> buffer(65536);
    struct group group = {};
    struct group *found = nullptr;
    if (getgrnam_r(entry.toLocal8Bit().constData(), &group, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *gid = found->gr_gid;
    return true;
}

} // namespace

PeerCredentials peerCredentials(int socketDescriptor)
{
    PeerCredentials peer;
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    // A failed or short read returns the peer with valid still false, which allows() refuses.
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return peer;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.valid = true;
    return peer;
}

PeerAllowList::PeerAllowList(const QString &users, const QString &groups)
    : m_users(entries(users))
    , m_groups(entries(groups))
{
    lookUpNames(true);
}

void PeerAllowList::lookUpNames(bool tellUnknown)
{
    m_uids.clear();
    m_gids.clear();
    for (const QString &entry : m_users) {
        uid_t uid = 0;
        if (userId(entry, &uid))
            m_uids << uid;
        else if (tellUnknown)
            qCWarning(helperLogging).noquote() << "Unknown user in the allow-list:" << entry;
    }
    for (const QString &entry : m_groups) {
        gid_t gid = 0;
        if (groupId(entry, &gid))
            m_gids << gid;
        else if (tellUnknown)
            qCWarning(helperLogging).noquote() << "Unknown group in the allow-list:" << entry;
    }
    m_lookedUp.start();
}

bool PeerAllowList::allows(const PeerCredentials &peer)
{
    // Must come first: a peer that could not be read has uid 0 by default and would otherwise
    // count as root.
    if (!peer.valid)
        return false;
    // Unknown names are not told here: the constructor did so once, and a busy socket would repeat
    // them about once a second.
    if (m_lookedUp.elapsed() >= 1000)
        lookUpNames(false);
    if (m_uids.contains(peer.uid))
        return true;
    if (m_gids.isEmpty())
        return false;
    // Read once for the whole list of groups, and only when the uid itself is not listed.
    const QList<gid_t> groups = vumosuite::databaseGroups(peer.uid);
    for (const gid_t gid : m_gids) {
        if (groups.contains(gid))
            return true;
    }
    return false;
}
