/*
 * Points DISPLAY at the fixture's own server for the length of a test and then puts back the value
 * saved in SetUp; a failed xdotool run becomes a fatal assertion.
 */
#include "xservertest.h"

namespace xsession {

void XServerTest::SetUp()
{
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.error());
    m_previousDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display());
}

void XServerTest::TearDown()
{
    qputenv("DISPLAY", m_previousDisplay);
}

void XServerTest::xdotool(const QStringList &arguments)
{
    bool ok = false;
    xsession::xdotool(arguments, &ok);
    ASSERT_TRUE(ok) << qPrintable(arguments.join(' '));
}

void XServerTest::keys(const QStringList &combinations)
{
    xdotool(QStringList{QStringLiteral("key")} + combinations);
}

} // namespace xsession
