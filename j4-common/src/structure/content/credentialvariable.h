#pragma once

#include <QString>
#include <QStringList>

namespace structure {
namespace content {

// One credential as the library hands it to the local service. Holds secret
// material (key, pass phrase, token) in clear: keep it out of logs.
struct CredentialVariable
{
    QString service;
    QString id;
    QStringList secondaryIds;
    QString key;
    QString cert;
    QString keyPass;
    QString token;
    QStringList caCerts;
};

} // namespace content
} // namespace structure
