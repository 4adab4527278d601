#include "card/convertcardvisitor.h"

#include "crm.pb.h"

#include <orlaxe/smartcard/anycard.h>
#include <orlaxe/smartcard/healthprofcard.h>
#include <orlaxe/smartcard/patientdatacard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <sstream>

Q_LOGGING_CATEGORY(convertCardVisitorLogging, "ch.orlaxe.vumo-service.vumo.convertcardvisitor")

using namespace orlaxe::smartcard;

namespace {

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

Card *insuranceCard(PatientDataCard *card, CardType type)
{
    Card *message = ConvertCardVisitor::createCard(card);
    message->set_type(type);
    auto *data = new PatientCardData;
    data->set_admindata(utf8(card->getAdminDataAsXml()));
    message->mutable_data()->set_allocated_pdc_data(data);
    return message;
}

} // namespace

Card *ConvertCardVisitor::createCard(SCard *card)
{
    auto *message = new Card;
    message->set_id(card->id());
    auto *reader = new Reader;
    // Clients only know the class of an ordinary reader.
    reader->set_cls(ReaderClass_Class2);
    if (const SCardReaderPtr scardReader = card->getReader()) {
        reader->set_host(utf8(scardReader->getHost()));
        reader->set_name(utf8(scardReader->getName()));
    }
    message->set_allocated_reader(reader);
    message->set_allocated_data(new CardData);
    return message;
}

void ConvertCardVisitor::visit(QSharedPointer<PatientDataCard> card)
{
    qCDebug(convertCardVisitorLogging) << "Visiting PatientDataCardPtr.";
    m_card = insuranceCard(card.data(), CardType_PDC1);
}

void ConvertCardVisitor::visit(QSharedPointer<PatientDataCard2> card)
{
    qCDebug(convertCardVisitorLogging) << "Visiting PatientDataCard2Ptr.";
    m_card = insuranceCard(card.data(), CardType_PDC2);
}

void ConvertCardVisitor::visit(QSharedPointer<AnyCard> card)
{
    qCDebug(convertCardVisitorLogging) << "Visiting AnyCardPtr.";
    m_card = createCard(card.data());
    m_card->set_type(CardType_ANY);
}

void ConvertCardVisitor::visit(QSharedPointer<HealthProfCard> card)
{
    qCDebug(convertCardVisitorLogging) << "Visiting HealthProfCardPtr.";
    m_card = createCard(card.data());
    m_card->set_type(CardType_HPC);
    auto *data = new HealthProfessionalCardData;
    QString text;
    if (card->getLabel(text))
        data->set_label(utf8(text));
    if (card->getEan(text))
        data->set_ean(utf8(text));
    m_card->mutable_data()->set_allocated_hpc_data(data);
}

void ConvertCardVisitor::visit(QSharedPointer<Elena1Card> card)
{
    qCDebug(convertCardVisitorLogging) << "Visiting Elena1CardPtr.";
    m_card = createCard(card.data());
    // Clients treat the ELENA card as a health-professional card.
    m_card->set_type(CardType_HPC);
    auto *data = new HealthProfessionalCardData;
    std::stringstream text;
    if (card->getLabel(text))
        data->set_label(text.str());
    if (card->getEAN(text))
        data->set_ean(text.str());
    m_card->mutable_data()->set_allocated_hpc_data(data);
}
