#include "fhir/stu3/serialization/metafromjson.h"

#include "fhir/stu3/serialization/codingfromjson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

void MetaFromJson::parse()
{
    m_target.setVersionId(m_source.value(QStringLiteral("versionId")).toString());
    const QString lastUpdated = m_source.value(QStringLiteral("lastUpdated")).toString();
    m_target.setLastUpdated(QDateTimeFromJson(lastUpdated).parse());
    // One string; the array form of standard FHIR reads as empty.
    m_target.setProfile(m_source.value(QStringLiteral("profile")).toString());
    m_target.setSecurity(jsonlists::read<domain::Coding, CodingFromJson>(m_source.value(QStringLiteral("security"))));
    m_target.setTag(jsonlists::read<domain::Coding, CodingFromJson>(m_source.value(QStringLiteral("tag"))));
}

} // namespace stu3
} // namespace fhir
