#include "pcscmanager.h"

#include "provider.h"
#include "scard.h"
#include "scardreader.h"

#include <QMutexLocker>
#include <QThread>

#include <cstring>
#include <stdexcept>

namespace orlaxe {
namespace smartcard {

void PcscManager::checkReaderStatus()
{
    // The polling is being stopped: a pass still due begins no more.
    if (QThread::currentThread()->isInterruptionRequested())
        return;
    const ProviderPtr provider = m_provider.toStrongRef();
    if (!provider)
        return;

    try {
        if (m_readers.isEmpty()) {
            if (m_shuttingDown) {
                emit checkReaderStatusFinished();
                return;
            }
            qCDebug(orlaxeSmardcardPcscManagerLogging) << "No reader found -> retry";
            // List again before telling the provider: it forgets every reader
            // on noReaderFound, possibly in its own thread after readers that
            // this reset just announced, which would then stay unknown.
            reset();
            if (m_readers.isEmpty())
                emit noReaderFound();
            else
                emit checkReaderStatusFinished();
            return;
        }

        m_nameBuffers.clear();
        const int count = qMin(m_readers.size(), int(MaxPolledReaders));
        m_nameBuffers.reserve(count);
        for (int i = 0; i < count; ++i) {
            QByteArray name = m_readers.at(i).toUtf8();
            m_nameBuffers.push_back(name); // QByteArray keeps a NUL after its data
            m_states[i].szReader = m_nameBuffers.back().constData();
            m_states[i].dwCurrentState = m_states[i].dwEventState & ~DWORD(SCARD_STATE_CHANGED);
        }
        for (int i = count; i < MaxPolledReaders; ++i)
            m_states[i].szReader = nullptr;

        const LONG rv = GetStatusChange(500, m_states, DWORD(count));
        m_lastError = static_cast<quint32>(rv);
        if (rv == SCARD_S_SUCCESS) {
            qCDebug(orlaxeSmardcardPcscManagerLogging) << "Received new reader state";
            processStates(provider, count);
        } else if (contextLost(rv) && !m_shuttingDown) {
            // The service went away (and may be back): this context will
            // never work again, so start over with a fresh one.
            qCWarning(orlaxeSmardcardPcscManagerLogging).noquote()
                << "Reader service lost:" << lastErrStr() << "-> establish a new context.";
            initContext();
            reset();
        } else if (rv != SCARD_E_TIMEOUT) {
            qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << "Waiting for reader states failed:" << lastErrStr();
        }
        emit checkReaderStatusFinished();
    } catch (const std::runtime_error &error) {
        qCWarning(orlaxeSmardcardPcscManagerLogging) << "Fatal failure in pcsc manager.";
        qCDebug(orlaxeSmardcardPcscManagerLogging) << error.what();
        qCDebug(orlaxeSmardcardPcscManagerLogging) << "Removing the pcsc manager.";
        provider->removeManager(sharedFromThis());
    }
}

void PcscManager::processStates(const ProviderPtr &provider, int count)
{
    const AbstractManagerPtr self = sharedFromThis();
    for (int i = 0; i < count && i < m_readers.size() && i < MaxPolledReaders; ++i) {
        printReaderState(i);
        const DWORD ev = m_states[i].dwEventState;
        const DWORD cur = m_states[i].dwCurrentState;

        if (ev & (SCARD_STATE_IGNORE | SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) {
            {
                QMutexLocker locker(&m_lock);
                printReaderState(i);
            }
            if (!m_shuttingDown)
                reset();
            continue;
        }
        if (!(ev & SCARD_STATE_CHANGED))
            continue;

        qCDebug(orlaxeSmardcardPcscManagerLogging) << "State change detected.";
        {
            QMutexLocker locker(&m_lock);
            emit provider->newStatus(qlonglong(quint32(ev)));
        }

        const QString name = m_readers.at(i);
        if (ev & SCARD_STATE_PRESENT) {
            if (!(cur & SCARD_STATE_PRESENT)) {
                qCDebug(orlaxeSmardcardPcscManagerLogging) << "Card state changed to present -> New card detected.";
                QMutexLocker locker(&m_lock);
                logAtr(i);
                provider->newCard(self, name, QByteArray(reinterpret_cast<const char *>(m_states[i].rgbAtr),
                                                         int(qMin<DWORD>(m_states[i].cbAtr, MAX_ATR_SIZE))));
            } else {
                qCDebug(orlaxeSmardcardPcscManagerLogging)
                    << "Card state present, but has been before -> Something else changed.";
                if (ev & SCARD_STATE_MUTE) {
                    qCDebug(orlaxeSmardcardPcscManagerLogging) << "Card became unresponsive -> Remove card.";
                    QMutexLocker locker(&m_lock);
                    provider->removeCard(self, name);
                }
                if ((cur & SCARD_STATE_MUTE) && (ev & SCARD_STATE_INUSE)) {
                    qCDebug(orlaxeSmardcardPcscManagerLogging) << "Card became responsive again -> Add card.";
                    QMutexLocker locker(&m_lock);
                    logAtr(i);
                    provider->newCard(self, name, QByteArray(reinterpret_cast<const char *>(m_states[i].rgbAtr),
                                                             int(qMin<DWORD>(m_states[i].cbAtr, MAX_ATR_SIZE))));
                }
            }
        } else if (ev & SCARD_STATE_EMPTY) {
            qCDebug(orlaxeSmardcardPcscManagerLogging) << "Card state changed to empty -> Card removed.";
            QMutexLocker locker(&m_lock);
            if (const SCardPtr card = provider->getCardInReader(name))
                card->closeWithoutReset();
            provider->removeCard(self, name);
        } else {
            qCDebug(orlaxeSmardcardPcscManagerLogging) << "Unhandled State. Do nothing.";
            if (ev & SCARD_STATE_ATRMATCH)
                qCDebug(orlaxeSmardcardPcscManagerLogging) << "SCARD_STATE_ATRMATCH";
        }
    }
}

void PcscManager::logAtr(int index)
{
    QString text = QStringLiteral("ATR:");
    const DWORD length = qMin<DWORD>(m_states[index].cbAtr, MAX_ATR_SIZE);
    for (DWORD i = 0; i < length; ++i)
        text += QStringLiteral(" %1").arg(m_states[index].rgbAtr[i], 2, 16, QLatin1Char('0')).toUpper();
    qCInfo(orlaxeSmardcardPcscManagerLogging).noquote() << text;
}

void PcscManager::printReaderState(int index)
{
    const SCARD_READERSTATE &state = m_states[index];
    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote()
        << "State of reader" << (state.szReader ? state.szReader : "") << "  current state: "
        << QString::number(quint64(state.dwCurrentState), 16) << "  event state: "
        << QString::number(quint64(state.dwEventState), 16);
}

void PcscManager::reset()
{
    const ProviderPtr provider = m_provider.toStrongRef();
    if (!provider)
        return;

    const AbstractManagerPtr self = sharedFromThis();
    const QList<SCardPtr> cards = provider->getCardList(self);
    for (const SCardPtr &card : cards) {
        const SCardReaderPtr reader = card->getReader();
        provider->removeCard(self, reader ? reader->getName() : QString());
        card->destroy();
    }

    init();

    {
        QMutexLocker locker(&m_lock);
        const int count = qMin(m_readers.size(), int(MaxPolledReaders));
        for (int i = 0; i < count; ++i) {
            qCDebug(orlaxeSmardcardPcscManagerLogging) << "emit newStatus(0)";
            emit newStatus(0);
        }
    }
    std::memset(m_states, 0, sizeof(m_states));
}

} // namespace smartcard
} // namespace orlaxe
