/*
 * Checks the two settings files that steer the update check: the one under the build's application
 * root and the Debian package's. Each is read directly with QSettings and then given to a
 * FeedAutoUpdater, so both the stored values and what the updater makes of them are covered.
 */
#include <systemfile.h>

#include <VumoUILib/buildconstants.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>
#include <updater/feedautoupdater.h>

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(InstallSettingsTest, shippedFileGivesAnHttpsFeedOfTheVendorAndADailyCheck)
{
    testsupport::TempEnvironment environment;
    // Has to be set before the path is asked for on the next line.
    environment.setEnv("VUMO_APPLICATION_ROOT", BUILD_APPLICATION_ROOT);
    const QString path = installSettingsFilePath();
    const QSettings settings(path, QSettings::IniFormat);
    // A day in seconds, 86400.
    EXPECT_EQ(settings.value("updates/checkInterval").toInt(), 24 * 60 * 60);

    const updater::FeedAutoUpdater updater(QString(), path);
    EXPECT_EQ(updater.feedUrl().scheme(), "https");
    EXPECT_EQ(updater.feedUrl().host(), VumoUILib::buildconstants::vendorHost());
}

// The Debian package's own settings: updates come through apt, so the
// application starts no check by itself, now or later.
TEST(InstallSettingsTest, packagedFileSwitchesTheUpdateCheckOff)
{
    const QString path = QStringLiteral(VUMO_SOURCE_DIR "/packaging/debian/VumoUI-install.ini");
    const QSettings settings(path, QSettings::IniFormat);
    ASSERT_EQ(settings.status(), QSettings::NoError);
    ASSERT_TRUE(settings.contains("updates/checkInterval"));
    // Compared as text, because toInt() would also give 0 for a value that is no number.
    EXPECT_EQ(settings.value("updates/checkInterval").toString(), "0");
    EXPECT_EQ(settings.value("updates/feedUrl").toString(), QString());

    testsupport::TempEnvironment environment;
    // Set up before the updater, so messages from its constructor are caught.
    testsupport::LogCapture log;
    // No check was ever made: one would be due at once with any interval.
    QSettings().remove("updates/lastCheck");
    int checks = 0;
    updater::FeedAutoUpdater updater(QString(), path);
    QObject::connect(&updater, &updater::FeedAutoUpdater::checkFinished, [&checks] { ++checks; });
    // Gives a check queued during construction the chance to run before the counter is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(log.contains("An update check is due at start")) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains("The update check failed")) << qPrintable(log.dump());
}

} // namespace
