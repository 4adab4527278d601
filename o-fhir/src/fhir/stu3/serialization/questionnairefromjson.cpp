#include "fhir/stu3/serialization/questionnairefromjson.h"

#include "fhir/stu3/serialization/questionnaireitemfromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QJsonArray>

namespace fhir {
namespace stu3 {

void QuestionnaireFromJson::parse()
{
    ResourceFromJson(m_target, m_source).parse();
    const QString title = m_source.value(QStringLiteral("title")).toString();
    if (!title.isEmpty())
        m_target.setTitle(title);

    QVector<domain::Questionnaire::Item> items;
    const QJsonArray array = m_source.value(QStringLiteral("item")).toArray();
    for (const QJsonValue &element : array) {
        QJsonObject object = element.toObject();
        items.append(QuestionnaireItemFromJson(object).parse());
    }
    m_target.setItems(items);
}

} // namespace stu3
} // namespace fhir
