#include "card/cardreader.h"

#include "card/convertcardvisitor.h"
#include "card/scardreadinitaldatavisitor.h"
#include "crm.pb.h"

#include <orlaxe/smartcard/provider.h>
#include <orlaxe/smartcard/scard.h>

#include <QMetaType>

Q_LOGGING_CATEGORY(cardReaderLogging, "ch.orlaxe.vumo-service.vumo.cardreader")

using namespace orlaxe::smartcard;

CardReader::CardReader(QSharedPointer<Provider> provider, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
{
    qRegisterMetaType<QSharedPointer<google::protobuf::Message>>("QSharedPointer<google::protobuf::Message>");
    qRegisterMetaType<SCardPtr>("orlaxe::smartcard::SCardPtr");
    qRegisterMetaType<SCardReaderPtr>("orlaxe::smartcard::SCardReaderPtr");
    if (!m_provider)
        return;
    Provider *p = m_provider.data();
    connect(p, &Provider::newStatus, this, &CardReader::scardNewStatus);
    connect(p, &Provider::log, this, &CardReader::scardLog);
    connect(p, &Provider::readerReady, this, &CardReader::scardReaderReady);
    connect(p, &Provider::cardReady, this, &CardReader::scardCardReady);
    connect(p, &Provider::keypadReady, this, &CardReader::scardKeypadReady);
    connect(p, &Provider::keypadInput, this, &CardReader::scardKeypadInput);
}

CardReader::~CardReader() = default;

QList<SCardReaderPtr> CardReader::getReaderList() const
{
    return m_provider ? m_provider->getReaderList() : QList<SCardReaderPtr>();
}

SCardPtr CardReader::GetCard(const QString &readerName) const
{
    return m_provider ? m_provider->getCardInReader(readerName) : SCardPtr();
}

QSharedPointer<Provider> CardReader::getProvider() const
{
    return m_provider;
}

void CardReader::scardNewStatus(qlonglong)
{
}

void CardReader::scardLog(int, QString)
{
}

void CardReader::scardCardReady(SCardPtr card, bool bReady)
{
    if (!card)
        return;
    qCDebug(cardReaderLogging) << card->type();
    if (bReady) {
        // Reports through initialDataAvailable once the card is read and
        // disposes of itself.
        auto *reader = new SCardReadInitalDataVisitor(this);
        card->accept(*reader);
        return;
    }
    // The card object still holds what was read at insertion.
    emitCardEvent(card, false);
}

void CardReader::scardReaderReady(SCardReaderPtr, bool)
{
}

void CardReader::scardKeypadReady(SCardPtr)
{
    m_lastKeypadCode = 0;
    m_lastKeypadCount = 0;
}

void CardReader::scardKeypadInput(SCardPtr, int count, int code)
{
    if (count == m_lastKeypadCount && code == m_lastKeypadCode) {
        qCritical() << "[CardReaderManager::KeypadInput][supress signal SigKeypadStatus][no change]";
        return;
    }
    m_lastKeypadCount = count;
    m_lastKeypadCode = code;
}

void CardReader::initialDataAvailable(SCardPtr card)
{
    if (card)
        emitCardEvent(card, true);
}

void CardReader::emitCardEvent(const SCardPtr &card, bool inserted)
{
    ConvertCardVisitor converter;
    card->accept(converter);
    Card *message = converter.result();
    if (!message) // a card class that accepts no visitor
        message = ConvertCardVisitor::createCard(card.data());

    auto *cardReady = new CardReadyEvent;
    cardReady->set_allocated_card(message);
    auto *data = new CrmEventData;
    data->set_allocated_card_ready(cardReady);
    auto *event = new CrmEvent;
    event->set_allocated_data(data);
    event->set_crm_event_type(CrmEventType_CardReady);
    cardReady->set_card_event_type(inserted ? CardEventType_Insert : CardEventType_Remove);

    emit crmEvent(QSharedPointer<google::protobuf::Message>(event));
}
