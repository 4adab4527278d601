// The insurance card's medical data, card-to-card authentication and its
// data-protection flags.
#include "patientdatacard.h"

#include "cvctools.h"
#include "pdcdataprotection.h"
#include "simpletlv.h"

#include <fstream>
#include <vector>

namespace orlaxe {
namespace smartcard {

namespace {

const char MedicalDirectory[] = "\xDF\x01";
const char MasterFile[] = "\x3F\x00";
const char KeyReferenceFile[] = "\x00\x1C";
const char PinRequirementFile[] = "\x00\x11";
const char Bgtd[] = "\x1F\x01";
const char Immd[] = "\x1F\x02";
const char Tpld[] = "\x1F\x03";
const char Khuf[] = "\x1F\x04";
const char Zuse[] = "\x1F\x05";
const char Medi[] = "\x1F\x06";
const char Allg[] = "\x1F\x07";
const char Addr[] = "\x1F\x08";
const char Verf[] = "\x1F\x09";
constexpr size_t RecordSize = 263;

// Ends a begun transaction on every path.
class Transaction
{
public:
    explicit Transaction(SCard &card) : m_card(card), m_begun(card.BeginTransaction()) {}
    ~Transaction()
    {
        if (m_begun)
            m_card.EndTransaction();
    }
    bool begun() const { return m_begun; }

private:
    SCard &m_card;
    bool m_begun;
};

// The first object with tag 86 or 89 decides: length 1 and value 00 is on.
bool securityAttributeOn(const std::string &proprietary)
{
    size_t pos = 0;
    while (pos + 2 <= proprietary.size()) {
        const unsigned char tag = static_cast<unsigned char>(proprietary[pos]);
        const size_t length = static_cast<unsigned char>(proprietary[pos + 1]);
        if (tag == 0x86 || tag == 0x89)
            return length == 1 && pos + 2 < proprietary.size() && proprietary[pos + 2] == '\0';
        pos += 2 + length;
    }
    return false;
}

std::string readFile(const std::string &path, bool *ok)
{
    *ok = false;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return std::string();
    std::string content;
    char block[1024];
    while (file.read(block, sizeof block) || file.gcount() > 0)
        content.append(block, size_t(file.gcount()));
    *ok = file.eof() && !file.bad();
    return content;
}

} // namespace

bool PatientDataCard::getEFBGTD(std::stringstream &out)
{
    if (!m_c2cDone)
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    return SelectMF(MedicalDirectory, nullptr) && Select(Bgtd, nullptr) && ReadBinary(out);
}

bool PatientDataCard::setEFBGTD(std::stringstream &in)
{
    if (!m_c2cDone)
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    return SelectMF(MedicalDirectory, nullptr) && Select(Bgtd, nullptr) && UpdateBinary(in);
}

bool PatientDataCard::readRecordFile(const char *fid, std::stringstream &out)
{
    if (!m_c2cDone)
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    EFInfo info;
    if (!SelectMF(MedicalDirectory, nullptr) || !Select(fid, &info))
        return false;
    for (quint64 n = 1; n <= info.numberOfRecords; ++n) {
        std::stringstream record;
        if (!ReadRecord(record, unsigned(n)))
            return false;
        const simpleTLV object(record);
        out.write(object.encoding.data(), std::streamsize(object.encoding.size()));
    }
    return true;
}

// A failed write stops at once and reports failure: the records after it
// keep their data.
bool PatientDataCard::writeRecordFile(const char *fid, std::stringstream &in)
{
    if (!m_c2cDone)
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    EFInfo info;
    if (!SelectMF(MedicalDirectory, nullptr) || !Select(fid, &info))
        return false;
    quint64 written = 0;
    for (;;) {
        simpleTLV object(in);
        if (object.isEmpty())
            break;
        object.fillUp(RecordSize);
        std::stringstream record(object.encoding);
        const bool ok = written < info.numberOfRecords ? UpdateRecord(record, unsigned(written + 1))
                                                        : AppendRecord(record);
        if (!ok)
            return false;
        ++written;
    }
    simpleTLV empty(0x00, std::string());
    empty.fillUp(RecordSize);
    bool cleared = false;
    for (quint64 n = written + 1; n <= info.numberOfRecords; ++n) {
        std::stringstream record(empty.encoding);
        if (!UpdateRecord(record, unsigned(n)))
            return false;
        cleared = true;
    }
    // Nothing written at all is no success.
    return written > 0 || cleared;
}

bool PatientDataCard::getEFIMMD(std::stringstream &out) { return readRecordFile(Immd, out); }
bool PatientDataCard::setEFIMMD(std::stringstream &in) { return writeRecordFile(Immd, in); }
bool PatientDataCard::getEFTPLD(std::stringstream &out) { return readRecordFile(Tpld, out); }
bool PatientDataCard::setEFTPLD(std::stringstream &in) { return writeRecordFile(Tpld, in); }
bool PatientDataCard::getEFKHUF(std::stringstream &out) { return readRecordFile(Khuf, out); }
bool PatientDataCard::setEFKHUF(std::stringstream &in) { return writeRecordFile(Khuf, in); }
bool PatientDataCard::getEFZUSE(std::stringstream &out) { return readRecordFile(Zuse, out); }
bool PatientDataCard::setEFZUSE(std::stringstream &in) { return writeRecordFile(Zuse, in); }
bool PatientDataCard::getEFMEDI(std::stringstream &out) { return readRecordFile(Medi, out); }
bool PatientDataCard::setEFMEDI(std::stringstream &in) { return writeRecordFile(Medi, in); }
bool PatientDataCard::getEFALLG(std::stringstream &out) { return readRecordFile(Allg, out); }
bool PatientDataCard::setEFALLG(std::stringstream &in) { return writeRecordFile(Allg, in); }
bool PatientDataCard::getEFADDR(std::stringstream &out) { return readRecordFile(Addr, out); }
bool PatientDataCard::setEFADDR(std::stringstream &in) { return writeRecordFile(Addr, in); }
bool PatientDataCard::getEFVERF(std::stringstream &out) { return readRecordFile(Verf, out); }
bool PatientDataCard::setEFVERF(std::stringstream &in) { return writeRecordFile(Verf, in); }

bool PatientDataCard::c2c(SCard *hpc, const char *directory)
{
    if (m_c2cDone)
        return true;
    if (!hpc)
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;

    std::stringstream keyReference;
    if (!SelectMF(KeyReferenceFile, nullptr) || !ReadRecord(keyReference, 1))
        return false;
    const std::string keyRef = keyReference.str();

    std::stringstream hpcCertificate;
    if (!hpc->SelectMF("\x48\x50", nullptr) || !hpc->Select("\x80\x00", nullptr) || !hpc->Select("\x43\x43", nullptr)
        || !hpc->ReadBinary(hpcCertificate))
        return false;
    const std::string certificate = hpcCertificate.str();

    std::string path = directory ? directory : "";
    if (!path.empty())
        path += "/";
    path += "cvc_ca_org_hpc.der";
    bool read = false;
    const std::string authority = readFile(path, &read);
    if (!read)
        return false;

    const auto bytes = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
    const unsigned char *authorityChr = CVCtools::findCHR(bytes(authority), authority.size());
    const unsigned char *hpcChr = CVCtools::findCHR(bytes(certificate), certificate.size());
    const size_t authorityRest = authority.size() - size_t(authorityChr - bytes(authority));
    const size_t hpcRest = certificate.size() - size_t(hpcChr - bytes(certificate));
    if (!MSESetDst(bytes(keyRef), keyRef.size()) || !PSOVerifyCert(bytes(authority), authority.size())
        || !MSESetDst(authorityChr, authorityRest) || !PSOVerifyCert(bytes(certificate), certificate.size()))
        return false;

    std::stringstream challenge;
    if (!MSESetAt(hpcChr, hpcRest) || !GetChallenge(challenge, 8))
        return false;

    std::stringstream signature;
    if (!hpc->Select("\x50\x4B", nullptr) || !hpc->InternalAuth(signature, challenge))
        return false;
    if (!ExternalAuth(signature))
        return false;
    m_c2cDone = true;
    return true;
}

bool PatientDataCard::enablePIN1(bool enable, const QString &pin)
{
    if (!keypadEntry())
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    EFInfo info;
    if (!Select(PinRequirementFile, &info))
        return false;
    const QByteArray bytes = pin.toUtf8();
    const std::stringstream data(std::string(bytes.constData(), size_t(bytes.size())));
    return enable ? EnableVerificationRequirement(data, 0) : DisableVerificationRequirement(data, 0);
}

bool PatientDataCard::readSecurityFlag(const char *dfPath, const char *fid, bool *flag)
{
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    EFInfo info;
    const bool selected = dfPath ? SelectMF(dfPath, nullptr) && Select(fid, &info) : Select(fid, &info);
    if (!selected)
        return false;
    *flag = securityAttributeOn(info.proprietary);
    return true;
}

bool PatientDataCard::getDataProtection(PdcDataProtection &flags, bool generalOnly)
{
    bool on = false;
    if (!readSecurityFlag(nullptr, MasterFile, &on))
        return false;
    flags.clear();
    flags.set(PdcDataProtection::GENERAL, on);
    if (generalOnly)
        return true;
    for (int c = PdcDataProtection::BGTD; c <= PdcDataProtection::ALLG; ++c) {
        if (!readSecurityFlag(MedicalDirectory, PdcDataProtection::getEF(c), &on))
            return false;
        flags.set(PdcDataProtection::Category(c), on);
    }
    return true;
}

bool PatientDataCard::setDataProtection(const PdcDataProtection &flags, const std::string &pin)
{
    const RetainPinStack retain(this);
    if (!enablePIN1(flags.get(PdcDataProtection::GENERAL), QString::fromLatin1(pin.data(), int(pin.size()))))
        return false;
    for (int c = PdcDataProtection::BGTD; c <= PdcDataProtection::ALLG; ++c) {
        Transaction transaction(*this);
        if (!transaction.begun())
            return false;
        const std::stringstream data(pin);
        if (!SelectMF(MedicalDirectory, nullptr) || !Select(PdcDataProtection::getEF(c), nullptr))
            return false;
        const bool ok = flags.get(PdcDataProtection::Category(c)) ? EnableVerificationRequirement(data, 1)
                                                                  : DisableVerificationRequirement(data, 1);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace smartcard
} // namespace orlaxe
