#pragma once

#include "contextidexchange.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ContextCreatedLogging)

namespace structure {
namespace chunk {

// The "context-created" exchange with the id under "data"/"contextId".
class ContextCreated : public ContextIdExchange
{
public:
    ContextCreated();
    static QJsonValue create(const QString &contextId);
};

} // namespace chunk
} // namespace structure
