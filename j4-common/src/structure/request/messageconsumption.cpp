#include "messageconsumption.h"

namespace structure {
namespace request {

QJsonDocument MessageConsumption::create(const content::MessageConsumption &consumption)
{
    return QJsonDocument(QJsonArray::fromStringList(consumption.messageIds));
}

bool MessageConsumption::parse(const QJsonDocument &document)
{
    if (!document.isArray())
        return false;
    m_array = document.array();
    return true;
}

bool MessageConsumption::fill(content::MessageConsumption &consumption) const
{
    for (const QJsonValue &element : m_array) {
        if (element.isString())
            consumption.messageIds.append(element.toString());
    }
    return true;
}

} // namespace request
} // namespace structure
