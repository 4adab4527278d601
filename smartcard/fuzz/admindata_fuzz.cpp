// Any bytes as the identification and administrative files of an insurance
// card, read through both card generations' real commands from a reader
// that answers from memory, then written as the card's XML. Never a crash
// or leak; the reading always succeeds, and no card byte adds markup: the
// XML has as many tags as the empty record's and every "&" starts one of
// the escapes. The administrative file's bytes also go to a
// health-professional card as its certificate, whose EAN is 13 characters
// whenever it can be read.
//
// Input: byte 0 is the most the card answers per READ BINARY (1 to 256),
// bytes 1 and 2 the size of the identification file (big-endian, cut to
// what follows); then that file, then the administrative file.
#include "fuzzreach.h"

#include <orlaxe/smartcard/healthprofcard.h>
#include <orlaxe/smartcard/patientdatacard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using namespace orlaxe::smartcard;

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// One inserted card with two transparent files: the insurance card's
// identification and administrative files; the second also serves as the
// health-professional card's certificate.
class MemoryCardManager : public AbstractManager
{
public:
    MemoryCardManager(std::string identification, std::string administrative, size_t answerSize)
        : AbstractManager(ProviderWeakPtr())
        , m_identification(std::move(identification))
        , m_administrative(std::move(administrative))
        , m_answerSize(answerSize)
    {
    }

    bool PushPIN(SCardPtr, bool) override { return true; }
    bool ComparePIN(SCardPtr) override { return true; }
    LONG ListReaders(char *, DWORD *) override { return SCARD_E_NO_READERS_AVAILABLE; }
    LONG GetStatusChange(DWORD, SCARD_READERSTATE *, DWORD) override { return SCARD_E_TIMEOUT; }
    LONG Cancel() override { return SCARD_S_SUCCESS; }
    LONG Connect(const char *, DWORD, DWORD, SCARDHANDLE *card, DWORD *protocol) override
    {
        *card = 1;
        *protocol = SCARD_PROTOCOL_T1;
        return SCARD_S_SUCCESS;
    }
    LONG Disconnect(SCARDHANDLE, DWORD) override { return SCARD_S_SUCCESS; }
    LONG BeginTransaction(SCARDHANDLE) override { return SCARD_S_SUCCESS; }
    LONG EndTransaction(SCARDHANDLE, DWORD) override { return SCARD_S_SUCCESS; }
    LONG Status(SCARDHANDLE, char *, DWORD *readerLength, DWORD *state, DWORD *protocol, unsigned char *,
                DWORD *atrLength) override
    {
        *readerLength = 0;
        *state = SCARD_SPECIFIC;
        *protocol = SCARD_PROTOCOL_T1;
        *atrLength = 0;
        return SCARD_S_SUCCESS;
    }

    LONG Transmit(SCARDHANDLE, const SCARD_IO_REQUEST *, const unsigned char *apdu, DWORD length,
                  SCARD_IO_REQUEST *, unsigned char *answer, DWORD *answerLength) override
    {
        std::string reply;
        quint16 status = 0x6D00;
        if (length >= 7 && apdu[1] == 0xA4 && apdu[4] == 0x02) {
            const unsigned fid = unsigned(apdu[5]) << 8 | apdu[6];
            status = 0x9000;
            if (fid == 0x2F06)
                m_selected = &m_identification;
            else if (fid == 0x2F07 || fid == 0x4343) // the professional card's certificate
                m_selected = &m_administrative;
            else if (fid != 0x3F00 && fid != 0x4850 && fid != 0x8000) // directories
                status = 0x6A82;
        } else if (length >= 4 && apdu[1] == 0xB0) {
            const size_t offset = size_t(apdu[2] & 0x7F) << 8 | apdu[3];
            if (!m_selected) {
                status = 0x6986;
            } else if (offset >= m_selected->size()) {
                status = 0x6B00;
            } else {
                reply = m_selected->substr(offset, m_answerSize);
                status = 0x9000;
            }
        }
        reply += char(status >> 8);
        reply += char(status & 0xFF);
        if (reply.size() > *answerLength)
            return SCARD_E_INSUFFICIENT_BUFFER;
        std::memcpy(answer, reply.data(), reply.size());
        *answerLength = DWORD(reply.size());
        return SCARD_S_SUCCESS;
    }

    void reset() override {}
    void checkReaderStatus() override {}
    void initContext() override {}
    void init() override {}

private:
    std::string m_identification;
    std::string m_administrative;
    size_t m_answerSize;
    const std::string *m_selected = nullptr;
};

template <typename Card>
void readCard(const std::string &identification, const std::string &administrative, size_t answerSize)
{
    const AbstractManagerPtr manager(new MemoryCardManager(identification, administrative, answerSize));
    const SCardReaderPtr reader(new SCardReader(QStringLiteral("Memory Reader 00 00"), nullptr));
    const QSharedPointer<Card> card(new Card(manager, reader));
    card->readAdminData();
    const QByteArray xml = card->getAdminDataAsXml().toUtf8();
    if (xml.isEmpty())
        std::abort();

    // The empty record's document has 32 tags; a sex element adds two.
    const int tags = xml.count('<');
    if ((tags != 32 && tags != 34) || xml.count('>') != tags)
        std::abort();
    for (int at = xml.indexOf('&'); at >= 0; at = xml.indexOf('&', at + 1)) {
        const QByteArray rest = xml.mid(at, 5);
        if (!rest.startsWith("&amp;") && !rest.startsWith("&lt;") && !rest.startsWith("&gt;"))
            std::abort();
    }
}

// The holder's EAN from the reference in the certificate: 13 characters
// whenever the reading succeeds.
void readEan(const std::string &certificate, size_t answerSize)
{
    const AbstractManagerPtr manager(new MemoryCardManager(std::string(), certificate, answerSize));
    const SCardReaderPtr reader(new SCardReader(QStringLiteral("Memory Reader 00 00"), nullptr));
    const QSharedPointer<HealthProfCard> card(new HealthProfCard(manager, reader));
    QString ean;
    if (card->getEan(ean) && ean.size() != 13)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    // Every command logs; keep the fuzzer fast.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.scard.SCard.debug=false"));
    // The second generation dumps every command to the standard output; a
    // failed stream takes no output.
    std::cout.setstate(std::ios::badbit);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t answerSize = size_t(data[0]) + 1;
    const size_t identificationSize = std::min(size_t(data[1]) << 8 | data[2], size - 3);
    const std::string identification(reinterpret_cast<const char *>(data + 3), identificationSize);
    const std::string administrative(reinterpret_cast<const char *>(data + 3 + identificationSize),
                                     size - 3 - identificationSize);
    fuzzreach::reached();
    readCard<PatientDataCard>(identification, administrative, answerSize);
    readCard<PatientDataCard2>(identification, administrative, answerSize);
    readEan(administrative, answerSize);
    return 0;
}
