#pragma once

#include "abstractmanager.h"
#include "efinfo.h"
#include "scardvisitor.h"
#include "scerrors.h"
#include "types.h"

#include <PCSC/winscard.h>

#include <QEnableSharedFromThis>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <atomic>
#include <sstream>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(scardSCardLogging)

namespace orlaxe {
namespace smartcard {

// Base of every card object: one card in one reader, connected while it is
// constructed. Every PC/SC call goes through the reader manager, so a card
// works the same behind any manager. Operations report failure by a false
// result; the last PC/SC result and status word stay for the caller.
class SCard : public QObject, public SCErrors, public EnableSCCardVisitor, public QEnableSharedFromThis<SCard>
{
    Q_OBJECT

public:
    SCard(AbstractManagerPtr manager, SCardReaderPtr reader, QObject *parent = nullptr);
    ~SCard() override;

    static quint64 getNextId();

    virtual void destroy();
    virtual QString type() const = 0;

    // The card left the reader, or another object took it over: this
    // object's handle is then closed without a reset. By the time it goes,
    // the card in the reader is another's, and a reset through this handle
    // would cut that one's reading short.
    void closeWithoutReset() { m_closeWithoutReset = true; }

    // Connects to the card in the reader (run by the constructor).
    void connect();

    quint64 id() const { return m_id; }
    unsigned char SW1() const { return static_cast<unsigned char>(m_statusWord >> 8); }
    unsigned char SW2() const { return static_cast<unsigned char>(m_statusWord & 0xFF); }
    quint16 statusWord() const { return m_statusWord; }
    bool isConnected() const { return m_connected; }
    SCARDHANDLE cardHandle() const { return m_card; }
    SCardReaderPtr getReader() const { return m_reader; }
    AbstractManagerPtr getManager() const { return m_manager; }

    bool BeginTransaction();
    bool EndTransaction();

    // Selects path (two bytes below the master file) and reads it whole.
    bool readBin(std::stringstream &out, const char *path);
    // Remaining PIN tries from the last status word: -1 when the last
    // answer was a success or the card is not connected.
    virtual int getAttempsLeft() const;
    bool verifyPIN(int ref, const QString &pin);
    bool changePIN(int ref, const QString &pin);

    // ISO 7816-4 commands. None opens a transaction.
    bool ReadBinary(std::stringstream &out);
    virtual bool Select(const char *fid, EFInfo *info);
    virtual bool SelectMF(const char *path, EFInfo *info);
    bool UpdateBinary(const std::stringstream &data);
    bool ReadRecord(std::stringstream &out, unsigned int record);
    bool WriteRecord(const std::stringstream &data, unsigned int record);
    bool UpdateRecord(const std::stringstream &data, unsigned int record);
    bool AppendRecord(const std::stringstream &data);
    bool EraseRecord(unsigned int record);
    bool GetChallenge(std::stringstream &out, unsigned long length);
    virtual bool InternalAuth(std::stringstream &out, const std::stringstream &challenge);
    bool ExternalAuth(std::stringstream &data);
    // keyRef: a length byte L and L bytes of key reference; available is
    // how many bytes may be read from keyRef.
    bool MSESetDst(const unsigned char *keyRef, size_t available);
    bool MSESetAt(const unsigned char *keyRef, size_t available);
    // A card-verifiable certificate (tag 7F21) of the given size in bytes.
    bool PSOVerifyCert(const unsigned char *certificate, size_t size);
    bool Verify(std::stringstream &pin, int ref);
    bool EnableVerificationRequirement(const std::stringstream &data, unsigned char ref);
    bool DisableVerificationRequirement(const std::stringstream &data, unsigned char ref);
    bool ChangeRefData(const std::stringstream &data, int ref);
    bool ResetRetryCount(const std::stringstream &data, int ref);

signals:
    void verifyResult(bool result, int attemptsLeft);
    void resetResult(bool result);
    void changeResult(bool result);

public slots:
    virtual void verifyPIN1(const QString &pin) = 0;
    virtual void resetPIN1(const QString &puk) = 0;
    virtual void verifyPUK(const QString &puk) = 0;
    virtual void changePIN1(const QString &pin) = 0;

protected:
    friend class ProfessionalCardCommands;

    // PIN entry on the reader's own keypad, when its manager has one: true
    // when the card may go on with its PIN command. A keypad that cannot be
    // set up counts as a failed entry (with a warning) instead of an
    // exception escaping into the slot that asked.
    bool keypadEntry();

    // Sends one APDU and stores the result and status word; answer data
    // (without the status word) goes to data when given.
    bool transmit(const std::string &apdu, size_t capacity, std::string *data);

private:
    enum class LcForm { Short, ShortOrExtended };
    static bool appendLc(std::string &apdu, size_t length, LcForm form);
    bool sendSimple(unsigned char ins, unsigned char p1, unsigned char p2, const std::string &data, LcForm form);
    bool sendOptionalData(unsigned char ins, unsigned char p1WithData, unsigned char p1Without, unsigned char p2,
                          const std::string &data);
    bool selectCommand(unsigned char p1, unsigned char p2, const char *fid, EFInfo *info);
    bool mseSet(unsigned char p2, const unsigned char *keyRef, size_t available);

    // Cards may be created by managers in different threads.
    static std::atomic<quint64> currentId_;

    AbstractManagerPtr m_manager;
    SCARDHANDLE m_card = 0;
    bool m_connected = false;
    std::atomic<bool> m_closeWithoutReset{false};
    SCardReaderPtr m_reader;
    quint16 m_statusWord = 0;
    quint64 m_id = 0;
};

} // namespace smartcard
} // namespace orlaxe
