#pragma once

#include "helpercommands.h"
#include "peercredentials.h"

#include <QLocalServer>
#include <QObject>

class QLocalSocket;

// Serves the helper's socket: one request per connection, from allowed peers
// only; requests are served side by side (a slow service-manager call keeps
// no one else waiting).
class HelperServer : public QObject
{
    Q_OBJECT

public:
    explicit HelperServer(PeerAllowList allowList, QObject *parent = nullptr);

    // Takes over a listening socket handed over by the service manager.
    bool listen(qintptr socketDescriptor);

private:
    void onNewConnection();
    void serve(QLocalSocket *socket, const PeerCredentials &peer);
    void runServiceManager(QLocalSocket *socket, const ServiceManagerCall &call);

    PeerAllowList m_allowList;
    QLocalServer m_server;
};
