#pragma once

#include "scard.h"

#include <QByteArray>
#include <mutex>
#include <QString>

#include <atomic>
#include <sstream>

namespace orlaxe {
namespace smartcard {

// The health-professional card: the holder's EAN from its certificate and
// signatures with the card's key.
class HealthProfCard : public SCard
{
    Q_OBJECT

public:
    Q_INVOKABLE HealthProfCard(AbstractManagerPtr m, SCardReaderPtr reader);

    QString type() const override;
    void accept(SCardVisitor &visitor) override;

    // Read from the card once; later calls answer the stored digits.
    bool getEan(QString &ean);
    bool getLabel(QString &label);
    // Signature of the SHA-256 digest of in, appended to out.
    bool InternalAuth(std::stringstream &out, const std::stringstream &in) override;

public slots:
    void verifyPIN1(const QString &pin) override;
    void resetPIN1(const QString &puk) override;
    void verifyPUK(const QString &puk) override;
    void changePIN1(const QString &pin) override;

private:
    std::atomic<bool> m_pinVerified{false};
    std::mutex m_eanLock;
    QByteArray m_ean;
};

// The ELENA card: as the health-professional card, with stream accessors.
class Elena1Card : public SCard
{
    Q_OBJECT

public:
    Q_INVOKABLE Elena1Card(AbstractManagerPtr m, SCardReaderPtr reader);

    QString type() const override;
    void accept(SCardVisitor &visitor) override;

    bool getEAN(std::stringstream &ean);
    bool getLabel(std::stringstream &label);
    bool InternalAuth(std::stringstream &out, const std::stringstream &in) override;

public slots:
    void verifyPIN1(const QString &pin) override;
    void resetPIN1(const QString &puk) override;
    void verifyPUK(const QString &puk) override;
    void changePIN1(const QString &pin) override;

private:
    std::atomic<bool> m_pinVerified{false};
    std::mutex m_eanLock;
    QByteArray m_ean;
};

// Commands that the health-professional and ELENA cards share.
class ProfessionalCardCommands
{
public:
    // Reads the certificate and builds the 13 EAN characters from its
    // holder reference; false when a command fails or the certificate is
    // too short to hold them.
    static bool readEan(SCard &card, QByteArray *ean);
    static bool sign(SCard &card, std::stringstream &out, const std::stringstream &in);
    static void resetPin(SCard &card, const QString &puk);
};

} // namespace smartcard
} // namespace orlaxe
