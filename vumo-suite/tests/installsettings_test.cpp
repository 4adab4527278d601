#include <systemfile.h>

#include <VumoUILib/buildconstants.h>
#include <testsupport/tempenvironment.h>
#include <updater/feedautoupdater.h>

#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(InstallSettingsTest, shippedFileGivesAnHttpsFeedOfTheVendorAndADailyCheck)
{
    testsupport::TempEnvironment environment;
    environment.setEnv("VUMO_APPLICATION_ROOT", BUILD_APPLICATION_ROOT);
    const QString path = installSettingsFilePath();
    const QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value("updates/checkInterval").toInt(), 24 * 60 * 60);

    const updater::FeedAutoUpdater updater(QString(), path);
    EXPECT_EQ(updater.feedUrl().scheme(), "https");
    EXPECT_EQ(updater.feedUrl().host(), VumoUILib::buildconstants::vendorHost());
}

} // namespace
