#include "card/scardreadinitaldatavisitor.h"

#include "card/cardreader.h"

#include <orlaxe/smartcard/anycard.h>
#include <orlaxe/smartcard/healthprofcard.h>
#include <orlaxe/smartcard/patientdatacard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <QMetaObject>
#include <QTimer>

Q_LOGGING_CATEGORY(initialDataLogging, "ch.orlaxe.vumo-service.vumo.scardreadinitaldatavisitor")

using namespace orlaxe::smartcard;

SCardReadInitalDataVisitor::SCardReadInitalDataVisitor(CardReader *cardReader)
    : QObject(nullptr)
    , m_cardReader(cardReader)
{
}

SCardReadInitalDataVisitor::~SCardReadInitalDataVisitor() = default;

void SCardReadInitalDataVisitor::visit(QSharedPointer<PatientDataCard> card)
{
    readInsuranceCard(card);
}

void SCardReadInitalDataVisitor::visit(QSharedPointer<PatientDataCard2> card)
{
    readInsuranceCard(card);
}

void SCardReadInitalDataVisitor::visit(QSharedPointer<AnyCard>)
{
    qCDebug(initialDataLogging) << "No initial data to read for an unknown card.";
    deleteLater();
}

void SCardReadInitalDataVisitor::visit(QSharedPointer<HealthProfCard> card)
{
    // Fills the card's EAN cache, so that the remove event carries it even
    // though the card is gone by then.
    QString text;
    card->getLabel(text);
    if (!card->getEan(text))
        qCWarning(initialDataLogging) << "Could not read the EAN of the health-professional card.";
    deleteLater();
}

void SCardReadInitalDataVisitor::visit(QSharedPointer<Elena1Card>)
{
    qCDebug(initialDataLogging) << "No initial data to read for an ELENA card.";
    deleteLater();
}

void SCardReadInitalDataVisitor::readInsuranceCard(const QSharedPointer<PatientDataCard> &card)
{
    m_card = card;
    connect(card.data(), &PatientDataCard::adminDataAvailable, this, &SCardReadInitalDataVisitor::adminDataAvailable);
    // The read runs in the card's thread; its end is reported back here.
    // Only readFinished deletes this object, so it is alive until then, and
    // the card lives as long as this object holds it.
    PatientDataCard *raw = card.data();
    QTimer::singleShot(0, raw, [raw, self = this] {
        raw->readAdminData();
        QMetaObject::invokeMethod(self, "readFinished", Qt::AutoConnection);
    });
}

void SCardReadInitalDataVisitor::adminDataAvailable()
{
    report();
}

void SCardReadInitalDataVisitor::readFinished()
{
    if (!m_reported) {
        qCWarning(initialDataLogging) << "The administrative data of the insurance card could not be read.";
        report();
    }
    m_card.reset();
    deleteLater();
}

void SCardReadInitalDataVisitor::report()
{
    if (m_reported)
        return;
    m_reported = true;
    if (!m_cardReader || !m_card)
        return;
    // A card that left the reader meanwhile has had its remove event; an
    // insert event now would leave clients believing it is still there.
    const SCardReaderPtr reader = m_card->getReader();
    if (!reader || m_cardReader->GetCard(reader->getName()) != m_card) {
        qCDebug(initialDataLogging) << "Card left the reader before its data was read.";
        return;
    }
    m_cardReader->initialDataAvailable(m_card);
}
