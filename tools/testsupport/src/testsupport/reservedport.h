#pragma once

#include <QtGlobal>

namespace testsupport {

// A TCP port kept for one test for this object's life. It lies outside the
// range the kernel picks from for bind() to port 0 and for outgoing
// connections, and it is marked taken for every other reservation in any
// process of the same network namespace: between its choice and its use,
// and while a service on it is stopped and started again, no other test
// takes it. Nothing listens on it until the test puts something there, so
// until then a connection to it is refused.
class ReservedPort
{
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;

    quint16 port() const { return m_port; }

private:
    quint16 m_port = 0;
    int m_mark = -1;
};

} // namespace testsupport
