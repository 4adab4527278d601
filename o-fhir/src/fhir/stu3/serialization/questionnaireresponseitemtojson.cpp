#include "fhir/stu3/serialization/questionnaireresponseitemtojson.h"

#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/jsonlists.h"

#include <QJsonArray>

#include <stdexcept>

Q_LOGGING_CATEGORY(questionnaireResponseItemToJsonLogging, "ch.orlaxe.fhir.questionnaireresponseitemtojson")

namespace fhir {
namespace stu3 {

namespace {

QJsonObject answerOf(const domain::QuestionnaireResponse::Item &item)
{
    using Item = domain::QuestionnaireResponse::Item;
    switch (item.type()) {
    case Item::Boolean: return {{QStringLiteral("valueBoolean"), item.valueBoolean()}};
    case Item::Choice: return {{QStringLiteral("valueCoding"), CodingToJson(item.valueCoding()).toJson()}};
    case Item::Date: return {{QStringLiteral("valueDate"), QDateToJson(item.valueDate()).toJson()}};
    case Item::DateTime: return {{QStringLiteral("valueDateTime"), QDateTimeToJson(item.valueDateTime()).toJson()}};
    case Item::Decimal: return {{QStringLiteral("valueDecimal"), item.valueDecimal()}};
    case Item::Integer: return {{QStringLiteral("valueInteger"), item.valueInteger()}};
    case Item::String: return {{QStringLiteral("valueString"), item.valueString()}};
    case Item::Time: return {{QStringLiteral("valueTime"), QTimeToJson(item.valueTime()).toJson()}};
    case Item::Uri: return {{QStringLiteral("valueUri"), item.valueUri()}};
    case Item::Group:
    case Item::NoAnswer:
        return QJsonObject();
    case Item::Display:
        break;
    }
    throw std::runtime_error("Invalid type.");
}

} // namespace

QJsonObject QuestionnaireResponseItemToJson::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("linkId"), m_value.linkId());
    qCDebug(questionnaireResponseItemToJsonLogging) << m_value.linkId();
    const QJsonObject answer = answerOf(m_value);
    if (!answer.isEmpty())
        object.insert(QStringLiteral("answer"), QJsonArray({answer}));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("item"), jsonlists::writeAll<QuestionnaireResponseItemToJson>(m_value.items()));
    return object;
}

} // namespace stu3
} // namespace fhir
