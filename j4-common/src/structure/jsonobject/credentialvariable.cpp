#include "credentialvariable.h"

#include "constants.h"

#include <QJsonArray>

namespace structure {
namespace jsonobject {

namespace variableKeys = constants::structure::jsonobject::credentialvariable;

QJsonObject CredentialVariable::create(const content::CredentialVariable &variable)
{
    QJsonObject object;
    object.insert(variableKeys::serviceKeyName(), variable.service);
    object.insert(variableKeys::idKeyName(), variable.id);
    object.insert(variableKeys::secondaryIdsKeyName(), QJsonArray::fromStringList(variable.secondaryIds));
    object.insert(variableKeys::certKeyName(), variable.cert);
    object.insert(variableKeys::keyKeyName(), variable.key);
    object.insert(variableKeys::keyPassKeyName(), variable.keyPass);
    object.insert(variableKeys::tokenKeyName(), variable.token);
    object.insert(variableKeys::caCertsKeyName(), QJsonArray::fromStringList(variable.caCerts));
    return object;
}

} // namespace jsonobject
} // namespace structure
