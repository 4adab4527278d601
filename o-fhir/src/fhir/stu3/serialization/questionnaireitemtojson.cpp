#include "fhir/stu3/serialization/questionnaireitemtojson.h"

#include "fhir/stu3/serialization/jsonlists.h"

#include <stdexcept>

namespace fhir {
namespace stu3 {

namespace {

QString getTypeString(domain::Questionnaire::Item::Type type)
{
    using Item = domain::Questionnaire::Item;
    switch (type) {
    case Item::Boolean: return QStringLiteral("boolean");
    case Item::Choice: return QStringLiteral("choice");
    case Item::Date: return QStringLiteral("date");
    case Item::DateTime: return QStringLiteral("dateTime");
    case Item::Decimal: return QStringLiteral("decimal");
    case Item::Display: return QStringLiteral("display");
    case Item::Group: return QStringLiteral("group");
    case Item::Integer: return QStringLiteral("integer");
    case Item::String: return QStringLiteral("string");
    }
    throw std::runtime_error("Invalid type.");
}

} // namespace

QJsonObject QuestionnaireItemToJson::toJson() const
{
    // The text is read but, like the peers expect, not written.
    QJsonObject object;
    object.insert(QStringLiteral("linkId"), m_value.linkId());
    object.insert(QStringLiteral("type"), getTypeString(m_value.type()));
    object.insert(QStringLiteral("required"), m_value.required());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("item"), jsonlists::writeAll<QuestionnaireItemToJson>(m_value.items()));
    return object;
}

} // namespace stu3
} // namespace fhir
