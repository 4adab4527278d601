#include "healthprofcard.h"

#include "cvctools.h"
#include "strdump.h"

#include <QCryptographicHash>

namespace orlaxe {
namespace smartcard {
namespace {

const char HealthProfessionalDirectory[] = "\x48\x50";
const char CertificateDirectory[] = "\x80\x00";
const char CertificateFile[] = "\x43\x43";

// PKCS #1 v1.5 DigestInfo prefix of SHA-256.
const unsigned char Sha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

} // namespace

bool ProfessionalCardCommands::readEan(SCard &card, QByteArray *ean)
{
    std::stringstream certificate;
    if (!card.SelectMF(HealthProfessionalDirectory, nullptr) || !card.Select(CertificateDirectory, nullptr)
        || !card.Select(CertificateFile, nullptr) || !card.ReadBinary(certificate))
        return false;
    const std::string bytes = certificate.str();
    if (bytes.empty())
        return false;
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *length = CVCtools::findCHR(begin, bytes.size());
    // The length byte and seven value bytes must lie inside the certificate.
    if (size_t(length - begin) + 8 > bytes.size())
        return false;
    const auto digit = [](unsigned value) { return char(0x30 + value); };
    QByteArray digits;
    digits += digit(length[1] & 0x0F);
    for (int i = 2; i <= 7; ++i) {
        digits += digit(length[i] >> 4);
        digits += digit(length[i] & 0x0F);
    }
    *ean = digits;
    return true;
}

bool ProfessionalCardCommands::sign(SCard &card, std::stringstream &out, const std::stringstream &in)
{
    if (!card.isConnected())
        return false;
    const std::string input = in.str();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromRawData(input.data(), int(input.size())), QCryptographicHash::Sha256);

    std::string block("\x00\x01", 2);
    block.append(202, char(0xFF));
    block += char(0x00);
    block.append(reinterpret_cast<const char *>(Sha256DigestInfo), sizeof(Sha256DigestInfo));
    block.append(digest.constData(), size_t(digest.size()));

    std::string apdu("\x00\x2A\x9E\x9A\x00\x01\x00", 7);
    apdu += block;
    apdu.append(2, char(0x00));
    logDump(apdu);

    std::string signature;
    if (!card.transmit(apdu, 258, &signature) || card.statusWord() != 0x9000)
        return false;
    out.write(signature.data(), std::streamsize(signature.size()));
    return true;
}

void ProfessionalCardCommands::resetPin(SCard &card, const QString &puk)
{
    bool result = false;
    if (card.keypadEntry() && card.BeginTransaction()) {
        const QByteArray bytes = puk.toUtf8();
        std::stringstream data(std::string(bytes.constData(), size_t(bytes.size())));
        result = card.Verify(data, 2) && card.ResetRetryCount(std::stringstream(), 1);
        card.EndTransaction();
    }
    emit card.resetResult(result);
}

HealthProfCard::HealthProfCard(AbstractManagerPtr m, SCardReaderPtr reader)
    : SCard(std::move(m), std::move(reader))
{
}

QString HealthProfCard::type() const
{
    return QStringLiteral("HPC1");
}

void HealthProfCard::accept(SCardVisitor &visitor)
{
    visitor.visit(sharedFromThis().objectCast<HealthProfCard>());
}

bool HealthProfCard::getEan(QString &ean)
{
    // Held while reading, so two callers never interleave their commands.
    std::lock_guard<std::mutex> locker(m_eanLock);
    if (m_ean.isEmpty() && !ProfessionalCardCommands::readEan(*this, &m_ean))
        return false;
    ean = QString::fromUtf8(m_ean);
    return true;
}

bool HealthProfCard::getLabel(QString &label)
{
    label.clear();
    return true;
}

bool HealthProfCard::InternalAuth(std::stringstream &out, const std::stringstream &in)
{
    return ProfessionalCardCommands::sign(*this, out, in);
}

void HealthProfCard::verifyPIN1(const QString &pin)
{
    if (!m_pinVerified)
        m_pinVerified = verifyPIN(1, pin);
}

void HealthProfCard::resetPIN1(const QString &puk)
{
    ProfessionalCardCommands::resetPin(*this, puk);
}

void HealthProfCard::verifyPUK(const QString &puk)
{
    verifyPIN(2, puk);
}

void HealthProfCard::changePIN1(const QString &pin)
{
    changePIN(1, pin);
}

Elena1Card::Elena1Card(AbstractManagerPtr m, SCardReaderPtr reader)
    : SCard(std::move(m), std::move(reader))
{
}

QString Elena1Card::type() const
{
    return QStringLiteral("ELENA1");
}

void Elena1Card::accept(SCardVisitor &visitor)
{
    visitor.visit(sharedFromThis().objectCast<Elena1Card>());
}

bool Elena1Card::getEAN(std::stringstream &ean)
{
    std::lock_guard<std::mutex> locker(m_eanLock);
    if (m_ean.isEmpty() && !ProfessionalCardCommands::readEan(*this, &m_ean))
        return false;
    ean.str(m_ean.toStdString());
    return true;
}

bool Elena1Card::getLabel(std::stringstream &label)
{
    label.str(std::string());
    return true;
}

bool Elena1Card::InternalAuth(std::stringstream &out, const std::stringstream &in)
{
    return ProfessionalCardCommands::sign(*this, out, in);
}

void Elena1Card::verifyPIN1(const QString &pin)
{
    if (!m_pinVerified)
        m_pinVerified = verifyPIN(1, pin);
}

void Elena1Card::resetPIN1(const QString &puk)
{
    ProfessionalCardCommands::resetPin(*this, puk);
}

void Elena1Card::verifyPUK(const QString &puk)
{
    verifyPIN(2, puk);
}

void Elena1Card::changePIN1(const QString &pin)
{
    changePIN(1, pin);
}

} // namespace smartcard
} // namespace orlaxe
