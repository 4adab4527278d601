#pragma once

#include <QString>

namespace VumoUILib {
namespace secretstorage {

// An account name and its password, kept under a key.
struct SecretNamePassword
{
    struct ID
    {
        // The name that identifies the secret in the storage.
        QString key;
    };

    ID id;
    QString name;
    QString password;
};

} // namespace secretstorage
} // namespace VumoUILib
