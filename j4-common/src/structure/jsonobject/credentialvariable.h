#pragma once

#include "structure/content/credentialvariable.h"

#include <QJsonObject>

namespace structure {
namespace jsonobject {

// JSON object of a credential variable: always all eight keys.
class CredentialVariable
{
public:
    static QJsonObject create(const content::CredentialVariable &variable);
};

} // namespace jsonobject
} // namespace structure
