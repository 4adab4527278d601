// ISO 7816-4 commands of the card base.
#include "scard.h"

#include <vector>

namespace orlaxe {
namespace smartcard {
namespace {

constexpr size_t NoDataCapacity = 2;
constexpr size_t DataCapacity = 258;
constexpr size_t RecordCapacity = 514;

std::string header(unsigned char ins, unsigned char p1, unsigned char p2)
{
    return std::string{char(0x00), char(ins), char(p1), char(p2)};
}

bool validRecord(unsigned int record)
{
    return record >= 1 && record <= 254;
}

} // namespace

bool SCard::transmit(const std::string &apdu, size_t capacity, std::string *data)
{
    std::vector<unsigned char> answer(capacity, 0);
    DWORD answerLength = DWORD(capacity);
    const LONG rv = m_manager->Transmit(m_card, SCARD_PCI_T1, reinterpret_cast<const unsigned char *>(apdu.data()),
                                        DWORD(apdu.size()), nullptr, answer.data(), &answerLength);
    m_lastError = static_cast<quint32>(rv);
    qCDebug(scardSCardLogging).noquote()
        << QStringLiteral("%1: %2").arg(QStringLiteral("mngr->Transmit"), QLatin1String(lastErrStr()));
    if (rv != SCARD_S_SUCCESS)
        return false;
    // Without a status word there is nothing to judge the answer by.
    if (answerLength < 2 || answerLength > capacity)
        return false;
    m_statusWord = quint16(answer[answerLength - 2] << 8 | answer[answerLength - 1]);
    if (data)
        data->assign(reinterpret_cast<const char *>(answer.data()), answerLength - 2);
    return true;
}

bool SCard::appendLc(std::string &apdu, size_t length, LcForm form)
{
    if (length == 0)
        return true;
    if (length <= 255) {
        apdu += char(length);
        return true;
    }
    if (form == LcForm::Short)
        return false;
    apdu += char(0x00);
    apdu += char((length >> 8) & 0xFF);
    apdu += char(length & 0xFF);
    return true;
}

// Commands whose data field may be empty: an empty field is sent as a lone
// zero byte after the header.
bool SCard::sendSimple(unsigned char ins, unsigned char p1, unsigned char p2, const std::string &data, LcForm form)
{
    // Three length bytes carry at most 65535.
    if (data.size() > (form == LcForm::Short ? 255u : 0xFFFFu))
        return false;
    if (!m_connected)
        return false;
    std::string apdu = header(ins, p1, p2);
    if (data.empty()) {
        apdu += char(0x00);
    } else {
        appendLc(apdu, data.size(), form);
        apdu += data;
    }
    return transmit(apdu, NoDataCapacity, nullptr) && m_statusWord == 0x9000;
}

bool SCard::sendOptionalData(unsigned char ins, unsigned char p1WithData, unsigned char p1Without, unsigned char p2,
                             const std::string &data)
{
    if (data.size() > 255 || !m_connected)
        return false;
    std::string apdu = header(ins, data.empty() ? p1Without : p1WithData, p2);
    if (data.empty()) {
        apdu += char(0x00);
    } else {
        apdu += char(data.size());
        apdu += data;
        apdu += char(0x00);
    }
    return transmit(apdu, DataCapacity, nullptr) && m_statusWord == 0x9000;
}

bool SCard::ReadBinary(std::stringstream &out)
{
    if (!m_connected)
        return false;
    quint16 offset = 0;
    for (;;) {
        // P1 carries only 15 bits of offset; stop rather than wrap.
        if (offset > 0x7FFF)
            return false;
        const std::string apdu = header(0xB0, (offset >> 8) & 0x7F, offset & 0xFF) + char(0x00);
        std::string data;
        if (!transmit(apdu, DataCapacity, &data))
            return false;
        if (m_statusWord == 0x9000) {
            if (data.empty())
                return false;
            out.write(data.data(), std::streamsize(data.size()));
            offset = quint16(offset + data.size());
            continue;
        }
        return m_statusWord == 0x6A86 || m_statusWord == 0x6B00;
    }
}

bool SCard::selectCommand(unsigned char p1, unsigned char p2, const char *fid, EFInfo *info)
{
    if (!m_connected)
        return false;
    std::string apdu = header(0xA4, p1, p2) + char(0x02);
    if (fid) {
        apdu.append(fid, 2);
        apdu += char(0x00);
    }
    std::string data;
    if (!transmit(apdu, DataCapacity, &data) || m_statusWord != 0x9000)
        return false;
    if (info)
        info->Parse(reinterpret_cast<const unsigned char *>(data.data()), data.size());
    return true;
}

bool SCard::Select(const char *fid, EFInfo *info)
{
    return selectCommand(0x00, 0x00, fid, info);
}

bool SCard::SelectMF(const char *path, EFInfo *info)
{
    return selectCommand(0x08, 0x0C, path, info);
}

bool SCard::UpdateBinary(const std::stringstream &data)
{
    return sendSimple(0xD6, 0x00, 0x00, data.str(), LcForm::ShortOrExtended);
}

bool SCard::ReadRecord(std::stringstream &out, unsigned int record)
{
    if (!validRecord(record) || !m_connected)
        return false;
    const std::string apdu = header(0xB2, record, 0x04) + std::string(3, char(0x00));
    std::string data;
    if (!transmit(apdu, RecordCapacity, &data) || m_statusWord != 0x9000)
        return false;
    out.write(data.data(), std::streamsize(data.size()));
    return true;
}

bool SCard::WriteRecord(const std::stringstream &data, unsigned int record)
{
    return validRecord(record) && sendSimple(0xD2, record, 0x04, data.str(), LcForm::ShortOrExtended);
}

bool SCard::UpdateRecord(const std::stringstream &data, unsigned int record)
{
    return validRecord(record) && sendSimple(0xDC, record, 0x04, data.str(), LcForm::ShortOrExtended);
}

bool SCard::AppendRecord(const std::stringstream &data)
{
    return sendSimple(0xE2, 0x00, 0x00, data.str(), LcForm::ShortOrExtended);
}

bool SCard::EraseRecord(unsigned int record)
{
    if (!validRecord(record) || !m_connected)
        return false;
    return transmit(header(0x0C, record, 0x04), NoDataCapacity, nullptr) && m_statusWord == 0x9000;
}

bool SCard::GetChallenge(std::stringstream &out, unsigned long length)
{
    if (length > 255 || !m_connected)
        return false;
    std::string data;
    if (!transmit(header(0x84, 0x00, 0x00) + char(length), DataCapacity, &data) || m_statusWord != 0x9000)
        return false;
    out.write(data.data(), std::streamsize(data.size()));
    return true;
}

bool SCard::InternalAuth(std::stringstream &out, const std::stringstream &challenge)
{
    const std::string input = challenge.str();
    if (input.size() > 255 || !m_connected)
        return false;
    const std::string apdu = header(0x88, 0x00, 0x00) + char(input.size()) + input + char(0x00);
    std::string data;
    if (!transmit(apdu, DataCapacity, &data) || m_statusWord != 0x9000)
        return false;
    out.write(data.data(), std::streamsize(data.size()));
    return true;
}

bool SCard::ExternalAuth(std::stringstream &data)
{
    return sendSimple(0x82, 0x00, 0x00, data.str(), LcForm::ShortOrExtended);
}

bool SCard::mseSet(unsigned char p2, const unsigned char *keyRef, size_t available)
{
    if (!keyRef || available < 1)
        return false;
    const size_t length = keyRef[0];
    if (length < 1 || length > 253 || length + 1 > available || !m_connected)
        return false;
    std::string apdu = header(0x22, 0x81, p2);
    apdu += char(length + 2);
    apdu += char(0x83);
    apdu.append(reinterpret_cast<const char *>(keyRef), length + 1);
    return transmit(apdu, NoDataCapacity, nullptr) && m_statusWord == 0x9000;
}

bool SCard::MSESetDst(const unsigned char *keyRef, size_t available)
{
    return mseSet(0xB6, keyRef, available);
}

bool SCard::MSESetAt(const unsigned char *keyRef, size_t available)
{
    return mseSet(0xA4, keyRef, available);
}

bool SCard::PSOVerifyCert(const unsigned char *certificate, size_t size)
{
    if (!certificate || size < 3 || certificate[0] != 0x7F || certificate[1] != 0x21)
        return false;
    size_t pos = 2;
    size_t length = 0;
    const unsigned char first = certificate[pos++];
    if (first < 0x80) {
        length = first;
    } else if (first == 0x80) {
        length = 0;
    } else if (first == 0x81 || first == 0x82) {
        const size_t count = first & 0x7F;
        if (pos + count > size)
            return false;
        for (size_t i = 0; i < count; ++i)
            length = length << 8 | certificate[pos++];
    } else {
        return false;
    }
    // The body must lie inside what the caller handed over.
    if (length > size - pos)
        return false;
    return sendSimple(0x2A, 0x00, 0xBE, std::string(reinterpret_cast<const char *>(certificate + pos), length),
                      LcForm::ShortOrExtended);
}

bool SCard::Verify(std::stringstream &pin, int ref)
{
    const std::string data = pin.str();
    if (data.size() > 255 || !m_connected)
        return false;
    std::string apdu = header(0x20, 0x00, ref & 0x1F);
    if (!data.empty()) {
        apdu += char(data.size());
        apdu += data;
    }
    return transmit(apdu, DataCapacity, nullptr) && m_statusWord == 0x9000;
}

bool SCard::EnableVerificationRequirement(const std::stringstream &data, unsigned char ref)
{
    return sendOptionalData(0x28, 0x00, 0x01, ref, data.str());
}

bool SCard::DisableVerificationRequirement(const std::stringstream &data, unsigned char ref)
{
    return sendOptionalData(0x26, 0x00, 0x01, ref, data.str());
}

bool SCard::ChangeRefData(const std::stringstream &data, int ref)
{
    return sendOptionalData(0x24, 0x00, 0x01, ref & 0x1F, data.str());
}

bool SCard::ResetRetryCount(const std::stringstream &data, int ref)
{
    return sendOptionalData(0x2C, 0x00, 0x03, ref & 0x1F, data.str());
}

} // namespace smartcard
} // namespace orlaxe
