#include "fhir/stu3/serialization/questionnaireitemfromjson.h"

#include <QHash>
#include <QJsonArray>

namespace fhir {
namespace stu3 {

namespace {

domain::Questionnaire::Item::Type itemType(const QString &text)
{
    using Item = domain::Questionnaire::Item;
    static const QHash<QString, Item::Type> types = {
        {QStringLiteral("boolean"), Item::Boolean}, {QStringLiteral("choice"), Item::Choice},
        {QStringLiteral("date"), Item::Date}, {QStringLiteral("dateTime"), Item::DateTime},
        {QStringLiteral("decimal"), Item::Decimal}, {QStringLiteral("display"), Item::Display},
        {QStringLiteral("group"), Item::Group}, {QStringLiteral("integer"), Item::Integer},
        {QStringLiteral("string"), Item::String},
    };
    return types.value(text, Item::Display);
}

} // namespace

domain::Questionnaire::Item QuestionnaireItemFromJson::parse()
{
    domain::Questionnaire::Item item;
    item.setLinkId(m_source.value(QStringLiteral("linkId")).toString());
    item.setType(itemType(m_source.value(QStringLiteral("type")).toString()));
    if (m_source.value(QStringLiteral("required")).toBool(false))
        item.setRequired(true);
    const QString text = m_source.value(QStringLiteral("text")).toString();
    if (!text.isEmpty())
        item.setText(text);

    QVector<domain::Questionnaire::Item> items;
    const QJsonArray array = m_source.value(QStringLiteral("item")).toArray();
    for (const QJsonValue &element : array) {
        QJsonObject object = element.toObject();
        items.append(QuestionnaireItemFromJson(object).parse());
    }
    item.setItems(items);
    return item;
}

} // namespace stu3
} // namespace fhir
