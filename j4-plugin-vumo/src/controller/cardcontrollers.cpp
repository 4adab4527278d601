#include "controller/cardcontrollers.h"

#include "card/convertcardvisitor.h"
#include "crm.pb.h"

#include <orlaxe/smartcard/provider.h>
#include <orlaxe/smartcard/scard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <memory>

CardListController::CardListController(QSharedPointer<MessageFilter> messageFilter)
    : m_messageFilter(std::move(messageFilter))
{
}

CardListController::~CardListController() = default;

void CardListController::process()
{
    CardList list;
    // A copy of the provider's cards, taken under its lock; the shared
    // cards stay valid while they are converted here.
    const QList<orlaxe::smartcard::SCardPtr> cards =
        m_provider ? m_provider->getCardList() : QList<orlaxe::smartcard::SCardPtr>();
    for (const orlaxe::smartcard::SCardPtr &card : cards) {
        ConvertCardVisitor visitor;
        card->accept(visitor);
        std::unique_ptr<Card> message(visitor.result());
        if (!message)
            message.reset(ConvertCardVisitor::createCard(card.data()));
        if (!m_messageFilter || m_messageFilter->isValid(message.get()))
            *list.add_cards() = *message;
    }
    QByteArray body;
    m_jsonProcessor.setFormatSource(&list);
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    respondOk(body);
}

void ReaderListController::process()
{
    ReaderList list;
    const QList<orlaxe::smartcard::SCardReaderPtr> readers =
        m_provider ? m_provider->getReaderList() : QList<orlaxe::smartcard::SCardReaderPtr>();
    for (const orlaxe::smartcard::SCardReaderPtr &reader : readers) {
        Reader *entry = list.add_readers();
        entry->set_cls(ReaderClass_Class2);
        entry->set_host(reader->getHost().toStdString());
        entry->set_name(reader->getName().toStdString());
    }
    QByteArray body;
    m_jsonProcessor.setFormatSource(&list);
    m_jsonProcessor.format(body);
    m_jsonProcessor.setFormatSource(nullptr);
    respondOk(body);
}
