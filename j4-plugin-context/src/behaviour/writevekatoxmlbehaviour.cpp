#include "writevekatoxmlbehaviour.h"

#include "cardservice.h"
#include "constants.h"
#include "xmlexport.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QRegularExpression vekaIdPattern(QStringLiteral("<unique_id>([0-9]+)</unique_id>"));

} // namespace

WriteVekaToXmlBehaviour::WriteVekaToXmlBehaviour(CardService &cardService) : m_cardService(cardService) {}

void WriteVekaToXmlBehaviour::onChunk(const QJsonValue &chunk)
{
    namespace keys = constants::structure::chunk;
    const QJsonObject object = chunk.toObject();
    if (object.value(keys::sourceName()) != QJsonValue(QStringLiteral("veka")) || !object.contains(keys::dataName()))
        return;
    const QString data = object.value(keys::dataName()).toString();
    if (data.isEmpty())
        return;
    const QRegularExpressionMatch match = vekaIdPattern.match(data);
    if (!match.hasMatch())
        return;
    // Named like the card's own export, by the number the card service
    // recorded for this card.
    const QString number = m_cardService.getInitialCard(match.captured(1));
    xmlexport::write(QStringLiteral("vkc_%1.xml").arg(number), data);
}
