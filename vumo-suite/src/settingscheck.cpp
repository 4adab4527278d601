/*
 * Fills gaps in the user's settings with defaults, and checks the service's settings file against
 * the list of required groups and keys. The user's settings are written directly through
 * QSettings. The service's file is only read here; creating or replacing it goes through the
 * system file functions, with the bundled ini file as content. Where this process cannot read that
 * file, the helper's verdict takes the place of its own check, and a refusal by the helper ends
 * the attempt.
 */
#include "settingscheck.h"

#include "logging.h"
#include "privilegedhelper.h"
#include "systemfile.h"

#include <VumoUILib/buildconstants.h>
#include <helpershared.h>
#include <orlaxe/system/servicehost.h>

#include <QDir>
#include <QFileInfo>
#include <VumoUILib/util/userfiles.h>

namespace {

// QSettings gives an invalid value only for an absent key, so a key stored with empty text does
// not count as missing.
bool isMissing(const QSettings &settings, const QString &key)
{
    return !settings.value(key).isValid();
}

// With "url=" in the file the key exists but its text is empty, so this is true while isMissing is
// false. A stored false reads as the text "false" and counts as set.
bool isMissingOrEmpty(const QSettings &settings, const QString &key)
{
    return isMissing(settings, key) || settings.value(key).toString().isEmpty();
}

// Goes through the whole key list instead of stopping at the first bad key, so one run logs each
// value that is missing or empty. An empty list gives true.
bool hasCorrectGroup(const QSettings &settings, const QString &group, const QStringList &keys, const QString &label)
{
    bool correct = true;
    for (const QString &key : keys) {
        const QVariant value = settings.value(group + QLatin1Char('/') + key);
        if (!value.isValid()) {
            qCInfo(checkServiceSettings).noquote() << label << key << "is missing.";
            correct = false;
        } else if (value.toString().isEmpty()) {
            qCInfo(checkServiceSettings).noquote() << label + QLatin1Char(' ') << key << "is given. But empty.";
            correct = false;
        }
    }
    return correct;
}

// A group that is not in the required settings yields an empty list, which hasCorrectGroup
// accepts. The group names used by the callers below must therefore match those in
// requiredServiceSettings().
QStringList requiredKeys(const QString &group)
{
    for (const vumosuite::RequiredSettings &required : vumosuite::requiredServiceSettings()) {
        if (required.group == group)
            return required.keys;
    }
    return {};
}

} // namespace

QString defaultVumoWebserviceUrl()
{
    return VumoUILib::buildconstants::vendorWebServiceUrl() + QStringLiteral("/vumo-webservice");
}

void fixAppSettings(QSettings &settings)
{
    qCDebug(checkAppSettingsLogging) << "Using settings from file:" << settings.fileName();
    // Made owner-only before the first value is written into it.
    userfiles::restrictSettingsFile(settings.fileName());

    // Only an absent key gets the default here, so a stored false survives and launching at login
    // stays off.
    if (isMissing(settings, QStringLiteral("launchatlogin")))
        settings.setValue(QStringLiteral("launchatlogin"), true);

    // Keys up to endGroup() are relative to the group, so "url" is stored as "vumowebservice/url".
    // Each group must be closed before the next one opens, or the second would nest inside the
    // first.
    settings.beginGroup(QStringLiteral("vumowebservice"));
    if (isMissingOrEmpty(settings, QStringLiteral("url")))
        settings.setValue(QStringLiteral("url"), defaultVumoWebserviceUrl());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("vumoservice"));
    if (isMissingOrEmpty(settings, QStringLiteral("host")))
        settings.setValue(QStringLiteral("host"), orlaxe::system::serviceHostAlias());
    if (isMissingOrEmpty(settings, QStringLiteral("port")))
        settings.setValue(QStringLiteral("port"), 8743);
    if (isMissingOrEmpty(settings, QStringLiteral("protocol")))
        settings.setValue(QStringLiteral("protocol"), QStringLiteral("https"));
    settings.endGroup();

    // The dot is part of the key's name; only a slash would separate a group.
    const QString cherry = QStringLiteral("writeVekaNumberToKeyboardOnCard.cherry");
    if (isMissingOrEmpty(settings, cherry))
        settings.setValue(cherry, true);
    else
        qCInfo(checkAppSettingsLogging) << "Using custom settings writeVekaNumberToKeyboardOnCard.cherry: "
                                        << settings.value(cherry).toString();

    qCInfo(checkAppSettingsLogging) << "Settings file status:" << settings.status();
}

bool hasCorrectVekaSettings(const QSettings &settings)
{
    const QString group = QStringLiteral("ch.orlaxe.vumo-service.veka");
    return hasCorrectGroup(settings, group, requiredKeys(group), QStringLiteral("VeKa settings: Key"));
}

bool hasCorrectVumoWebserviceSettings(const QSettings &settings)
{
    const QString group = QStringLiteral("ch.orlaxe.vumo.webservice");
    return hasCorrectGroup(settings, group, requiredKeys(group), QStringLiteral("Vumo webservice: Key"));
}

// Returns true only when something was created or written, not when the file is merely valid. A
// file found complete therefore gives false, and so does a refusal by the helper.
bool fixServiceSettingsFile()
{
    const QString path = vumosuite::serviceSettingsFilePath();
    const QSettings settings(path, QSettings::IniFormat);
    qCInfo(checkServiceSettings) << "Check settings for Vumo Service in" << settings.fileName();

    if (!QFileInfo::exists(path)) {
        qCInfo(checkServiceSettings) << "Settings file does not exist. Provide internal one.";
        const QString directory = QFileInfo(path).absolutePath();
        bool created = false;
        if (!QDir(directory).exists()) {
            qCInfo(checkServiceSettings) << "Directory" << directory << "does not exist. Create...";
            createApplicationSupportDirectory(&created);
            // After a refusal the write is not attempted.
            if (helperRefusedAccess())
                return false;
        }
        // The write stands first so that it is tried even when the directory was just created; a
        // created directory alone is enough for true.
        return writeSystemFile(path, readBundleResourceFile(QStringLiteral("Vumo-Service.ini"))) || created;
    }

    // A file the user may not read (it is root's, mode 0600) is checked by the
    // helper, which can read it.
    if (!QFileInfo(path).isReadable()) {
        bool complete = false;
        if (helperFindsServiceSettingsComplete(&complete)) {
            qCInfo(checkServiceSettings) << (complete ? "Settings file is valid (checked by the helper)."
                                                      : "Settings file is incomplete (checked by the helper).");
            // A complete file stops at the first operand and nothing is written; otherwise the
            // result is that of the write.
            return !complete && writeSystemFile(path, readBundleResourceFile(QStringLiteral("Vumo-Service.ini")));
        }
        // Not the file's fault: the helper would neither check nor repair it.
        if (helperRefusedAccess()) {
            qCInfo(checkServiceSettings) << "Settings file not checked: the privileged helper refused this user.";
            return false;
        }
    }
    // Both groups are checked before deciding, so the log tells the state of each. One bad value
    // in either is enough to replace the file as a whole, not just the key concerned.
    const bool veka = hasCorrectVekaSettings(settings);
    qCInfo(checkServiceSettings) << (veka ? "VeKa settings: Valid." : "VeKa settings: Corrupted.");
    const bool webservice = hasCorrectVumoWebserviceSettings(settings);
    qCInfo(checkServiceSettings) << (webservice ? "Vumo webservice: Valid." : "Vumo webservice: Corrupted.");
    if (!veka || !webservice) {
        qCInfo(checkServiceSettings) << "Settings file is corrupted. Replace with internal one.";
        return writeSystemFile(path, readBundleResourceFile(QStringLiteral("Vumo-Service.ini")));
    }
    return false;
}
