#pragma once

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
class PeerAllowList
{
public:
    PeerAllowList(const QString &users, const QString &groups);

    bool allows(const PeerCredentials &peer) const;

private:
    QStringList m_users;
    QStringList m_groups;
};
