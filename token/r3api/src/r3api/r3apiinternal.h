#pragma once

// Library-internal operations shared by the core and the device functions.

#include "r3api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TgComm;

unsigned int internalMapHandleToTgComm(unsigned int handle, TgComm **tgComm);
void internalSendFinaliseTg(TgComm *tgComm);
unsigned int InitDataExchange(TgComm *tgComm, unsigned int commandCode);
unsigned int DoPushDataExchange(TgComm *tgComm, const unsigned char *data, unsigned int length);
unsigned int DoPullDataExchange(TgComm *tgComm, unsigned char *buffer, unsigned int &capacity);
unsigned int getStrNLen(const char *text, unsigned int max);

// Puts an already set-up transport under a new handle (taking ownership),
// as a successful open would. Used to reach a transport that discovery
// cannot find, such as a test's stand-in.
unsigned int internalAttachTgComm(TgComm *tgComm, uint32_t interfaceType, uint32_t *handle);
// Number of handles in use.
unsigned int internalUsedHandles();

// The device functions: command code, answer length and receive timing.
struct R3Command {
    const char *function;
    uint32_t code;
    uint32_t answerBytes; // on the data path; variable answers give their base
    uint32_t timeoutMs;   // variable timeouts give their base
    uint32_t pollMs;
    uint32_t delayMs;
    bool usedBySystem;
};

const std::vector<R3Command> &r3CommandTable();
// The table entry of a function, by its name without the "R3API_" prefix.
const R3Command &r3Command(const char *function);

// Request telegram builder: little-endian fields without gaps.
class Telegram
{
public:
    explicit Telegram(uint32_t code) { u32(code); }
    Telegram &u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Telegram &u16(uint16_t v)
    {
        m_bytes.push_back(static_cast<unsigned char>(v));
        m_bytes.push_back(static_cast<unsigned char>(v >> 8));
        return *this;
    }
    Telegram &bytes(const void *data, size_t length)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        m_bytes.insert(m_bytes.end(), p, p + length);
        return *this;
    }
    // Zero-fills up to the given total size.
    Telegram &padTo(size_t size)
    {
        if (m_bytes.size() < size)
            m_bytes.resize(size, 0);
        return *this;
    }
    const unsigned char *data() const { return m_bytes.data(); }
    unsigned int size() const { return static_cast<unsigned int>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

inline uint32_t getLE32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sends a telegram and reads its answer into a zeroed buffer.
unsigned int internalExchange(TgComm *tgComm, const Telegram &telegram, std::vector<unsigned char> &answer,
                              unsigned int answerBytes, unsigned int timeoutMs, unsigned int pollMs,
                              unsigned int delayMs);
