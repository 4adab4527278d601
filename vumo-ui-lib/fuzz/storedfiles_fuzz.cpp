// Any bytes as each file the application keeps and reads back at start:
// the inbox ("inbox.bin"), the credential reminders ("reminders.bin"), a
// profile's "credentials.json" and the user settings ("VumoUI.conf"), each
// read by the part that reads it in the application, and the reminder
// checkup run over what was read. Never a crash, a hang or a leak.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationwatcher.h>
#include <VumoUILib/hin/hinsettings.h>
#include <VumoUILib/messageservice/messagerepository.h>
#include <VumoUILib/vumowebservice/vendorcall.h>
#include <VumoUILib/webservice/gethinclientstatus.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webservice/localservice.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cstdint>

using namespace fuzzsupport;

namespace {

ConfigurationRepository *repository;
const QString profileId = QStringLiteral("Fuzz001");

void readInbox(const QByteArray &bytes)
{
    writeFile(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/inbox.bin"),
              bytes);
    MessageRepository inbox;
    inbox.initialize();
}

void readProfileAndReminders(const QByteArray &bytes)
{
    writeFile(repository->profilesDirectory() + QLatin1Char('/') + profileId + QStringLiteral("/credentials.json"),
              bytes);
    repository->importProfile(profileId);
    writeFile(QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QLatin1Char('/')
                  + ConfigurationWatcher::ReminderCollectionName + QStringLiteral(".bin"),
              bytes);
    ConfigurationWatcher watcher(*repository);
    watcher.setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC); });
    watcher.initialize();
    watcher.checkup();
    settle();
}

void readSettings(const QByteArray &bytes)
{
    const QString file = QSettings().fileName();
    writeFile(file, bytes);
    const QSettings settings;
    for (const QString &key : settings.allKeys())
        settings.value(key).toString();
    repository->openPatientOnCard();
    repository->openSearchBarOnCard();
    repository->writeVekaNumberToKeyboardOnCard();
    repository->proxyType();
    webservice::localServiceBaseUrl();
    webservice::localServiceAuthorityFile();
    webservice::hinClientPort();
    myvaccinesUrl();
    webservice::vumoCloudUrl();
    hin::oauth2Url();
    hin::adswissUrl();
    hin::adswissClientId();
    hin::adswissClientSecret();
    vendor::baseUrl();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    repository = new ConfigurationRepository(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    fuzzreach::reached();
    readInbox(bytes);
    readProfileAndReminders(bytes);
    readSettings(bytes);
    return 0;
}
