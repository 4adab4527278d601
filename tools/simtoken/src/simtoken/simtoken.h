#pragma once

// A simulated security token: keeps the token's state and answers request
// telegrams as the hardware does. Thread-safe; the servers below carry its
// telegrams over TCP or through a directory laid out as the token's volume.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace virtualcard {
class CardEngine;
struct CardImage;
} // namespace virtualcard

namespace simtoken {

using Bytes = std::vector<uint8_t>;

struct TokenConfig {
    std::array<uint8_t, 8> serial{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    std::string label = "Vumo Test Token";
    std::string manufacturer = "Orlaxe";
    std::string model = "R3HW";
    std::string versionText = "simulated token";
    std::string pin = "1234";
    uint32_t maxPinTry = 3;
    uint32_t maxPukTry = 3;
    // Each PIN entry on the keypad takes the next script (the last one
    // repeats). One character per status poll: a digit is typed, '.' is a
    // pause, 'c' cancels; the end of the script completes the entry.
    std::vector<std::string> keypadScripts{"1234"};
    // Answer the open telegram with "not supported", as older firmware does.
    bool initialiseNotSupported = false;
};

struct ReceivedTelegram {
    uint32_t code;
    uint32_t size;
    Bytes bytes;
};

class SimToken
{
public:
    explicit SimToken(TokenConfig config = TokenConfig());
    ~SimToken();
    SimToken(const SimToken &) = delete;
    SimToken &operator=(const SimToken &) = delete;

    // One request telegram in, one answer telegram out.
    Bytes handle(const Bytes &telegram);

    void setKeypadScripts(std::vector<std::string> scripts);
    void setPin(const std::string &pin);
    uint32_t pinTryLeft() const;
    bool loggedIn() const;
    std::map<Bytes, Bytes> objects() const;
    // Telegrams received, oldest first (the last few thousand).
    std::vector<ReceivedTelegram> received() const;
    void clearReceived();
    int openCount() const;
    int finaliseCount() const;
    // Makes the token hold a key pair without the slow generate command.
    Bytes generateKey(int bits);
    // The public key blob of the current key pair (empty without one).
    Bytes publicKeyBlob() const;

    // The token's two card readers: slot 1 (SIM size) and slot 2 (full
    // size) hold virtual cards.
    void insertCard(uint32_t slot, const virtualcard::CardImage &image);
    // Reads a card image fixture; false when it cannot be read.
    bool insertCard(uint32_t slot, const std::string &fixturePath);
    void removeCard(uint32_t slot);
    // The card in a slot, for tests that look at what it was sent.
    std::shared_ptr<virtualcard::CardEngine> card(uint32_t slot) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace simtoken
