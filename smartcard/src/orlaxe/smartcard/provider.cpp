#include "provider.h"

#include "abstractmanager.h"
#include "cardfactory.h"
#include "scard.h"
#include "scardreader.h"

#include <QMetaType>
#include <QTimer>

Q_LOGGING_CATEGORY(scardProviderLogging, "ch.orlaxe.scard.provider")

namespace orlaxe {
namespace smartcard {

Provider::Provider(QObject *parent)
    : QObject(parent)
{
    // Queued signals look their argument types up by these names.
    qRegisterMetaType<SCardPtr>("orlaxe::smartcard::SCardPtr");
    qRegisterMetaType<SCardReaderPtr>("orlaxe::smartcard::SCardReaderPtr");
}

Provider::~Provider() = default;

void Provider::addManager(AbstractManagerPtr manager)
{
    qCDebug(scardProviderLogging) << "addManager()";
    if (!manager)
        return;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_managers.append(manager);
    }
    connect(manager.data(), SIGNAL(checkReaderStatusFinished()), this, SLOT(checkReaderStatusFinished()));
    connect(manager.data(), SIGNAL(noReaderFound()), this, SLOT(noReaderFoundHandler()));
    manager->startup();
    QTimer::singleShot(0, Qt::PreciseTimer, manager.data(), &AbstractManager::checkReaderStatus);
}

void Provider::removeManager(AbstractManagerPtr manager)
{
    qCDebug(scardProviderLogging) << "removeManager()";
    bool known = false;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        known = manager && m_managers.contains(manager);
    }
    if (known) {
        const QList<SCardPtr> cards = getCardList(manager);
        for (const SCardPtr &card : cards)
            removeCard(card);
    }
    std::lock_guard<std::mutex> locker(m_lock);
    m_managers.removeOne(manager);
}

QList<AbstractManagerPtr> Provider::getManagers() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_managers;
}

bool Provider::haveReaders() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return !m_readers.isEmpty();
}

QList<SCardReaderPtr> Provider::getReaderList() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_readers.values();
}

QList<SCardPtr> Provider::getCardList() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_cards.values();
}

QList<SCardPtr> Provider::getCardList(AbstractManagerPtr manager) const
{
    QList<SCardPtr> result;
    std::lock_guard<std::mutex> locker(m_lock);
    for (const SCardPtr &card : m_cards) {
        if (card && card->getManager() == manager)
            result.append(card);
    }
    return result;
}

SCardPtr Provider::getCardInReader(const QString &readerName) const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_cards.value(readerName);
}

SCardPtr Provider::getCardInReader(SCardReaderPtr reader) const
{
    if (!reader)
        return SCardPtr();
    return getCardInReader(reader->getName());
}

void Provider::newReader(AbstractManagerPtr, QString name)
{
    qCDebug(scardProviderLogging) << "newReader()";
    if (name.isEmpty())
        return;
    SCardReaderPtr reader;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_readers.contains(name))
            return;
        reader = SCardReaderPtr(new SCardReader(name, nullptr));
        m_readers.insert(name, reader);
    }
    emit readerReady(reader, true);
}

void Provider::removeReader(AbstractManagerPtr, QString name)
{
    qCDebug(scardProviderLogging) << "removeReader()";
    SCardReaderPtr reader;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        reader = m_readers.take(name);
    }
    if (reader)
        emit readerReady(reader, false);
}

void Provider::newCard(AbstractManagerPtr manager, const QString &readerName, const QByteArray &atr)
{
    qCDebug(scardProviderLogging) << "newCard()";
    if (!manager || readerName.isEmpty())
        return;
    SCardReaderPtr reader;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        reader = m_readers.value(readerName);
    }
    if (!reader)
        return;
    // Connecting the card may take seconds; the maps stay free meanwhile.
    const SCardPtr card = CardFactory::create(manager, reader, atr);
    if (!card)
        return;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // A card announced again (unresponsive at first, then answering)
        // gets a new object; the one it replaces must not reset it.
        if (const SCardPtr previous = m_cards.value(readerName))
            previous->closeWithoutReset();
        m_cards.insert(readerName, card);
    }
    emit cardReady(card, true);
}

void Provider::removeCard(AbstractManagerPtr, const QString &readerName)
{
    qCDebug(scardProviderLogging) << "removeCard(manager, readerName)";
    SCardPtr card;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        card = m_cards.value(readerName);
    }
    if (!card)
        return;
    card->destroy();
    emit cardReady(card, false);
    std::lock_guard<std::mutex> locker(m_lock);
    // Only this card: another may have taken its place meanwhile.
    if (m_cards.value(readerName) == card)
        m_cards.remove(readerName);
}

void Provider::removeCard(SCardPtr card)
{
    qCDebug(scardProviderLogging) << "removeCard(card)";
    if (!card)
        return;
    card->destroy();
    emit cardReady(card, false);
    std::lock_guard<std::mutex> locker(m_lock);
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
        if (it.value() == card) {
            m_cards.erase(it);
            break;
        }
    }
}

void Provider::start()
{
    const QList<AbstractManagerPtr> managers = getManagers();
    for (const AbstractManagerPtr &manager : managers)
        manager->startup();
    for (const AbstractManagerPtr &manager : managers)
        QTimer::singleShot(0, Qt::PreciseTimer, manager.data(), &AbstractManager::checkReaderStatus);
}

void Provider::stop()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_stopped = true;
}

void Provider::resetManagers()
{
    for (const AbstractManagerPtr &manager : getManagers())
        manager->reset();
    std::lock_guard<std::mutex> locker(m_lock);
    m_cards.clear();
}

void Provider::checkReaderStatusFinished()
{
    auto *manager = qobject_cast<AbstractManager *>(sender());
    if (!manager)
        return;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_stopped)
            return;
    }
    QTimer::singleShot(50, Qt::PreciseTimer, manager, &AbstractManager::checkReaderStatus);
}

void Provider::noReaderFoundHandler()
{
    auto *manager = qobject_cast<AbstractManager *>(sender());
    if (!manager)
        return;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_readers.clear();
        if (m_stopped)
            return;
    }
    constexpr int pauseMs = 5000;
    qCDebug(scardProviderLogging) << "No reader found; the next pass in" << pauseMs << "ms.";
    QTimer::singleShot(pauseMs, Qt::CoarseTimer, manager, &AbstractManager::checkReaderStatus);
}

} // namespace smartcard
} // namespace orlaxe
