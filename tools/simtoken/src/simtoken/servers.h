#pragma once

#include "simtoken.h"

#include <atomic>
#include <string>
#include <thread>

namespace simtoken {

// How the TCP server mangles its answer frames, to exercise the host.
enum class AnswerFault {
    None,
    Split,          // header and body in several small writes
    BadLength,      // a length above 3072
    BadComplement,  // the second field does not complement the length
    CloseMidAnswer, // half an answer, then the connection closes
    Silent,         // no answer at all
};

// Serves the token on a TCP address of the loopback net (127.0.0.0/8) in
// its own thread.
class TcpServer
{
public:
    TcpServer(SimToken &token, std::string address, uint16_t port);
    ~TcpServer();

    bool start();
    void stop();
    uint16_t port() const { return m_port; }
    const std::string &address() const { return m_address; }
    int connections() const { return m_connections; }
    int accepted() const { return m_accepted; }
    void setAnswerFault(AnswerFault fault) { m_fault = fault; }
    // Closes every open connection (the token was unplugged).
    void dropConnections() { m_drop = true; }

private:
    void run();

    SimToken &m_token;
    std::string m_address;
    uint16_t m_port;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_accepted{0};
    std::atomic<AnswerFault> m_fault{AnswerFault::None};
    std::atomic_bool m_drop{false};
};

// Serves the token through the "cmd" and "resp" files of a directory laid
// out as the token's volume, polling for command blocks in its own thread.
class VolumeServer
{
public:
    VolumeServer(SimToken &token, std::string directory);
    ~VolumeServer();

    // Lays the directory out as the token's volume: both files, 512 bytes,
    // the command file carrying the block marker.
    static bool prepareVolume(const std::string &directory);

    bool start();
    void stop();

private:
    void run();

    SimToken &m_token;
    std::string m_directory;
    std::thread m_thread;
    std::atomic_bool m_running{false};
};

} // namespace simtoken
