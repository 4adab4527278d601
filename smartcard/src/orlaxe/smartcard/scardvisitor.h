#pragma once

#include <QSharedPointer>

namespace orlaxe {
namespace smartcard {

class PatientDataCard;
class PatientDataCard2;
class AnyCard;
class HealthProfCard;
class Elena1Card;
class SCardVisitor;

// How callers reach the concrete class of a card.
class SCardVisitor
{
public:
    virtual ~SCardVisitor() = default;
    virtual void visit(QSharedPointer<PatientDataCard> card) = 0;
    virtual void visit(QSharedPointer<PatientDataCard2> card) = 0;
    virtual void visit(QSharedPointer<AnyCard> card) = 0;
    virtual void visit(QSharedPointer<HealthProfCard> card) = 0;
    virtual void visit(QSharedPointer<Elena1Card> card) = 0;
};

class EnableSCCardVisitor
{
public:
    virtual ~EnableSCCardVisitor() = default;
    virtual void accept(SCardVisitor &visitor) = 0;
};

} // namespace smartcard
} // namespace orlaxe
