#pragma once

#include "scard.h"

#include <QString>

namespace orlaxe {
namespace smartcard {

// Any card the factory does not know; it refuses every PIN operation.
class AnyCard : public SCard
{
    Q_OBJECT

public:
    AnyCard(AbstractManagerPtr m, SCardReaderPtr reader, const QString &typeName);

    QString type() const override;

public slots:
    void verifyPIN1(const QString &pin) override;
    void resetPIN1(const QString &puk) override;
    void verifyPUK(const QString &puk) override;
    void changePIN1(const QString &pin) override;
    void accept(orlaxe::smartcard::SCardVisitor &visitor) override;

private:
    QString m_type;
};

} // namespace smartcard
} // namespace orlaxe
