#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <sys/types.h>

// Who is at the other end of a Unix socket, as the kernel saw it at connect.
struct PeerCredentials
{
    bool valid = false;
    pid_t pid = 0;
    uid_t uid = 0;
};

PeerCredentials peerCredentials(int socketDescriptor);

// The users and groups whose processes the helper serves. Entries are names or
// numeric ids, separated by commas or blanks. A group counts by the group
// database, read at each check, not by the groups the peer process carries:
// a user added to a group is served at the next request, and one taken out
// is refused at the next, without logging out.
//
// Any local user can connect as often as they like, so a check reads the
// databases once: the peer's user entry and its groups (getgrouplist). The
// names of the lists are looked up again at most once a second, so that a
// user or group made after the helper started counts.
class PeerAllowList
{
public:
    PeerAllowList(const QString &users, const QString &groups);

    bool allows(const PeerCredentials &peer);

private:
    void lookUpNames(bool tellUnknown);

    QStringList m_users;
    QStringList m_groups;
    QList<uid_t> m_uids;
    QList<gid_t> m_gids;
    QElapsedTimer m_lookedUp;
};
