#pragma once

#include "contextidexchange.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ContextRemovedLogging)

namespace structure {
namespace chunk {

// The "context-removed" exchange with the id under "data"/"contextId".
class ContextRemoved : public ContextIdExchange
{
public:
    ContextRemoved();
    static QJsonValue create(const QString &contextId);
};

} // namespace chunk
} // namespace structure
