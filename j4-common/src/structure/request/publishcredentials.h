#pragma once

#include "structure/content/credentialvariable.h"

#include <QJsonDocument>
#include <QList>

namespace structure {
namespace request {

// Body of the publish-credentials request: an array of credential variables.
class PublishCredentials
{
public:
    static QJsonDocument create(const QList<content::CredentialVariable> &variables);
};

} // namespace request
} // namespace structure
