#include "fhir/stu3/serialization/resourcefromjson.h"

#include "fhir/stu3/serialization/metafromjson.h"

namespace fhir {
namespace stu3 {

// "resourceType" is not read: the caller chose the reader and the target's
// constructor set the type.
void ResourceFromJson::parse()
{
    m_target.setId(m_source.value(QStringLiteral("id")).toString());
    QJsonObject metaObject = m_source.value(QStringLiteral("meta")).toObject();
    domain::Meta meta = m_target.meta();
    MetaFromJson(meta, metaObject).parse();
    m_target.setMeta(std::move(meta));
    m_target.setImplicitRules(m_source.value(QStringLiteral("implicitRules")).toString());
    m_target.setLanguage(m_source.value(QStringLiteral("language")).toString());
}

} // namespace stu3
} // namespace fhir
