#pragma once

#include "cardengine.h"
#include "cardimage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace virtualcard {

// Plays a card to vpcd, the virtual reader driver of pcscd: connecting to
// the reader's port inserts the card, closing the connection removes it.
// vpcd frames every message with a two-byte big-endian length; a one-byte
// message is a control code (0 power off, 1 power on, 2 reset, 4 get ATR),
// anything longer a command APDU answered by the response APDU.
//
// The card runs in its own thread, so a test may talk to it through PC/SC
// from its main thread with blocking calls.
class VpcdCard
{
public:
    struct Exchange
    {
        QByteArray command;
        QByteArray response;
    };

    static constexpr quint16 firstPort = 35963; // "Virtual PCD 00 00"; slot n listens on firstPort + n

    VpcdCard(const CardImage &image, quint16 port, const QString &host = QStringLiteral("127.0.0.1"));
    ~VpcdCard();
    VpcdCard(const VpcdCard &) = delete;
    VpcdCard &operator=(const VpcdCard &) = delete;

    // Connects to vpcd and waits until the reader has asked for the answer
    // to reset; false when that does not happen within timeoutMs.
    bool insert(int timeoutMs = 5000);
    // Closes the connection; the reader then reports the slot empty.
    void remove();
    // The card leaves the reader right after answering the command with
    // this zero-based number, as a card pulled mid-read; a negative number
    // keeps it in. Set before insert().
    void pullAtCommand(int index) { m_pullAt = index; }
    // False again once vpcd dropped the connection (pcscd stopped).
    bool isInserted() const { return m_connected; }

    QList<Exchange> exchanges() const;
    void clearExchanges();
    int retriesLeft(int reference) const;
    QList<QByteArray> verifiedCertificates() const;

private:
    void run(int socket);
    bool readExactly(int socket, char *buffer, size_t size);
    bool writeMessage(int socket, const QByteArray &payload);

    CardImage m_image;
    quint16 m_port;
    QString m_host;

    mutable std::mutex m_mutex;
    std::condition_variable m_seen;
    bool m_atrRequested = false;
    QList<Exchange> m_exchanges;
    CardEngine m_engine;

    std::atomic<int> m_pullAt{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::thread m_thread;
};

} // namespace virtualcard
