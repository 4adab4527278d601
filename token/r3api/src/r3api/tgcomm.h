#pragma once

// Telegram transports: each carries request and answer telegrams over one
// physical path (USB bulk, the token's volume files, TCP) and hides its
// framing. A transport serves one caller at a time and never throws.

#include <cstdint>

constexpr unsigned int TG_MAX_TELEGRAM = 3072;
constexpr unsigned int TG_MAX_DRIVE_TELEGRAM = 508;
constexpr uint32_t TG_DEVICE_ERROR = 0xF000;

class TgComm
{
public:
    TgComm();
    virtual ~TgComm();
    TgComm(const TgComm &) = delete;
    TgComm &operator=(const TgComm &) = delete;

    virtual unsigned int initTgComm(const char *path, void *deviceHandle) = 0;
    virtual unsigned int send(const unsigned char *telegram, unsigned int length) = 0;
    virtual unsigned int recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                              unsigned int pollMs, unsigned int initialDelayMs) = 0;
    virtual bool pushPullTransferNecessary() = 0;

protected:
    char m_cmdFileName[8];
    char m_respFileName[8];
};

// Answer-frame assembly shared by the USB and TCP transports.
class TgFrameReceiver
{
public:
    enum Result { NeedMore = 0, Complete = 1, BadHeader = 2 };

    void reset();
    unsigned int feed(const unsigned char *data, unsigned int length);
    // Copies a complete answer out: the device error code, or 0.
    unsigned int finish(unsigned char *buffer, unsigned int length);

private:
    bool m_headerComplete = false;
    uint32_t m_headerReceived = 0;
    uint32_t m_payloadReceived = 0;
    uint32_t m_payloadExpected = 0;
    uint32_t m_answerLength = 0;
    unsigned char m_header[4] = {};
    unsigned char m_payload[TG_MAX_TELEGRAM] = {};
};

class TgCommLibUsb : public TgComm
{
public:
    TgCommLibUsb();
    // Releases interface 0 and closes the device handle it was given.
    ~TgCommLibUsb() override;

    unsigned int initTgComm(const char *path, void *deviceHandle) override;
    unsigned int send(const unsigned char *telegram, unsigned int length) override;
    unsigned int recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                      unsigned int pollMs, unsigned int initialDelayMs) override;
    bool pushPullTransferNecessary() override { return false; }

    bool resetDeviceProtocol();
    bool recvEpIn(unsigned char *buffer, unsigned int length, unsigned int &received);
    void resetReceiver() { m_rx.reset(); }
    unsigned int handleRxData(unsigned char *data, unsigned int length) { return m_rx.feed(data, length); }

    static unsigned int setUInt16(unsigned char *buffer, unsigned int offset, unsigned short value);
    static unsigned short getUInt16(unsigned char *buffer, unsigned int offset);
    static unsigned int getUInt32(unsigned char *buffer, unsigned int offset);

    // Hands the device handle back to the caller instead of closing it.
    void *takeHandle();

private:
    TgFrameReceiver m_rx;
    void *m_handle = nullptr;
    bool m_claimed = false;
    uint8_t m_epIn = 0;
    uint8_t m_epOut = 0;
    uint16_t m_outPacketSize = 0;
    uint32_t m_rxTimeout = 4000;
};

// The drive interface: the "cmd" and "resp" files in the root of the
// token's FAT volume, written and read in 512-byte blocks.
class TgCommMacOs : public TgComm
{
public:
    static constexpr uint32_t BlockMarker = 0xAA550001;
    static constexpr unsigned int BlockSize = 512;

    TgCommMacOs();
    ~TgCommMacOs() override;

    unsigned int initTgComm(const char *path, void *deviceHandle) override;
    unsigned int send(const unsigned char *telegram, unsigned int length) override;
    unsigned int recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                      unsigned int pollMs, unsigned int initialDelayMs) override;
    bool pushPullTransferNecessary() override { return true; }

    // True when the volume's "cmd" file is a command block carrying the
    // token's marker: discovery writes only into such volumes.
    static bool carriesTokenMarker(const char *path);

private:
    int m_cmdFd = -1;
    int m_respFd = -1;
    unsigned char m_zeroBlock[BlockSize] = {};
    unsigned char m_cmdBlock[BlockSize] = {};
    unsigned char m_respBlock[BlockSize] = {};
    const uint32_t m_marker = BlockMarker;
};

class TgCommNetwork : public TgComm
{
public:
    static constexpr uint16_t DefaultPort = 10000;

    TgCommNetwork();
    ~TgCommNetwork() override;

    unsigned int initTgComm(const char *path, void *deviceHandle) override;
    unsigned int send(const unsigned char *telegram, unsigned int length) override;
    unsigned int recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                      unsigned int pollMs, unsigned int initialDelayMs) override;
    bool pushPullTransferNecessary() override { return false; }

    void resetReceiver() { m_rx.reset(); }
    unsigned int handleRxData(unsigned char *data, unsigned int length) { return m_rx.feed(data, length); }
    bool setTimeout(unsigned int timeoutMs);
    void disconnectFromHost();

    // The token's port; tests move it so that parallel runs do not meet.
    static void setPort(uint16_t port);
    static uint16_t port();

private:
    TgFrameReceiver m_rx;
    int m_socket = -1;
    uint32_t m_timeout = 0;
};
