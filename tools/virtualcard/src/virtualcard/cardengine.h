#pragma once

#include "cardimage.h"

#include <QByteArray>
#include <QMap>

namespace virtualcard {

// The card's behaviour: answers command APDUs from its image. Retry
// counters live as long as the engine (they survive a reset, as on a real
// card); verified PINs and the selected files do not.
class CardEngine
{
public:
    explicit CardEngine(const CardImage &image);

    const QByteArray &atr() const { return m_image.atr; }
    void reset();
    QByteArray process(const QByteArray &apdu);

    int retriesLeft(int reference) const;
    // Certificates the card accepted through PERFORM SECURITY OPERATION.
    QList<QByteArray> verifiedCertificates() const { return m_certificates; }

private:
    struct Command
    {
        quint8 cla = 0, ins = 0, p1 = 0, p2 = 0;
        QByteArray data;
        int ne = 0; // expected answer length, 0 when absent
    };
    struct PinState
    {
        CardPin pin;
        int retries = 0;
        bool verified = false;
    };

    static bool parse(const QByteArray &apdu, Command *command);

    QByteArray select(const Command &command);
    QByteArray readBinary(const Command &command);
    QByteArray readRecord(const Command &command);
    QByteArray verify(const Command &command);
    QByteArray changeReferenceData(const Command &command);
    QByteArray manageSecurityEnvironment(const Command &command);
    QByteArray performSecurityOperation(const Command &command);
    QByteArray getChallenge(const Command &command);
    QByteArray resetRetryCounter(const Command &command);
    QByteArray computeSignature(const Command &command);
    QByteArray updateBinary(const Command &command);
    QByteArray updateRecord(const Command &command);
    QByteArray appendRecord(const Command &command);
    QByteArray verificationRequirement(const Command &command, bool enable);
    QByteArray externalAuthenticate(const Command &command);

    QByteArray fileInformation(const CardFile &file) const;
    CardFile *childOf(CardFile *dedicated, quint16 fid) const;
    CardFile *findByName(CardFile *dedicated, const QByteArray &aid) const;
    PinState *pinState(int reference);

    CardImage m_image;
    QMap<int, PinState> m_pins;
    CardFile *m_currentDf = nullptr;
    CardFile *m_currentEf = nullptr;
    QByteArray m_signatureKey; // set by MSE for digital signatures / certificate checks
    QByteArray m_authenticationKey;
    QList<QByteArray> m_certificates;
    QByteArray m_challenge;
    bool m_authenticated = false;

public:
    // True once EXTERNAL AUTHENTICATE accepted a signature of the challenge.
    bool externallyAuthenticated() const { return m_authenticated; }
};

} // namespace virtualcard
