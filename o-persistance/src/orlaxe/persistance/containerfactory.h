#pragma once

#include "container.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(orlaxePersistanceContainerFactoryLogging)

namespace orlaxe {
namespace persistance {

// Chooses a container from a URL: "memory:" or "simple:" keep documents in
// memory, "file:" with a path ending in "/" keeps them in that directory.
class ContainerFactory
{
public:
    static ContainerFactory &instance();

    // Empty when the URL is not accepted.
    ContainerPointer createContainer(const QUrl &url) const;

private:
    ContainerFactory() = default;
};

} // namespace persistance
} // namespace orlaxe
