#pragma once

#include <orlaxe/smartcard/scardvisitor.h>

#include <QLoggingCategory>
#include <QSharedPointer>

class Card;

namespace orlaxe {
namespace smartcard {
class SCard;
}
} // namespace orlaxe

Q_DECLARE_LOGGING_CATEGORY(convertCardVisitorLogging)

// Turns one card object into its Card message. Used for one card: construct,
// let the card accept it, take result().
class ConvertCardVisitor : public orlaxe::smartcard::SCardVisitor
{
public:
    ConvertCardVisitor() = default;

    void visit(QSharedPointer<orlaxe::smartcard::PatientDataCard> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::PatientDataCard2> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::AnyCard> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::HealthProfCard> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::Elena1Card> card) override;

    // The message of the last visit, null before the first. The caller owns
    // it from then on.
    Card *result() const { return m_card; }

    // Id, reader and an empty data part: what every card message has.
    static Card *createCard(orlaxe::smartcard::SCard *card);

private:
    Card *m_card = nullptr;
};
