#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>

class ContextService;

// Merging FHIR resources that other plug-ins publish into the contexts that a
// filter selects, shared by the matching-items and action-requests behaviours.
namespace resourcemerge {

// Whether every key of the filter is contained in the context: objects
// recursively, arrays element by element, scalars by equality.
bool overlap(const QJsonObject &filter, const QJsonObject &context, const QLoggingCategory &category);
bool overlap(const QJsonValue &filter, const QJsonValue &context, const QLoggingCategory &category);

struct Target
{
    QString exchange; // the exchange accepted
    QString key;      // the context key written
    bool warnMissingId = false;
    const QLoggingCategory &category;
};

// Handles one chunk: ignores all but the target's exchange.
void onChunk(ContextService &contextService, const Target &target, const QJsonValue &chunk);

} // namespace resourcemerge
