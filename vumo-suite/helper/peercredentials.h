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
    QList<gid_t> groups; // the primary group first, then the supplementary ones
};

PeerCredentials peerCredentials(int socketDescriptor);

// The users and groups whose processes the helper serves. Entries are names or
// numeric ids, separated by commas or blanks.
class PeerAllowList
{
public:
    // VUMO_HELPER_ALLOWED_USERS (default "root") and VUMO_HELPER_ALLOWED_GROUPS
    // (default "vumo": the group of the application's users, which the
    // package creates).
    static PeerAllowList fromEnvironment();
    PeerAllowList(const QString &users, const QString &groups);

    bool allows(const PeerCredentials &peer) const;

private:
    QList<uid_t> m_uids;
    QList<gid_t> m_gids;
};
