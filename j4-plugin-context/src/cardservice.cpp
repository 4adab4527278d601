#include "cardservice.h"

#include "constants.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QRegularExpression cardHolderVumoPattern(
    QStringLiteral("<vk-adm:cardholderIdentifier>([0-9]+)</vk-adm:cardholderIdentifier>"));
const QRegularExpression insuranceCardVumoPattern(
    QStringLiteral("<vk-adm:insuredPersonNumber>([0-9]+)</vk-adm:insuredPersonNumber>"));

} // namespace

void CardService::pushChunk(const QJsonValue &chunk)
{
    namespace keys = constants::structure::chunk;
    if (!chunk.isObject())
        return;
    const QJsonObject object = chunk.toObject();
    if (object.value(keys::sourceName()) != QJsonValue(QStringLiteral("Vumo")) || !object.contains(keys::dataName()))
        return;
    const QString data = object.value(keys::dataName()).toString();
    if (data.isEmpty())
        return;
    const QRegularExpressionMatch holder = cardHolderVumoPattern.match(data);
    if (!holder.hasMatch())
        return;
    const QRegularExpressionMatch number = insuranceCardVumoPattern.match(data);
    if (!number.hasMatch())
        return;
    m_insuredPersonNumbers.insert(holder.captured(1), number.captured(1));
}

QString CardService::getInitialCard(const QString &cardHolderIdentifier) const
{
    return m_insuredPersonNumbers.value(cardHolderIdentifier);
}
