#include "abstractmanager.h"

#include "provider.h"
#include "scard.h"
#include "scardreader.h"

Q_LOGGING_CATEGORY(orlaxeSmartcardAbstractManagerLogging, "ch.orlaxe.scard.abstractmanager")

namespace orlaxe {
namespace smartcard {

AbstractManager::AbstractManager(const ProviderWeakPtr &provider)
    : QObject(nullptr)
    , m_provider(provider)
{
}

AbstractManager::~AbstractManager()
{
    qCDebug(orlaxeSmartcardAbstractManagerLogging) << "AbstractManager::~AbstractManager";
}

void AbstractManager::startup()
{
    initContext();
    reset();
}

} // namespace smartcard
} // namespace orlaxe
