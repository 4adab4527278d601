#include "cardengine.h"

#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace virtualcard {
namespace {

QByteArray sw(quint16 word)
{
    return QByteArray(1, char(word >> 8)) + char(word & 0xFF);
}

QByteArray tlv(quint8 tag, const QByteArray &value)
{
    // Only short forms are needed for file information.
    return QByteArray(1, char(tag)) + char(value.size()) + value;
}

} // namespace

CardEngine::CardEngine(const CardImage &image)
    : m_image(image)
{
    for (const CardPin &pin : qAsConst(m_image.pins)) {
        PinState state;
        state.pin = pin;
        state.retries = pin.maxRetries;
        m_pins.insert(pin.reference & 0x1F, state);
    }
    reset();
}

void CardEngine::reset()
{
    m_currentDf = m_image.masterFile.data();
    m_currentEf = nullptr;
    m_signatureKey.clear();
    m_authenticationKey.clear();
    for (PinState &state : m_pins)
        state.verified = false;
    m_challenge.clear();
    m_authenticated = false;
}

int CardEngine::retriesLeft(int reference) const
{
    const auto it = m_pins.constFind(reference & 0x1F);
    return it == m_pins.constEnd() ? -1 : it->retries;
}

// Command APDU cases of ISO 7816-3/-4, short and extended; anything that
// fits none of them is refused with 6700.
bool CardEngine::parse(const QByteArray &apdu, Command *command)
{
    const int size = apdu.size();
    if (size < 4)
        return false;
    const auto byte = [&apdu](int i) { return quint8(apdu.at(i)); };
    command->cla = byte(0);
    command->ins = byte(1);
    command->p1 = byte(2);
    command->p2 = byte(3);
    if (size == 4)
        return true;
    const int b4 = byte(4);
    if (size == 5) {
        command->ne = b4 ? b4 : 256;
        return true;
    }
    if (b4 != 0) {
        if (size == 5 + b4) {
            command->data = apdu.mid(5, b4);
            return true;
        }
        if (size == 6 + b4) {
            command->data = apdu.mid(5, b4);
            command->ne = byte(size - 1) ? byte(size - 1) : 256;
            return true;
        }
        return false;
    }
    if (size == 7) {
        const int le = byte(5) << 8 | byte(6);
        command->ne = le ? le : 65536;
        return true;
    }
    const int lc = byte(5) << 8 | byte(6);
    if (lc == 0)
        return false;
    if (size == 7 + lc) {
        command->data = apdu.mid(7, lc);
        return true;
    }
    if (size == 9 + lc) {
        command->data = apdu.mid(7, lc);
        const int le = byte(size - 2) << 8 | byte(size - 1);
        command->ne = le ? le : 65536;
        return true;
    }
    return false;
}

QByteArray CardEngine::process(const QByteArray &apdu)
{
    Command command;
    if (!parse(apdu, &command))
        return sw(0x6700);
    if ((command.cla & 0xF0) != 0x00)
        return sw(0x6E00);
    switch (command.ins) {
    case 0xA4:
        return select(command);
    case 0xB0:
        return readBinary(command);
    case 0xB2:
        return readRecord(command);
    case 0x20:
        return verify(command);
    case 0x24:
        return changeReferenceData(command);
    case 0x22:
        return manageSecurityEnvironment(command);
    case 0x2A:
        return performSecurityOperation(command);
    case 0x84:
        return getChallenge(command);
    case 0x2C:
        return resetRetryCounter(command);
    case 0xD6:
        return updateBinary(command);
    case 0xDC:
        return updateRecord(command);
    case 0xE2:
        return appendRecord(command);
    case 0x28:
        return verificationRequirement(command, true);
    case 0x26:
        return verificationRequirement(command, false);
    case 0x82:
        return externalAuthenticate(command);
    default:
        return sw(0x6D00);
    }
}

CardFile *CardEngine::childOf(CardFile *dedicated, quint16 fid) const
{
    if (!dedicated || dedicated->kind != CardFile::Kind::Dedicated)
        return nullptr;
    for (const auto &child : qAsConst(dedicated->children)) {
        if (child->fid == fid)
            return child.data();
    }
    return nullptr;
}

CardFile *CardEngine::findByName(CardFile *dedicated, const QByteArray &aid) const
{
    if (!dedicated || dedicated->kind != CardFile::Kind::Dedicated)
        return nullptr;
    if (!dedicated->aid.isEmpty() && dedicated->aid == aid)
        return dedicated;
    for (const auto &child : qAsConst(dedicated->children)) {
        if (CardFile *found = findByName(child.data(), aid))
            return found;
    }
    return nullptr;
}

QByteArray CardEngine::fileInformation(const CardFile &file) const
{
    QByteArray content;
    switch (file.kind) {
    case CardFile::Kind::Dedicated:
        content += tlv(0x82, QByteArray::fromHex("38"));
        break;
    case CardFile::Kind::Transparent:
        content += tlv(0x82, QByteArray::fromHex("01"));
        content += tlv(0x80, QByteArray(1, char(file.data.size() >> 8)) + char(file.data.size() & 0xFF));
        break;
    case CardFile::Kind::Records: {
        QByteArray descriptor = QByteArray::fromHex("0241");
        descriptor += char(file.maxRecordSize >> 8);
        descriptor += char(file.maxRecordSize & 0xFF);
        const int count = file.records.size();
        if (count > 0xFF)
            descriptor += char(count >> 8);
        descriptor += char(count & 0xFF);
        content += tlv(0x82, descriptor);
        break;
    }
    }
    content += tlv(0x83, QByteArray(1, char(file.fid >> 8)) + char(file.fid & 0xFF));
    if (!file.proprietary.isEmpty())
        content += tlv(0xA5, file.proprietary);
    return tlv(0x62, content);
}

QByteArray CardEngine::select(const Command &command)
{
    CardFile *target = nullptr;
    const QByteArray &data = command.data;
    switch (command.p1) {
    case 0x00: {
        if (data.isEmpty()) {
            target = m_image.masterFile.data();
            break;
        }
        if (data.size() != 2)
            return sw(0x6700);
        const quint16 fid = quint16(quint8(data[0]) << 8 | quint8(data[1]));
        if (fid == 0x3F00)
            target = m_image.masterFile.data();
        else if (m_currentDf && m_currentDf->fid == fid)
            target = m_currentDf;
        else if (!(target = childOf(m_currentDf, fid)) && m_currentDf)
            target = childOf(m_currentDf->parent, fid);
        break;
    }
    case 0x02:
        // An elementary file below the current directory.
        if (data.size() != 2)
            return sw(0x6700);
        target = childOf(m_currentDf, quint16(quint8(data[0]) << 8 | quint8(data[1])));
        if (target && target->kind == CardFile::Kind::Dedicated)
            target = nullptr;
        break;
    case 0x04:
        target = findByName(m_image.masterFile.data(), data);
        break;
    case 0x08:
    case 0x09: {
        if (data.isEmpty() || data.size() % 2 != 0)
            return sw(0x6700);
        target = command.p1 == 0x08 ? m_image.masterFile.data() : m_currentDf;
        for (int i = 0; target && i < data.size(); i += 2) {
            const quint16 fid = quint16(quint8(data[i]) << 8 | quint8(data[i + 1]));
            target = childOf(target, fid);
        }
        break;
    }
    default:
        return sw(0x6A86);
    }
    if (!target)
        return sw(0x6A82);

    if (target->kind == CardFile::Kind::Dedicated) {
        m_currentDf = target;
        m_currentEf = nullptr;
    } else {
        m_currentDf = target->parent;
        m_currentEf = target;
    }
    if ((command.p2 & 0x0C) == 0x0C)
        return sw(0x9000);
    return fileInformation(*target) + sw(0x9000);
}

QByteArray CardEngine::readBinary(const Command &command)
{
    if (!command.data.isEmpty())
        return sw(0x6700);
    if (command.p1 & 0x80)
        return sw(0x6A81); // short file identifiers are not offered
    if (!m_currentEf)
        return sw(0x6986);
    if (m_currentEf->kind != CardFile::Kind::Transparent)
        return sw(0x6981);
    const int offset = command.p1 << 8 | command.p2;
    const QByteArray &content = m_currentEf->data;
    if (offset >= content.size())
        return sw(0x6B00);
    const int wanted = command.ne ? command.ne : 256;
    const QByteArray part = content.mid(offset, wanted);
    return part + sw(part.size() < wanted ? m_currentEf->shortReadStatus : 0x9000);
}

QByteArray CardEngine::readRecord(const Command &command)
{
    if ((command.p2 & 0x07) != 0x04 || command.p1 == 0)
        return sw(0x6A86);
    if (!m_currentEf)
        return sw(0x6986);
    if (m_currentEf->kind != CardFile::Kind::Records)
        return sw(0x6981);
    if (command.p1 > m_currentEf->records.size())
        return sw(0x6A83);
    const QByteArray &record = m_currentEf->records.at(command.p1 - 1);
    const int wanted = command.ne ? command.ne : 256;
    return record.left(wanted) + sw(0x9000);
}

CardEngine::PinState *CardEngine::pinState(int reference)
{
    const auto it = m_pins.find(reference & 0x1F);
    if (it != m_pins.end())
        return &it.value();
    for (PinState &state : m_pins) {
        if (state.pin.aliases.contains(reference & 0x1F))
            return &state;
    }
    return nullptr;
}

QByteArray CardEngine::verify(const Command &command)
{
    PinState *state = pinState(command.p2);
    if (command.p1 != 0x00 || !state)
        return sw(0x6A88);
    if (command.data.isEmpty()) {
        if (state->verified)
            return sw(0x9000);
        return state->retries == 0 ? sw(0x6983) : sw(quint16(0x63C0 | state->retries));
    }
    if (state->retries == 0)
        return sw(0x6983);
    if (command.data == state->pin.value) {
        state->retries = state->pin.maxRetries;
        state->verified = true;
        return sw(0x9000);
    }
    state->verified = false;
    --state->retries;
    return sw(quint16(0x63C0 | state->retries));
}

QByteArray CardEngine::changeReferenceData(const Command &command)
{
    PinState *state = pinState(command.p2);
    if (!state)
        return sw(0x6A88);
    QByteArray newValue;
    if (command.p1 == 0x00) {
        // Current PIN followed by the new one.
        const int oldSize = state->pin.value.size();
        if (command.data.size() <= oldSize)
            return sw(0x6700);
        if (state->retries == 0)
            return sw(0x6983);
        if (command.data.left(oldSize) != state->pin.value) {
            state->verified = false;
            --state->retries;
            return sw(quint16(0x63C0 | state->retries));
        }
        newValue = command.data.mid(oldSize);
    } else if (command.p1 == 0x01) {
        if (command.data.isEmpty())
            return sw(0x6700);
        if (!state->verified)
            return sw(0x6982);
        newValue = command.data;
    } else {
        return sw(0x6A86);
    }
    state->pin.value = newValue;
    state->retries = state->pin.maxRetries;
    state->verified = true;
    return sw(0x9000);
}

QByteArray CardEngine::manageSecurityEnvironment(const Command &command)
{
    if ((command.p1 & 0x0F) != 0x01)
        return sw(0x6A86);
    // Walk the control reference template for a key reference (83 or 84).
    QByteArray key;
    const QByteArray &data = command.data;
    int pos = 0;
    while (pos + 2 <= data.size()) {
        const quint8 tag = quint8(data[pos]);
        const int length = quint8(data[pos + 1]);
        if (pos + 2 + length > data.size())
            return sw(0x6A80);
        if (tag == 0x83 || tag == 0x84)
            key = data.mid(pos + 2, length);
        pos += 2 + length;
    }
    if (pos != data.size() || key.isEmpty())
        return sw(0x6A80);
    if (!m_image.keyReferences.isEmpty() && !m_image.keyReferences.contains(key))
        return sw(0x6A88);
    if (command.p2 == 0xA4)
        m_authenticationKey = key;
    else if (command.p2 == 0xB6 || command.p2 == 0xB8)
        m_signatureKey = key;
    else
        return sw(0x6A86);
    return sw(0x9000);
}

QByteArray CardEngine::performSecurityOperation(const Command &command)
{
    if (command.p1 == 0x00 && command.p2 == 0xBE) {
        if (m_signatureKey.isEmpty())
            return sw(0x6985);
        if (command.data.isEmpty())
            return sw(0x6700);
        m_certificates.append(command.data);
        return sw(0x9000);
    }
    if (command.p1 == 0x9E && command.p2 == 0x9A)
        return computeSignature(command);
    return sw(0x6A81);
}

// The host sends the whole PKCS #1 block; the card only applies its
// private key to it, as a signature card with raw RSA does.
QByteArray CardEngine::computeSignature(const Command &command)
{
    if (m_image.signingKeyPem.isEmpty())
        return sw(0x6A88);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(m_image.signingKeyPem.constData(), m_image.signingKeyPem.size()), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key)
        return sw(0x6F00);
    if (command.data.size() != EVP_PKEY_get_size(key.get()))
        return sw(0x6700);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                        &EVP_PKEY_CTX_free);
    QByteArray signature(command.data.size(), '\0');
    size_t length = size_t(signature.size());
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0
        || EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                            reinterpret_cast<const unsigned char *>(command.data.constData()),
                            size_t(command.data.size()))
            <= 0)
        return sw(0x6A80);
    signature.resize(int(length));
    return signature + sw(0x9000);
}

// P1 03: a new try count for the referenced PIN once another PIN (the
// unblocking code) was verified in this session.
QByteArray CardEngine::resetRetryCounter(const Command &command)
{
    if (command.p1 != 0x03 || !command.data.isEmpty())
        return sw(0x6A86);
    PinState *state = pinState(command.p2);
    if (!state)
        return sw(0x6A88);
    bool unblocked = false;
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it) {
        if (&it.value() != state && it->verified)
            unblocked = true;
    }
    if (!unblocked)
        return sw(0x6982);
    state->retries = state->pin.maxRetries;
    return sw(0x9000);
}

QByteArray CardEngine::getChallenge(const Command &command)
{
    if (!command.data.isEmpty() || command.ne == 0)
        return sw(0x6700);
    QByteArray challenge(command.ne, '\0');
    for (int i = 0; i < challenge.size(); ++i)
        challenge[i] = char(QRandomGenerator::global()->bounded(256));
    m_challenge = challenge;
    return challenge + sw(0x9000);
}

QByteArray CardEngine::updateBinary(const Command &command)
{
    if (command.p1 & 0x80)
        return sw(0x6A81);
    if (!m_currentEf)
        return sw(0x6986);
    if (m_currentEf->kind != CardFile::Kind::Transparent)
        return sw(0x6981);
    const int offset = command.p1 << 8 | command.p2;
    QByteArray &content = m_currentEf->data;
    if (offset + command.data.size() > content.size())
        return sw(0x6B00); // the file keeps its size
    content.replace(offset, command.data.size(), command.data);
    return sw(0x9000);
}

QByteArray CardEngine::updateRecord(const Command &command)
{
    if ((command.p2 & 0x07) != 0x04 || command.p1 == 0)
        return sw(0x6A86);
    if (!m_currentEf)
        return sw(0x6986);
    if (m_currentEf->kind != CardFile::Kind::Records)
        return sw(0x6981);
    if (command.p1 > m_currentEf->records.size())
        return sw(0x6A83);
    if (m_currentEf->maxRecordSize > 0 && command.data.size() > m_currentEf->maxRecordSize)
        return sw(0x6700);
    if (m_currentEf->lockedRecords.contains(command.p1))
        return sw(0x6982);
    m_currentEf->records[command.p1 - 1] = command.data;
    return sw(0x9000);
}

QByteArray CardEngine::appendRecord(const Command &command)
{
    if (command.p1 != 0 || command.p2 != 0)
        return sw(0x6A86);
    if (!m_currentEf)
        return sw(0x6986);
    if (m_currentEf->kind != CardFile::Kind::Records)
        return sw(0x6981);
    if (m_currentEf->maxRecords > 0 && m_currentEf->records.size() >= m_currentEf->maxRecords)
        return sw(0x6A84);
    if (m_currentEf->maxRecordSize > 0 && command.data.size() > m_currentEf->maxRecordSize)
        return sw(0x6700);
    m_currentEf->records.append(command.data);
    return sw(0x9000);
}

// The PIN in the data must be right. The requirement is kept as a security
// attribute (tag 86, 00 = on, 01 = off) in the file information of the
// current file; 0011 stands for the PIN requirement of its directory.
QByteArray CardEngine::verificationRequirement(const Command &command, bool enable)
{
    if (command.p1 != 0x00)
        return sw(0x6A86);
    PinState *state = pinState(command.p2);
    if (!state)
        return sw(0x6A88);
    if (state->retries == 0)
        return sw(0x6983);
    if (command.data != state->pin.value) {
        --state->retries;
        return sw(quint16(0x63C0 | state->retries));
    }
    state->retries = state->pin.maxRetries;
    CardFile *target = m_currentEf ? m_currentEf : m_currentDf;
    if (target && target->fid == 0x0011 && target->parent)
        target = target->parent;
    if (!target)
        return sw(0x6986);
    target->proprietary = QByteArray::fromHex(enable ? "860100" : "860101");
    return sw(0x9000);
}

QByteArray CardEngine::externalAuthenticate(const Command &command)
{
    if (m_image.externalAuthKeyPem.isEmpty() || m_authenticationKey.isEmpty() || m_challenge.isEmpty())
        return sw(0x6985);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(m_image.externalAuthKeyPem.constData(), m_image.externalAuthKeyPem.size()), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key)
        return sw(0x6F00);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const bool verified = context
        && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) > 0
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(command.data.constData()),
                            size_t(command.data.size()),
                            reinterpret_cast<const unsigned char *>(m_challenge.constData()),
                            size_t(m_challenge.size()))
            == 1;
    m_challenge.clear(); // one try per challenge
    if (!verified)
        return sw(0x6300);
    m_authenticated = true;
    return sw(0x9000);
}

} // namespace virtualcard
