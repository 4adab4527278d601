#pragma once

#include <notificationserver/childprocess.h>

#include <QByteArray>
#include <QString>

namespace typingtarget {

// An Xvfb server of the test's own, on the first free display number, ended
// with the object (or with the test process, should it crash).
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // False when Xvfb could not be started; error() says why.
    bool isRunning() const { return !m_name.isEmpty(); }
    QString error() const { return m_error; }
    // ":<number>", the value of DISPLAY for it.
    QByteArray name() const { return m_name; }

private:
    notificationserver::ChildProcess m_process;
    QByteArray m_name;
    QString m_error;
};

} // namespace typingtarget
