/*
 * Captures the log around each test and fails the test when the device key or the registration
 * code turns up in it. SetUp() prepares the base fixture first and starts the capture last;
 * startVendor() is a separate step, which gives a test its HTTPS peer and points the base address
 * at it. The free functions turn JSON, dates and network errors into text that can be compared
 * exactly.
 */
#include "vendorpeertest.h"

#include <VumoUILib/vumowebservice/vendorcall.h>

#include <orlaxe/system/device.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>

namespace vendortest {

QString deviceKey()
{
    return orlaxe::system::Device::getKey();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString describe(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("invalid");
    const QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    switch (time.timeSpec()) {
    case Qt::UTC:
        return text + QStringLiteral(" UTC");
    case Qt::LocalTime:
        return text + QStringLiteral(" local");
    default:
        // The offset is in seconds and its sign is written apart from its absolute value, so
        // +01:00 becomes "+3600".
        return text + QStringLiteral(" %1%2").arg(time.offsetFromUtc() < 0 ? '-' : '+').arg(qAbs(time.offsetFromUtc()));
    }
}

QString normalized(QString line)
{
    // Only the matched part is replaced, so "error Error transferring ..." becomes "error REPLY".
    static const QRegularExpression reply(QStringLiteral("Error transferring \\S+ - server replied: .*$"));
    return line.replace(reply, QStringLiteral("REPLY"));
}

void VendorPeerTest::SetUp()
{
    OutsidePeerTest::SetUp();
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    ASSERT_FALSE(deviceKey().isEmpty()) << "the machine has no device key";
    log = std::make_unique<testsupport::LogCapture>();
}

void VendorPeerTest::TearDown()
{
    EXPECT_FALSE(log->contains(deviceKey())) << "a log line shows the device key:\n" << log->dump().toStdString();
    EXPECT_FALSE(log->contains(registrationCode())) << "a log line shows the registration code";
    log.reset();
    peer.reset();
    OutsidePeerTest::TearDown();
}

void VendorPeerTest::startVendor()
{
    // Every vendor request carries a secret: only HTTPS is spoken to.
    peer = startPeer(QStringLiteral("vumowebservice"), Trusted);
    setBaseUrl(peer->baseUrl() + fakepeers::vendorpaths::base());
}

void VendorPeerTest::setSystemBaseUrl(const QString &url)
{
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    // Storing an empty string would leave the key present, so it is removed.
    if (url.isEmpty())
        settings.remove(vendor::baseUrlKey());
    else
        settings.setValue(vendor::baseUrlKey(), url);
}

void VendorPeerTest::setBaseUrl(const QString &url)
{
    QSettings().setValue(vendor::baseUrlKey(), url);
    setSystemBaseUrl(url);
}

QString VendorPeerTest::baseUrl() const
{
    return vendor::baseUrl();
}

} // namespace vendortest
