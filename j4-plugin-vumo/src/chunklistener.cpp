#include "chunklistener.h"

#include "cardcontent.h"
#include "chunkservice.h"
#include "constants.h"

#include <fhir/stu3/bundle.h>
#include <fhir/stu3/serialization/fhirtojson.h>

#include <QJsonObject>

namespace {

namespace chunk = constants::structure::chunk;

const QString &contextPluginSource()
{
    static const QString source = QStringLiteral("j4-plugin-context");
    return source;
}

const QString &ownSource()
{
    static const QString source = QStringLiteral("j4-plugin-vumo");
    return source;
}

} // namespace

ChunkListener::ChunkListener(CardContentSource *plugin, ChunkService *chunkService)
    : m_plugin(plugin)
    , m_chunkService(chunkService)
{
}

ChunkListener::~ChunkListener() = default;

void ChunkListener::onChunkUpdated(const QJsonValue &value)
{
    if (!value.isObject())
        return;
    const QJsonObject chunkObject = value.toObject();
    const QJsonValue data = chunkObject.value(chunk::dataName());
    if (data.toObject().value(chunk::eventName()) != QJsonValue(chunk::contextchanged::eventValue()))
        return;
    if (chunkObject.value(chunk::sourceName()) != QJsonValue(contextPluginSource()))
        return;
    if (!data.isObject())
        return;
    const QJsonObject event = data.toObject();
    const QString changedKey = chunk::contextchanged::updateChunkDataKeyName();
    const QString contextKey = chunk::contextchanged::contextKeyName();
    if (!event.contains(changedKey) || !event.contains(contextKey))
        return;

    const QJsonObject context = event.value(contextKey).toObject();
    QJsonObject patientFilter;
    if (event.value(changedKey).toObject().contains(QLatin1String("patient")))
        patientFilter = context.value(QLatin1String("patient")).toObject();
    QString inputFilter;
    const QJsonValue input = context.value(QLatin1String("input"));
    if (input.isString())
        inputFilter = input.toString();

    if (!m_plugin || !m_plugin->isCardInserted() || !m_chunkService)
        return;

    domain::Bundle bundle;
    bundle.setType(domain::Bundle::Searchset);
    domain::Bundle::Entry entry;
    entry.setResource(m_plugin->currentCardContent().patient);
    bundle.setEntry({entry});

    namespace items = chunk::addmatchingitems;
    QJsonObject body;
    body.insert(items::matchingItemsKeyName(),
                fhir::stu3::FhirToJson(bundle).toJson(fhir::stu3::FhirSerializer::Full));
    body.insert(items::filterKeyName(),
                QJsonObject{{QStringLiteral("patient"), patientFilter}, {QStringLiteral("input"), inputFilter}});

    QJsonObject answer;
    answer.insert(chunk::exchangeKeyName(), items::exchangeValue());
    answer.insert(chunk::bodyKeyName(), body);
    answer.insert(chunk::sourceName(), ownSource());
    m_chunkService->notifyUpdated(answer);
}
