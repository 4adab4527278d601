#include "fhir/stu3/serialization/quantitytojson.h"

#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

namespace {

QString comparatorText(domain::Quantity::QuantityComparator comparator)
{
    switch (comparator) {
    case domain::Quantity::LessThan: return QStringLiteral("<");
    case domain::Quantity::LessOrEqual: return QStringLiteral("<=");
    case domain::Quantity::GreaterOrEqual: return QStringLiteral(">=");
    case domain::Quantity::GreaterThan: return QStringLiteral(">");
    }
    return QString();
}

} // namespace

QJsonObject QuantityToJson::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("value"), m_value.value());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("code"), m_value.code());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("unit"), m_value.unit());
    object.insert(QStringLiteral("comparator"), comparatorText(m_value.comparator()));
    return object;
}

} // namespace stu3
} // namespace fhir
