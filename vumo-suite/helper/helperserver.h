#pragma once

#include "helpercommands.h"
#include "helpersettings.h"
#include "peercredentials.h"
#include "peerlog.h"
#include "servicemanagerqueue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

class QLocalSocket;
class QSocketNotifier;

// Serves the helper's socket: one request per connection, from allowed peers
// only. Every local user may connect, so the socket stays served under any
// load: the listener handed over is never closed or unlinked (out of
// descriptors, accepting pauses and goes on), a peer that is not allowed is
// answered and closed at once, and members hold a bounded number of
// connections, each user a share of them, so that no member locks the others
// out; root is never refused for places. Requests are served side by side,
// except that the service manager runs for one at a time (a slow restart
// keeps only those waiting who need the service manager). What peers do
// again and again is logged once a minute per user and kind.
class HelperServer : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        // Connections of allowed peers other than root held at once; one more
        // is told "busy". Each waiting request holds one; a practice's users
        // rarely hold more than one each.
        int memberConnections = 64;
        // Of those, the connections one user holds at once.
        int userConnections = 8;
        // A peer that neither finishes its request nor goes away is dropped.
        int requestTimeoutMs = 10000;
        // How long accepting pauses when the process is out of descriptors.
        int acceptPauseMs = 100;
        // Descriptors that must stay free for a connection to be accepted:
        // the connections held meanwhile still get their membership read
        // and their service-manager calls (a call takes a few).
        int spareDescriptors = 8;
    };

    explicit HelperServer(const HelperSettings &settings, QObject *parent = nullptr);
    HelperServer(const HelperSettings &settings, const Limits &limits, QObject *parent = nullptr);

    // Takes over a listening socket handed over by the service manager.
    bool listen(int socketDescriptor);

private:
    void acceptConnections();
    void pauseAccepting(int error);
    void resumeAccepting();
    // 0 when the spare descriptors are free, else why not (errno).
    int roomError() const;
    void takeConnection(int descriptor);
    void refuseAtOnce(int descriptor, const PeerCredentials &peer, const QString &reply, const QString &what);
    void serve(int descriptor, const PeerCredentials &peer);
    // A refusal or drop: once a minute per user, as a warning.
    void notePeer(const QString &what, const PeerCredentials &peer, const QString &detail);

    HelperSettings m_settings;
    PeerAllowList m_allowList;
    Limits m_limits;
    int m_listener = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_resume;
    int m_pauses = 0;
    // Connections held by users other than root, in all and per user.
    int m_members = 0;
    QHash<uid_t, int> m_held;
    PeerLog m_peerLog;
    ServiceManagerQueue m_serviceManager;
};
