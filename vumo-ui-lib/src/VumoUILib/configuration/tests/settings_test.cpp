// The user settings on a temporary settings file: card switches, proxy mode,
// the keyboard switch per reader type, the notification switch, and the
// settings file changed by another process.
#include "configurationtestsupport.h"

#include <VumoUILib/model/systray/settingsviewmodel.h>

#include <testsupport/logcapture.h>

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace configurationtest;

namespace {

const QString ServiceCategory = QStringLiteral("ch.orlaxe.vumo.ui-lib.settingservice");

// Opens its own QSettings for the read, so a test sees what the repository left in the store and
// not a value held by the repository. A missing key gives an invalid QVariant, whose toBool() is
// false; a check for false therefore does not prove that the key exists.
QVariant stored(const QString &key)
{
    return QSettings().value(key);
}

void store(const QString &key, const QVariant &value)
{
    QSettings().setValue(key, value);
}

// Takes the first argument of each recorded emission in order, so one comparison checks the
// number, the values and the sequence. The spied signal needs at least one argument, or at(0)
// fails.
QList<bool> boolsOf(const QSignalSpy &spy)
{
    QList<bool> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toBool();
    return values;
}

class SettingsTest : public ConfigurationTest
{
protected:
    void SetUp() override
    {
        ConfigurationTest::SetUp();
        // The tests look for messages the repository writes with qCDebug(); the rule makes sure
        // they are on for the categories under this prefix.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.*.debug=true"));
    }
    void TearDown() override
    {
        // Filter rules hold for the whole process, so they are cleared here, before the base
        // fixture tears down, and do not reach the next test.
        QLoggingCategory::setFilterRules(QString());
        ConfigurationTest::TearDown();
    }

    // Another process replaces the settings file, as an editor or the
    // application shell would.
    static void rewriteFromOutside(const QByteArray &content, bool inPlace = false)
    {
        const QString file = QSettings().fileName();
        // With inPlace the shell truncates and rewrites the same file; otherwise it writes a
        // neighbour and renames it over the old one, so a watch on the old file ends. Content and
        // path come in as $1 and $2, with the second "sh" as $0, so neither needs quoting in the
        // script.
        const QString script = inPlace ? QStringLiteral("printf '%s' \"$1\" > \"$2\"")
                                       : QStringLiteral("printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"");
        ASSERT_EQ(QProcess::execute("sh", {"-c", script, "sh", QString::fromUtf8(content), file}), 0);
    }
};

TEST_F(SettingsTest, DefaultsOfAnEmptyStore)
{
    // Without a store and a provider the constructor skips the listener registration and the
    // provider connections, which the settings do not need.
    ConfigurationRepository repository(nullptr, nullptr);
    EXPECT_TRUE(repository.openPatientOnCard());
    EXPECT_TRUE(repository.openSearchBarOnCard());
    EXPECT_FALSE(repository.writeVekaNumberToKeyboardOnCard());
    EXPECT_EQ(repository.proxyType(), ConfigurationRepository::SystemProxy);

    repository.setOpenPatientOnCardDefault(false);
    repository.setOpenSearchBarOnCardDefault(false);
    EXPECT_FALSE(repository.openPatientOnCard());
    EXPECT_FALSE(repository.openSearchBarOnCard());
    // Lowering the defaults writes nothing; a stored value wins.
    EXPECT_FALSE(QFile::exists(QSettings().fileName()));
    store("openPatientOnCard", true);
    EXPECT_TRUE(repository.openPatientOnCard());
}

TEST_F(SettingsTest, ACardSwitchIsWrittenAndAnnouncedOnlyWhenItChanges)
{
    ConfigurationRepository repository(nullptr, nullptr);
    QSignalSpy changed(&repository, &ConfigurationRepository::openPatientOnCardChanged);
    testsupport::LogCapture log;

    // A missing key counts as different, although the default is true.
    repository.setOpenPatientOnCard(true);
    EXPECT_EQ(stored("openPatientOnCard").toBool(), true);
    repository.setOpenPatientOnCard(true);
    EXPECT_EQ(boolsOf(changed), QList<bool>{true});
    // The second call found the stored true and returned before logging, writing or emitting.
    EXPECT_EQ(log.count("setOpenPatientOnCard() to", Category), 1);

    repository.setOpenPatientOnCard(false);
    EXPECT_EQ(boolsOf(changed), QList<bool>({true, false}));
    EXPECT_FALSE(repository.openPatientOnCard());

    QSignalSpy searchBar(&repository, &ConfigurationRepository::openSearchBarOnCardChanged);
    // The key is missing, so the first call writes and announces; the second finds false stored
    // and does nothing.
    repository.setOpenSearchBarOnCard(false);
    repository.setOpenSearchBarOnCard(false);
    EXPECT_EQ(boolsOf(searchBar), QList<bool>{false});
    EXPECT_FALSE(repository.openSearchBarOnCard());
}

TEST_F(SettingsTest, ProxyMode)
{
    ConfigurationRepository repository(nullptr, nullptr);
    const struct
    {
        QVariant text;
        ConfigurationRepository::ProxyType type;
    } cases[] = {
        {"NoProxy", ConfigurationRepository::NoProxy},
        {"noproxy", ConfigurationRepository::SystemProxy},
        {"SystemProxy", ConfigurationRepository::SystemProxy},
        {"Direct", ConfigurationRepository::SystemProxy},
        {QVariant(), ConfigurationRepository::SystemProxy},
    };
    // The repository reads the store on each call, so one object serves all cases. Only the exact
    // text NoProxy switches the proxy off: noproxy differs in case, Direct is unknown and the last
    // case has no key, so these read as SystemProxy.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toString().toStdString());
        if (c.text.isValid())
            store("proxySettings", c.text);
        else
            QSettings().remove("proxySettings");
        EXPECT_EQ(repository.proxyType(), c.type);
    }

    // Every call writes and announces.
    QSignalSpy changed(&repository, &ConfigurationRepository::proxyTypeChanged);
    repository.setProxyType(ConfigurationRepository::NoProxy);
    repository.setProxyType(ConfigurationRepository::NoProxy);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<ConfigurationRepository::ProxyType>(), ConfigurationRepository::NoProxy);
    EXPECT_EQ(stored("proxySettings").toString(), "NoProxy");
    repository.setProxyType(ConfigurationRepository::SystemProxy);
    EXPECT_EQ(stored("proxySettings").toString(), "SystemProxy");
}

TEST_F(SettingsTest, KeyboardSwitchFollowsTheReaderType)
{
    ConfigurationRepository repository(nullptr, nullptr);
    QSignalSpy changed(&repository, &ConfigurationRepository::writeVekaNumberToKeyboardOnCardChanged);

    // Before any reader status the key of the empty type is used.
    repository.setWriteVekaNumberToKeyboardOnCard(true);
    EXPECT_EQ(stored("writeVekaNumberToKeyboardOnCard.").toBool(), true);
    EXPECT_EQ(boolsOf(changed), QList<bool>{true});
    changed.clear();

    store("writeVekaNumberToKeyboardOnCard.cherry", true);
    // The first type equals the empty one the repository starts with and is ignored. cherry reads
    // the stored true, the repeated cherry is ignored, and vumo has no key and falls back to
    // false: four calls, two announcements.
    for (const char *type : {"", "cherry", "cherry", "vumo"})
        repository.onReaderStatusChanged("ok", type, QString());
    EXPECT_EQ(boolsOf(changed), QList<bool>({true, false}));

    repository.setWriteVekaNumberToKeyboardOnCard(true);
    EXPECT_EQ(stored("writeVekaNumberToKeyboardOnCard.vumo").toBool(), true);
    EXPECT_EQ(stored("writeVekaNumberToKeyboardOnCard.cherry").toBool(), true);
    EXPECT_TRUE(repository.writeVekaNumberToKeyboardOnCard());
}

TEST_F(SettingsTest, NotificationSwitch)
{
    SettingService service;
    SettingsViewModel viewModel;
    // Connected before initialize(), so that the view model is there when the first value is
    // announced.
    service.connectToSettingsViewModel(viewModel);
    QSignalSpy changed(&service, &SettingService::notificationEnabledChanged);
    testsupport::LogCapture log;

    service.initialize();
    EXPECT_EQ(boolsOf(changed), QList<bool>{true});
    EXPECT_EQ(stored("notificationsEnabled").toBool(), true);
    EXPECT_TRUE(viewModel.notificationsEnabled());

    // Every call logs, writes and announces, also without a change.
    service.setNotificationsEnabled(false);
    service.setNotificationsEnabled(false);
    EXPECT_EQ(boolsOf(changed), QList<bool>({true, false, false}));
    // One message from initialize() and one from each of the two calls.
    EXPECT_EQ(log.count("Setting notifications enabled to", ServiceCategory), 3);
    EXPECT_FALSE(service.notificationsEnabled());
    EXPECT_FALSE(viewModel.notificationsEnabled());

    SettingService restarted;
    restarted.initialize();
    EXPECT_FALSE(restarted.notificationsEnabled());
}

TEST_F(SettingsTest, InitializeAnnouncesTheStoredValues)
{
    store("openPatientOnCard", false);
    store("proxySettings", "NoProxy");
    ConfigurationRepository repository(nullptr, nullptr);
    QSignalSpy patient(&repository, &ConfigurationRepository::openPatientOnCardChanged);
    // This key is not stored, so initialize() announces the default, true.
    QSignalSpy searchBar(&repository, &ConfigurationRepository::openSearchBarOnCardChanged);
    QSignalSpy proxy(&repository, &ConfigurationRepository::proxyTypeChanged);
    repository.initialize();
    EXPECT_EQ(boolsOf(patient), QList<bool>{false});
    EXPECT_EQ(boolsOf(searchBar), QList<bool>{true});
    ASSERT_EQ(proxy.count(), 1);
    EXPECT_EQ(proxy.at(0).at(0).value<ConfigurationRepository::ProxyType>(), ConfigurationRepository::NoProxy);
}

TEST_F(SettingsTest, OutsideChangesOfTheSettingsFileAreReadAndAnnounced)
{
    ConfigurationRepository repository(nullptr, nullptr);
    repository.initialize();
    // The spies start after initialize(), so its own announcements are not recorded and the lists
    // begin empty.
    QSignalSpy patient(&repository, &ConfigurationRepository::openPatientOnCardChanged);
    QSignalSpy searchBar(&repository, &ConfigurationRepository::openSearchBarOnCardChanged);
    testsupport::LogCapture log;

    // The file appears: read at once, and announced.
    rewriteFromOutside("[General]\nopenPatientOnCard=false\n");
    EXPECT_FALSE(repository.openPatientOnCard());
    // The getter reads the file itself and is right at once; the signal comes from the watcher and
    // needs the event loop, hence the wait.
    ASSERT_TRUE(eventually([&] { return boolsOf(patient) == QList<bool>{false}; }))
        << log.dump().toStdString();

    // Replaced twice in a row, then edited in place: each change arrives.
    rewriteFromOutside("[General]\nopenPatientOnCard=true\n");
    ASSERT_TRUE(eventually([&] { return boolsOf(patient) == QList<bool>({false, true}); }))
        << log.dump().toStdString();
    rewriteFromOutside("[General]\nopenPatientOnCard=true\nopenSearchBarOnCard=false\n");
    ASSERT_TRUE(eventually([&] { return boolsOf(searchBar) == QList<bool>{false}; }))
        << log.dump().toStdString();
    rewriteFromOutside("[General]\nopenPatientOnCard=false\nopenSearchBarOnCard=false\n", true);
    ASSERT_TRUE(eventually([&] { return boolsOf(patient) == QList<bool>({false, true, false}); }))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains("UI settings file changed. Read values.", Category));

    // The library's own writes are announced once, by the setter.
    repository.setOpenSearchBarOnCard(true);
    EXPECT_EQ(boolsOf(searchBar), QList<bool>({false, true}));
    // The setter recorded true as announced, so the watcher's report of that write finds no
    // difference. This further change serves as a marker: once the patient switch has arrived, the
    // file was read with the search bar at true, and its list still has two entries.
    rewriteFromOutside("[General]\nopenPatientOnCard=true\nopenSearchBarOnCard=true\n");
    ASSERT_TRUE(eventually([&] { return boolsOf(patient) == QList<bool>({false, true, false, true}); }))
        << log.dump().toStdString();
    EXPECT_EQ(boolsOf(searchBar), QList<bool>({false, true}));
}

} // namespace
