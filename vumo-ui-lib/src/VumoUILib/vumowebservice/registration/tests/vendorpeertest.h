#pragma once

// Tests against the fake vendor: the library's settings in a temporary
// environment, the vendor's base address set to a fake peer, debug logging
// on, and a check after every test that no log line shows the device key or
// the registration code.

#include "outsidepeertest.h"

#include <fakepeers/vendor.h>
#include <testsupport/logcapture.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vendortest {

QString deviceKey();
inline QString registrationCode() { return QStringLiteral("R3G-C0DE-42"); }

QString compact(const QJsonObject &object);
// "yyyy-MM-ddTHH:mm:ss" and the time zone ("UTC", "local", "+3600"), or
// "invalid".
QString describe(const QDateTime &time);
// The network layer's texts of HTTP failures ("Error transferring <url> -
// server replied: ...") become "REPLY", so that lines compare across peers.
QString normalized(QString line);

class VendorPeerTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A plain HTTP vendor whose base address the user settings name.
    void startVendor();
    // In the user settings and in the application's system-scope store,
    // which the issued-certificate lookup reads.
    void setBaseUrl(const QString &url);
    // Only the system-scope store; an empty URL removes the value.
    static void setSystemBaseUrl(const QString &url);
    QString baseUrl() const;

    std::unique_ptr<fakepeers::FakePeer> peer;
    std::unique_ptr<testsupport::LogCapture> log;
};

} // namespace vendortest
