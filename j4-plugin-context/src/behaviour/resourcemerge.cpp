#include "resourcemerge.h"

#include "constants.h"
#include "contextservice.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <logvalue.h>

namespace resourcemerge {

namespace {

QString idText(const QJsonValue &resource)
{
    const QJsonValue id = resource.toObject().value(QStringLiteral("id"));
    return id.isString() ? id.toString() : QString();
}

QString compact(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    QString text;
    QDebug(&text) << value;
    return text;
}

} // namespace

bool overlap(const QJsonObject &filter, const QJsonObject &context, const QLoggingCategory &category)
{
    for (auto it = filter.constBegin(); it != filter.constEnd(); ++it) {
        const QJsonValue contextValue = context.value(it.key());
        if (contextValue.isUndefined() || contextValue.isNull())
            // A null filter value asks for a null context value; either way
            // this key decides.
            return contextValue.isNull() && it.value().isNull();
        if (!overlap(it.value(), contextValue, category))
            return false;
    }
    return true;
}

bool overlap(const QJsonValue &filter, const QJsonValue &context, const QLoggingCategory &category)
{
    if (filter.isNull())
        return context.isNull();
    if (context.isNull() || context.isUndefined())
        return false;
    if (filter.isObject() && context.isObject())
        return overlap(filter.toObject(), context.toObject(), category);
    if (filter.isArray() && context.isArray()) {
        const QJsonArray contextArray = context.toArray();
        for (const QJsonValue &wanted : filter.toArray()) {
            bool found = false;
            for (const QJsonValue &candidate : contextArray) {
                if (overlap(wanted, candidate, category)) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }
    if ((filter.isString() && context.isString()) || (filter.isBool() && context.isBool())
        || (filter.isDouble() && context.isDouble()))
        return filter == context;
    qCWarning(category) << "Value type comparison not defined.";
    qCDebug(category).noquote() << logvalue::masked(filter);
    qCDebug(category).noquote() << logvalue::masked(context);
    return false;
}

void onChunk(ContextService &contextService, const Target &target, const QJsonValue &chunk)
{
    namespace keys = constants::structure::chunk;
    if (!chunk.isObject())
        return;
    const QJsonObject object = chunk.toObject();
    const QJsonValue exchangeValue = object.value(keys::exchangeKeyName());
    if (!exchangeValue.isString() || exchangeValue.toString() != target.exchange)
        return;
    const QJsonValue source = object.value(keys::sourceName());
    qCDebug(target.category).noquote() << "Chunk received: " + compact(source);

    const QJsonObject body = object.value(keys::bodyKeyName()).toObject();
    const QString filterKey = keys::addmatchingitems::filterKeyName();
    if (!body.contains(filterKey)) {
        qCWarning(target.category) << "Invalid chunk received, chunk has no filter.";
        return;
    }
    const QJsonObject filter = body.value(filterKey).toObject();
    if (filter.isEmpty())
        qCDebug(target.category) << "Empty filter. Add to all contexts.";

    const QJsonArray incoming =
        body.value(target.key).toObject().value(QStringLiteral("entry")).toArray();
    const bool matchingItems = target.warnMissingId;

    for (const QString &id : contextService.getContextKeys()) {
        const QJsonObject context = contextService.getContext(id).toObject();
        qCDebug(target.category) << "Filter keys:" << filter.keys() << ", context keys:" << context.keys();
        if (matchingItems) {
            qCDebug(target.category).noquote()
                << "Filter patient:" << logvalue::masked(filter.value(QStringLiteral("patient")));
            qCDebug(target.category).noquote()
                << "Context patient:" << logvalue::masked(context.value(QStringLiteral("patient")));
        }
        if (!overlap(filter, context, target.category)) {
            qCDebug(target.category) << "No overlap found. Reject update.";
            continue;
        }
        const QJsonArray existing = context.value(target.key).toArray();
        qCDebug(target.category).noquote()
            << "Accepted update for" << target.key << "with" << incoming.size() << "entries.";
        qCDebug(target.category).noquote() << "Existing" << target.key << "has" << existing.size() << "entries.";

        QJsonArray merged;
        for (const QJsonValue &entry : incoming) {
            if (!entry.isObject() || !entry.toObject().contains(QStringLiteral("resource")))
                continue;
            const QJsonObject resource = entry.toObject().value(QStringLiteral("resource")).toObject();
            if (target.warnMissingId && !resource.contains(QStringLiteral("id")))
                qCWarning(target.category).noquote()
                    << "Chunk sent by " + compact(source)
                           + " contained an entry for matchingItem with an undefined \"id\" entry. Proceeding anyways: "
                           + logvalue::masked(resource);
            if (!resource.isEmpty())
                merged.append(resource);
        }
        for (const QJsonValue &element : existing) {
            const QString elementId = idText(element);
            bool duplicate = false;
            for (const QJsonValue &kept : qAsConst(merged)) {
                if (idText(kept) == elementId) {
                    duplicate = true;
                    break;
                }
            }
            if (!duplicate)
                merged.append(element);
        }
        contextService.updateContext(id, QJsonObject{{target.key, merged}});
    }
}

} // namespace resourcemerge
