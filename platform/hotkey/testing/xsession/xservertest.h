#pragma once

#include <xsession/xsession.h>

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

namespace xsession {

// A test with an X server of its own, which is DISPLAY while the test runs.
class XServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // xdotool with the arguments; fails the test when it fails.
    static void xdotool(const QStringList &arguments);
    // xdotool key with the combinations, pressed in order.
    static void keys(const QStringList &combinations);

    XServer server;

private:
    QByteArray m_previousDisplay;
};

} // namespace xsession
