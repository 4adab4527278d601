#include "credentialvariable.h"

#include "constants.h"

#include <QJsonArray>

namespace structure {
namespace jsonobject {

namespace keys = constants::structure::jsonobject::credentialvariable;

QJsonObject CredentialVariable::create(const content::CredentialVariable &variable)
{
    QJsonObject object;
    object.insert(keys::serviceKeyName(), variable.service);
    object.insert(keys::idKeyName(), variable.id);
    object.insert(keys::secondaryIdsKeyName(), QJsonArray::fromStringList(variable.secondaryIds));
    object.insert(keys::certKeyName(), variable.cert);
    object.insert(keys::keyKeyName(), variable.key);
    object.insert(keys::keyPassKeyName(), variable.keyPass);
    object.insert(keys::tokenKeyName(), variable.token);
    object.insert(keys::caCertsKeyName(), QJsonArray::fromStringList(variable.caCerts));
    return object;
}

} // namespace jsonobject
} // namespace structure
