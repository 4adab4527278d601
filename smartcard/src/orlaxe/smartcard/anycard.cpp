#include "anycard.h"

namespace orlaxe {
namespace smartcard {

AnyCard::AnyCard(AbstractManagerPtr m, SCardReaderPtr reader, const QString &typeName)
    : SCard(std::move(m), std::move(reader))
    , m_type(typeName)
{
}

QString AnyCard::type() const
{
    return m_type;
}

void AnyCard::verifyPIN1(const QString &)
{
    emit verifyResult(false, -1);
}

void AnyCard::resetPIN1(const QString &)
{
    emit resetResult(false);
}

void AnyCard::verifyPUK(const QString &)
{
    emit verifyResult(false, -1);
}

void AnyCard::changePIN1(const QString &)
{
    emit changeResult(false);
}

void AnyCard::accept(SCardVisitor &visitor)
{
    visitor.visit(sharedFromThis().objectCast<AnyCard>());
}

} // namespace smartcard
} // namespace orlaxe
