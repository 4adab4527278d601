#include "containerfactory.h"

#include "directorycontainer.h"
#include "simplecontainer.h"

Q_LOGGING_CATEGORY(orlaxePersistanceContainerFactoryLogging, "ch.orlaxe.persistance.containerfactory")

namespace orlaxe {
namespace persistance {

ContainerFactory &ContainerFactory::instance()
{
    static ContainerFactory factory;
    return factory;
}

ContainerPointer ContainerFactory::createContainer(const QUrl &url) const
{
    if (!url.isValid()) {
        qCWarning(orlaxePersistanceContainerFactoryLogging) << "Invalid container url given for creation.";
        qCDebug(orlaxePersistanceContainerFactoryLogging) << url.toString();
        return nullptr;
    }

    const QString scheme = url.scheme();
    if (scheme == QLatin1String("memory") || scheme == QLatin1String("simple"))
        return ContainerPointer(new SimpleContainer);

    if (scheme == QLatin1String("file")) {
        const QString path = url.path(QUrl::FullyDecoded);
        if (url.fileName(QUrl::FullyDecoded).isEmpty() && path.endsWith(QLatin1Char('/')))
            return ContainerPointer(new DirectoryContainer(path));
        qCWarning(orlaxePersistanceContainerFactoryLogging) << "File container not supported.";
        qCDebug(orlaxePersistanceContainerFactoryLogging) << url;
        return nullptr;
    }

    qCInfo(orlaxePersistanceContainerFactoryLogging) << "No implementation found for url.";
    qCDebug(orlaxePersistanceContainerFactoryLogging) << url;
    return nullptr;
}

} // namespace persistance
} // namespace orlaxe
