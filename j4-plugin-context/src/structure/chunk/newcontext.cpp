#include "newcontext.h"

#include "constants.h"

Q_LOGGING_CATEGORY(NewContextLogging, "ch.orlaxe.vumo.api.chunk.structure.newcontext")

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

QJsonValue NewContext::create(const QJsonObject &context)
{
    QJsonObject inner;
    inner.insert(keys::eventName(), keys::newcontext::eventValue());
    inner.insert(keys::dataName(), context);
    QJsonObject chunk;
    chunk.insert(keys::sourceName(), constants::j4PluginMediWinCB::name());
    chunk.insert(keys::dataName(), inner);
    return chunk;
}

bool NewContext::parse(const QJsonValue &chunk)
{
    if (!chunk.isObject())
        return false;
    const QJsonValue inner = chunk.toObject().value(keys::dataName());
    if (!inner.isObject())
        return false;
    const QJsonObject innerObject = inner.toObject();
    if (innerObject.value(keys::eventName()).toString() != keys::newcontext::eventValue())
        return false;
    const QJsonValue context = innerObject.value(keys::dataName());
    if (!context.isObject())
        return false;
    m_context = context.toObject();
    return true;
}

bool NewContext::find(QJsonObject &context) const
{
    context = m_context;
    return true;
}

} // namespace chunk
} // namespace structure
