#pragma once

#include <QJsonObject>
#include <QString>

namespace VumoUILib {
namespace secretstorage {

// A JSON object kept as one secret under a key.
struct SecretJsonObject
{
    struct ID
    {
        // The name that identifies the secret in the storage.
        QString key;
    };

    ID id;
    QJsonObject object;
};

} // namespace secretstorage
} // namespace VumoUILib
