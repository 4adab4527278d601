#include "publishcredentials.h"

#include "structure/jsonobject/credentialvariable.h"

#include <QJsonArray>

namespace structure {
namespace request {

QJsonDocument PublishCredentials::create(const QList<content::CredentialVariable> &variables)
{
    QJsonArray array;
    for (const content::CredentialVariable &variable : variables)
        array.append(jsonobject::CredentialVariable::create(variable));
    return QJsonDocument(array);
}

} // namespace request
} // namespace structure
