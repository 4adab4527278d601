#include "scard.h"

#include "scardreader.h"

#include <QRegularExpression>

#include <exception>
#include <QThread>

Q_LOGGING_CATEGORY(scardSCardLogging, "ch.orlaxe.scard.SCard")

namespace orlaxe {
namespace smartcard {

std::atomic<quint64> SCard::currentId_{0};

SCard::SCard(AbstractManagerPtr manager, SCardReaderPtr reader, QObject *parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_reader(std::move(reader))
    , m_id(++currentId_)
{
    connect();
}

SCard::~SCard()
{
    if (m_connected && m_manager) {
        m_lastError = static_cast<quint32>(m_manager->Disconnect(m_card, m_closeWithoutReset ? SCARD_LEAVE_CARD : SCARD_RESET_CARD));
        qCDebug(scardSCardLogging).noquote() << QStringLiteral("%1: %2").arg(QStringLiteral("mngr->Disconnect"),
                                                                               QLatin1String(lastErrStr()));
    }
}

quint64 SCard::getNextId()
{
    return ++currentId_;
}

void SCard::destroy()
{
}

void SCard::connect()
{
    if (!m_manager || !m_reader)
        return;

    struct ProtocolRule
    {
        QRegularExpression pattern;
        DWORD protocols;
    };
    static const ProtocolRule rules[] = {
        {QRegularExpression(QStringLiteral(".*CHERRY.*"), QRegularExpression::CaseInsensitiveOption), 0xFFFFFFFFu},
        {QRegularExpression(QStringLiteral(".*")), SCARD_PROTOCOL_T1},
    };

    const QString readerName = m_reader->getName();
    DWORD protocols = SCARD_PROTOCOL_T1;
    QString matched;
    for (const ProtocolRule &rule : rules) {
        if (rule.pattern.match(readerName).hasMatch()) {
            protocols = rule.protocols;
            matched = rule.pattern.pattern();
            break;
        }
    }
    qCDebug(scardSCardLogging).noquote() << "Using protocol" << QString::number(quint64(protocols), 16) << "for reader matching"
                               << matched;

    const QByteArray name = readerName.toUtf8();
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD activeProtocol = 0;
        const LONG rv = m_manager->Connect(name.constData(), SCARD_SHARE_SHARED, protocols, &m_card, &activeProtocol);
        m_lastError = static_cast<quint32>(rv);
        qCDebug(scardSCardLogging).noquote()
            << QStringLiteral("%1: %2").arg(QStringLiteral("mngr->Connect"), QLatin1String(lastErrStr()));
        if (rv == SCARD_S_SUCCESS) {
            m_connected = true;
            break;
        }
        if (static_cast<quint32>(rv) == 0x80100069u) // SCARD_W_REMOVED_CARD
            break;
        qCDebug(scardSCardLogging) << "Pausing 1 s after the failed connection.";
        QThread::sleep(1);
    }

    char readerBuffer[1024] = {};
    DWORD readerLength = sizeof(readerBuffer);
    unsigned char atr[32] = {};
    DWORD atrLength = sizeof(atr);
    DWORD state = 0;
    DWORD protocol = 0;
    const LONG rv = m_manager->Status(m_card, readerBuffer, &readerLength, &state, &protocol, atr, &atrLength);
    if (m_connected)
        m_lastError = static_cast<quint32>(rv);
    qCDebug(scardSCardLogging) << "pdwState" << quint64(state);
    qCDebug(scardSCardLogging) << "pdwProtocol" << quint64(protocol);
}

bool SCard::BeginTransaction()
{
    if (!m_connected)
        return false;
    const LONG rv = m_manager->BeginTransaction(m_card);
    m_lastError = static_cast<quint32>(rv);
    qCDebug(scardSCardLogging).noquote()
        << QStringLiteral("%1: %2").arg(QStringLiteral("mngr->BeginTransaction"), QLatin1String(lastErrStr()));
    return rv == SCARD_S_SUCCESS;
}

bool SCard::EndTransaction()
{
    if (!m_connected)
        return false;
    const LONG rv = m_manager->EndTransaction(m_card, SCARD_LEAVE_CARD);
    m_lastError = static_cast<quint32>(rv);
    qCDebug(scardSCardLogging).noquote()
        << QStringLiteral("%1: %2").arg(QStringLiteral("mngr->EndTransaction"), QLatin1String(lastErrStr()));
    return rv == SCARD_S_SUCCESS;
}

bool SCard::readBin(std::stringstream &out, const char *path)
{
    if (!BeginTransaction())
        return false;
    const bool result = SelectMF(path, nullptr) && ReadBinary(out);
    EndTransaction();
    return result;
}

int SCard::getAttempsLeft() const
{
    if (!m_connected)
        return -1;
    if (SW1() == 0x90)
        return -1;
    if (SW1() == 0x63 && (SW2() & 0xF0) == 0xC0)
        return SW2() & 0x0F;
    return 0;
}

bool SCard::keypadEntry()
{
    if (!m_manager)
        return true;
    try {
        return m_manager->PushPIN(sharedFromThis(), false);
    } catch (const std::exception &e) {
        qCWarning(scardSCardLogging) << "PIN entry on the keypad failed:" << e.what();
        return false;
    }
}

bool SCard::verifyPIN(int ref, const QString &pin)
{
    m_statusWord = 0x9000;
    if (!pin.isEmpty() && !keypadEntry())
        return false;

    const QByteArray bytes = pin.toUtf8();
    std::stringstream data(std::string(bytes.constData(), size_t(bytes.size())));
    if (!BeginTransaction())
        return false;
    const bool result = Verify(data, ref);
    EndTransaction();
    return result;
}

bool SCard::changePIN(int ref, const QString &pin)
{
    m_statusWord = 0x9000;
    if (m_manager) {
        if (!keypadEntry() || !keypadEntry() || !m_manager->ComparePIN(sharedFromThis()))
            return false;
    }

    const QByteArray bytes = pin.toUtf8();
    const std::stringstream data(std::string(bytes.constData(), size_t(bytes.size())));
    if (!BeginTransaction())
        return false;
    const bool result = ChangeRefData(data, ref);
    EndTransaction();
    return result;
}

} // namespace smartcard
} // namespace orlaxe
