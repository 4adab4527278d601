#pragma once

// A blocking HTTP/1.1 client for the service's context routes, and the
// context's event long poll as the card benchmarks follow it: a parked poll
// before the card moves, answers followed until the card content changed.
// Also the pauses that spread insertions over pcscd's polling beat.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace cardpoll {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

[[noreturn]] inline void fail(const std::string &text)
{
    throw std::runtime_error(text);
}

// pcscd looks at readers without their own event thread on a beat of about
// half a second, so the time until it notices a card depends on where in
// that beat the card comes. Both modes insert after the same sequence of
// random pauses spanning several beats, so neither is always early or late.
inline constexpr unsigned cardPhaseSeed = 20261214;

inline void randomPause(std::mt19937 &phase)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1999)(phase)));
}

// Others on this machine may restart pcscd or take a reader for a moment: a
// cycle that fails is reported ("lost ...") and skipped, unless too many in
// a row fail.
class LostCycles
{
public:
    void lost(const std::exception &error)
    {
        std::cout << "lost " << error.what() << std::endl;
        if (++m_inARow >= 5)
            fail(std::string("five cycles in a row failed; the last: ") + error.what());
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    void kept() { m_inARow = 0; }

private:
    int m_inARow = 0;
};

// --- a blocking HTTP/1.1 client, one connection per request -----------------

struct Response
{
    int status = 0;
    std::string headers;
    std::string body;
};

class Http
{
public:
    explicit Http(int port) : m_port(port) {}

    // Sends the request and leaves the connection open for readResponse.
    int send(const std::string &method, const std::string &path, const std::string &body = std::string(),
             const std::string &extraHeaders = std::string())
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            fail("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fail("cannot connect to the service on port " + std::to_string(m_port));
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!cookie.empty())
            text += "Cookie: " + cookie + "\r\n";
        text += extraHeaders;
        if (!body.empty() || method == "POST" || method == "PUT")
            text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                ::close(fd);
                fail("cannot send the request");
            }
            sent += size_t(n);
        }
        m_open.insert(fd);
        return fd;
    }

    // Closes every request still waiting (after a failed cycle).
    void closeAll()
    {
        for (const int fd : m_open)
            ::close(fd);
        m_open.clear();
    }

    // False when no byte came within firstByteMs (the request still waits);
    // otherwise reads the whole answer and closes the connection.
    bool readResponse(int fd, int firstByteMs, Response &out)
    {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, firstByteMs) == 0)
            return false;
        std::string data;
        char buffer[65536];
        size_t headerEnd = std::string::npos;
        size_t expected = std::string::npos;
        for (;;) {
            pollfd more{fd, POLLIN, 0};
            if (::poll(&more, 1, 10000) == 0)
                fail("the answer stopped half way");
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0)
                fail("cannot read the answer");
            if (n == 0)
                break;
            data.append(buffer, size_t(n));
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos)
                    expected = contentLength(data.substr(0, headerEnd));
            }
            if (headerEnd != std::string::npos && expected != std::string::npos
                && data.size() >= headerEnd + 4 + expected)
                break;
        }
        ::close(fd);
        m_open.erase(fd);
        if (headerEnd == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0)
            fail("not an HTTP answer");
        out.status = std::atoi(data.c_str() + 9);
        out.headers = data.substr(0, headerEnd);
        out.body = data.substr(headerEnd + 4);
        keepCookie(out.headers);
        return true;
    }

    Response exchange(const std::string &method, const std::string &path, const std::string &body = std::string(),
                      const std::string &extraHeaders = std::string())
    {
        Response response;
        if (!readResponse(send(method, path, body, extraHeaders), 10000, response))
            fail(method + " " + path + " got no answer");
        return response;
    }

    std::string cookie;

private:
    static size_t contentLength(const std::string &headers)
    {
        std::string lower = headers;
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return std::string::npos;
        return size_t(std::strtoul(lower.c_str() + at + 17, nullptr, 10));
    }

    void keepCookie(const std::string &headers)
    {
        const std::string name = "Set-Cookie: ContextClientID=";
        const size_t at = headers.find(name);
        if (at == std::string::npos)
            return;
        const size_t end = headers.find_first_of(";\r", at);
        cookie = headers.substr(at + 12, end - at - 12);
    }

    int m_port;
    std::set<int> m_open;
};

// Size of the context's "currentCardContent"; -1 when the answer carries no context.
inline int cardContentSize(const Response &response)
{
    if (response.status != 200)
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(response.body));
    const QJsonValue content = document.object().value(QStringLiteral("currentCardContent"));
    return content.isArray() ? content.toArray().size() : 0;
}

// --- through the service -------------------------------------------------------

// Opens event long polls until one stays unanswered: this client has then
// seen the context as it is and the open request waits for the next change.
inline int parkedPoll(Http &http, const std::string &path)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = http.send("GET", path);
        Response response;
        if (!http.readResponse(fd, 500, response))
            return fd;
        if (response.status != 200)
            fail("the long poll answered " + std::to_string(response.status));
    }
    fail("the context keeps changing; no long poll stays open");
}

// Follows the long poll until an answer satisfies done; returns when that answer came.
template <typename Done>
inline Clock::time_point pollUntil(Http &http, const std::string &path, int fd, Done done)
{
    for (;;) {
        Response response;
        if (!http.readResponse(fd, 15000, response))
            fail("no card change reached the context within 15 s");
        const Clock::time_point answered = Clock::now();
        if (response.status != 200)
            fail("the long poll answered " + std::to_string(response.status));
        if (done(cardContentSize(response)))
            return answered;
        fd = http.send("GET", path);
    }
}

} // namespace cardpoll
