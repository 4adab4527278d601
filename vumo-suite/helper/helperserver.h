#pragma once

#include "helpercommands.h"
#include "peercredentials.h"
#include "servicemanagerqueue.h"

#include <QLocalServer>
#include <QObject>

class QLocalSocket;

// Serves the helper's socket: one request per connection, from allowed peers
// only. Requests are served side by side, except that the service manager
// runs for one at a time (a slow restart keeps only those waiting who need
// the service manager).
class HelperServer : public QObject
{
    Q_OBJECT

public:
    explicit HelperServer(PeerAllowList allowList, QObject *parent = nullptr);

    // Takes over a listening socket handed over by the service manager.
    bool listen(qintptr socketDescriptor);

private:
    void onNewConnection();
    void refuse(QLocalSocket *socket);
    void serve(QLocalSocket *socket, const PeerCredentials &peer);

    PeerAllowList m_allowList;
    QLocalServer m_server;
    ServiceManagerQueue m_serviceManager;
};
