#include "patientdatacard.h"

#include "ech0064.h"
#include "strdump.h"

namespace orlaxe {
namespace smartcard {
namespace {

const char IdentificationFile[] = "\x2F\x06";
const char AdministrativeFile[] = "\x2F\x07";
const char SerialNumberFile[] = "\x2F\x05";

} // namespace

PatientDataCard::PatientDataCard(AbstractManagerPtr m, SCardReaderPtr reader)
    : SCard(std::move(m), std::move(reader))
{
}

PatientDataCard::~PatientDataCard() = default;

QString PatientDataCard::type() const
{
    return QStringLiteral("PDC1");
}

void PatientDataCard::accept(SCardVisitor &visitor)
{
    visitor.visit(sharedFromThis().objectCast<PatientDataCard>());
}

QString PatientDataCard::getAdminDataAsXml() const
{
    std::lock_guard<std::mutex> locker(m_xmlLock);
    return m_adminDataXml;
}

void PatientDataCard::readAdminData()
{
    if (m_adminData) {
        std::lock_guard<std::mutex> locker(m_xmlLock);
        m_adminDataXml.clear();
    }
    m_adminData.reset(new AdminData_t);
    if (!m_adminData->fromCard(this))
        return;
    std::stringstream xml;
    m_adminData->toXML(xml);
    const std::string bytes = xml.str();
    {
        std::lock_guard<std::mutex> locker(m_xmlLock);
        m_adminDataXml = QString::fromUtf8(bytes.data(), int(bytes.size()));
    }
    emit adminDataAvailable();
}

bool PatientDataCard::getEFICCSN(std::stringstream &out)
{
    if (!BeginTransaction())
        return false;
    const bool result = SelectMF(SerialNumberFile, nullptr) && ReadRecord(out, 1);
    EndTransaction();
    return result;
}

bool PatientDataCard::getEFID(std::stringstream &out)
{
    return readBin(out, IdentificationFile);
}

bool PatientDataCard::getEFAD(std::stringstream &out)
{
    return readBin(out, AdministrativeFile);
}

void PatientDataCard::verifyPIN1(const QString &pin)
{
    const bool result = verifyPIN(1, pin);
    emit verifyResult(result, getAttempsLeft());
}

void PatientDataCard::verifyPUK(const QString &puk)
{
    verifyPIN(4, puk);
}

void PatientDataCard::changePIN1(const QString &pin)
{
    changePIN(1, pin);
}

void PatientDataCard::resetPIN1(const QString &puk)
{
    bool result = false;
    if (keypadEntry() && BeginTransaction()) {
        const QByteArray bytes = puk.toUtf8();
        std::stringstream data(std::string(bytes.constData(), size_t(bytes.size())));
        result = Verify(data, 4) && ResetRetryCount(std::stringstream(), 0x11);
        EndTransaction();
    }
    emit resetResult(result);
}

PatientDataCard2::PatientDataCard2(AbstractManagerPtr m, SCardReaderPtr reader)
    : PatientDataCard(std::move(m), std::move(reader))
{
}

QString PatientDataCard2::type() const
{
    return QStringLiteral("PDC2");
}

void PatientDataCard2::accept(SCardVisitor &visitor)
{
    visitor.visit(sharedFromThis().objectCast<PatientDataCard2>());
}

bool PatientDataCard2::Select(const char *fid, EFInfo *info)
{
    if (!isConnected() || !fid)
        return false;
    std::string apdu;
    if (static_cast<unsigned char>(fid[0]) == 0x3F && fid[1] == 0x00)
        apdu = std::string("\x00\xA4\x00\x00\x02\x3F\x00\x00", 8);
    else
        apdu = std::string("\x00\xA4\x02\x0C\x02", 5) + std::string(fid, 2);
    logDump(apdu);
    std::string answer;
    if (!transmit(apdu, 258, &answer))
        return false;
    logDump(answer + char(SW1()) + char(SW2()));
    if (statusWord() != 0x9000)
        return false;
    if (info)
        info->Parse(reinterpret_cast<const unsigned char *>(answer.data()), answer.size());
    return true;
}

bool PatientDataCard2::SelectMF(const char *path, EFInfo *info)
{
    return Select("\x3F\x00", info) && Select(path, info);
}

} // namespace smartcard
} // namespace orlaxe
