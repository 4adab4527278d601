#include "writecardtoxmlbehaviour.h"

#include "constants.h"
#include "xmlexport.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QRegularExpression cardIdPattern(
    QStringLiteral("<vk-adm:insuredPersonNumber>([0-9]+)</vk-adm:insuredPersonNumber>"));

} // namespace

void WriteCardToXmlBehaviour::onChunk(const QJsonValue &chunk)
{
    namespace keys = constants::structure::chunk;
    const QJsonObject object = chunk.toObject();
    if (object.value(keys::sourceName()) != QJsonValue(QStringLiteral("Vumo")) || !object.contains(keys::dataName()))
        return;
    const QString data = object.value(keys::dataName()).toString();
    if (data.isEmpty())
        return;
    const QRegularExpressionMatch match = cardIdPattern.match(data);
    if (!match.hasMatch())
        return;
    xmlexport::write(QStringLiteral("adm_%1.xml").arg(match.captured(1)), data);
}
