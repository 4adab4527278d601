/*
 * Keeps the practitioner profiles in a map in step with one folder per profile on disk, and reads
 * and writes the user settings through QSettings. Profiles enter the map by a folder scan, a
 * watcher report or creation; edits change the map, write the folder through saveProfile() and
 * then emit a signal. PKCS#12 files are probed and unpacked on the global thread pool, and
 * finished handlers apply the results on the repository's thread. A second watcher announces
 * settings changed by others, judged against the last announced values. Connect receivers before
 * initialize(), which announces what it finds and starts the settings watch.
 */
#include "configurationrepository.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webserviceprovider.h>
#include <VumoUILib/vumowebservice/cryptography.h>

#include <fhir/stu3/humanname.h>
#include <fhir/stu3/identifier.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/practitioner.h>
#include <fhir/stu3/util/identifier.h>
#include <keychain/keychain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <VumoUILib/util/userfiles.h>

Q_LOGGING_CATEGORY(configurationRepositoryLogging, "ch.orlaxe.vumo.vumoui.configurationrepository")

namespace {

const QString ProfileFileName = QStringLiteral("credentials.json");
const QString NameKey = QStringLiteral("name");
const QString DefaultKey = QStringLiteral("default");
const QString CredentialsKey = QStringLiteral("credentials");

const QString OpenPatientOnCardKey = QStringLiteral("openPatientOnCard");
const QString OpenSearchBarOnCardKey = QStringLiteral("openSearchBarOnCard");
// The place marker takes the reader type, so each type has its own switch. Before a type is known
// the key ends in the dot.
const QString WriteVekaNumberKey = QStringLiteral("writeVekaNumberToKeyboardOnCard.%1");
const QString ProxySettingsKey = QStringLiteral("proxySettings");
const QString NoProxyName = QStringLiteral("NoProxy");
const QString SystemProxyName = QStringLiteral("SystemProxy");
const QString ImportPassPhraseKey = QStringLiteral("credentials/importPassPhrase");

const QString VekaService = QStringLiteral("VeKa");
// 62 characters, of which drawProfileId() draws six: 62 to the power of 6 gives about 56.8 billion
// ids. All of them pass isPlainName() and can serve as folder names.
const QString IdAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
constexpr int IdLength = 6;
constexpr int AdSwissTaskInterval = 5000;

// Subject attributes searched by glnOfCertificate(), this one first; the legacy one counts only
// when this one is absent.
const QByteArray GlnAttribute("2.51.1.3");
const QByteArray LegacyGlnAttribute("1.3.88");

// Profile folders hold key pass phrases and tokens in clear.
constexpr QFileDevice::Permissions OwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner;
// No execute bit here: a folder needs it to be entered, a data file does not.
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One name inside the profiles folder: anything else could lead out of it
// or name the folder itself.
bool isPlainName(const QString &id)
{
    // Both slashes are refused on every platform, so "a/b" and "..\x" fail while "a.b" passes. A
    // null character would end the path early in system calls that take C strings.
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(QLatin1Char('/'))
        && !id.contains(QLatin1Char('\\')) && !id.contains(QChar(0));
}

bool makeOwnerOnlyFolder(const QString &path)
{
    // mkpath() also succeeds when the folder is already there, so each save sets the permissions
    // again. Parents it has to create get the default permissions; only the last folder is
    // restricted.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, OwnerOnlyFolder);
}

QString drawProfileId()
{
    // The system's cryptographic source: ids are not guessable and do not
    // repeat with the clock.
    QRandomGenerator *random = QRandomGenerator::system();
    QString id;
    id.reserve(IdLength);
    // bounded() excludes its upper limit, so the index runs from 0 to 61 and at() stays in range.
    // Uniqueness is not checked here; createProfile() draws again when an id is taken.
    for (int i = 0; i < IdLength; ++i)
        id.append(IdAlphabet.at(int(random->bounded(quint32(IdAlphabet.size())))));
    return id;
}

// Presents a credential as a FHIR practitioner for the group queries. The service decides which
// identifiers it gets; a service other than the two below leaves the identifier list empty, and
// the practitioner carries a name only.
domain::Practitioner credentialToPractitioner(const Credential &credential)
{
    domain::Practitioner practitioner;

    domain::HumanName name;
    // With a secondary name the text joins both, for example "Muster" and "Praxis" become "Muster
    // - Praxis".
    if (credential.secondaryName().isEmpty())
        name.setText(credential.subjectName());
    else
        name.setText(QStringLiteral("%1 - %2").arg(credential.subjectName()).arg(credential.secondaryName()));
    practitioner.setName({name});

    QVector<domain::Identifier> identifiers;
    if (credential.service() == VekaService) {
        identifiers.append(domain::util::createZsrIdentifier(credential.primaryId()));
    } else if (credential.service() == VumoUILib::buildconstants::myvServiceKey()) {
        if (!credential.primaryId().isEmpty())
            identifiers.append(domain::util::createGlnIdentifier(credential.primaryId()));
        QStringList organizationIds = credential.secondaryIds();
        // The first organization id is used twice: as an identifier of the practitioner and in a
        // contained organization that also carries the name. takeFirst() shortens the local copy,
        // so the loop adds the rest without repeating it. Ids "1" and "2" give two identifiers and
        // one organization, with "1".
        if (!organizationIds.isEmpty()) {
            const domain::Identifier first(VumoUILib::buildconstants::myvOrganizationSystem(),
                                           organizationIds.takeFirst());
            identifiers.append(first);
            domain::Organization organization;
            organization.setName(credential.secondaryName());
            organization.setIdentifier({first});
            practitioner.addContained(organization);
            for (const QString &organizationId : organizationIds)
                identifiers.append(
                    domain::Identifier(VumoUILib::buildconstants::myvOrganizationSystem(), organizationId));
        }
    }
    practitioner.setIdentifier(identifiers);
    return practitioner;
}

// What the pool hands back from probing and unpacking a PKCS#12 file. The
// workers catch every exception, so none reaches the future.
struct ProbeResult
{
    bool opensWithoutPassword = false;
    QString error;
};

// Travels by value from the worker to the finished handler. The error text goes to the log, the
// reason to the user.
struct ImportResult
{
    // Stays false until the last step of the import, so a half-filled credential is not taken for
    // a good one.
    bool imported = false;
    Credential credential;
    QString error;
    // What the user is told when nothing was imported.
    QString reason;
};

// Runs on a pool thread and tries the empty password. An error means that the file could not be
// judged; no error together with false means that a password must be asked for. The two lead to
// different answers in startImportCredentials().
ProbeResult probeSafeBag(const QString &filePath)
{
    ProbeResult result;
    try {
        result.opensWithoutPassword = Cryptography().checkSafeBagPassword(filePath, QString());
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.error = QStringLiteral("unknown error");
    }
    return result;
}

// The first value of the certificate's GLN attribute, with the warnings
// that tell why there is none.
QString glnOfCertificate(const QSslCertificate &certificate)
{
    const QList<QByteArray> attributes = certificate.subjectInfoAttributes();
    // The first attribute that is present settles the search. If it is there but has no value, the
    // result is empty and the legacy attribute is not tried.
    for (const QByteArray &attribute : {GlnAttribute, LegacyGlnAttribute}) {
        if (!attributes.contains(attribute))
            continue;
        const QStringList values = certificate.subjectInfo(attribute);
        if (values.isEmpty()) {
            qCWarning(configurationRepositoryLogging).noquote()
                << QStringLiteral("No GLN in attribute %1.").arg(QString::fromLatin1(attribute));
            return QString();
        }
        // Further values of the same attribute are ignored.
        return values.first();
    }
    qCWarning(configurationRepositoryLogging)
        << "No GLN subject attribute found in certificate. Available subject attributes:";
    // The names and values that are there go to the log, so that a certificate with its number
    // under another attribute can be recognised.
    for (const QByteArray &attribute : attributes)
        qCInfo(configurationRepositoryLogging) << "Attribute" << attribute << ":" << certificate.subjectInfo(attribute);
    qCWarning(configurationRepositoryLogging)
        << "No GLN subject attribute found in certificate. Available issuer attributes:";
    for (const QByteArray &attribute : certificate.issuerInfoAttributes())
        qCInfo(configurationRepositoryLogging) << "Attribute" << attribute << ":" << certificate.issuerInfo(attribute);
    return QString();
}

// Runs on a pool thread, so settings and texts come in as arguments and the result goes out by
// value. A failure is told in the result: error for the log and reason for the user are both
// filled whenever imported is false.
ImportResult unpackCredential(const QString &service, const QString &filePath, const QString &password,
                              const QString &importPassPhrase, const QString &keyPassPhrase)
{
    ImportResult result;
    try {
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> caCertificates;
        // Key and certificate are looked at only when unpacking succeeded, and both must be
        // usable: a file that opens but lacks one of them is refused like one that does not open.
        if (!Cryptography().unpackSafeBag(filePath, &key, &certificate, &caCertificates, password, importPassPhrase,
                                          Cryptography::Pkcs12)
            || key.isNull() || certificate.isNull()) {
            result.error = QStringLiteral("the file holds no readable key and certificate");
            result.reason = ConfigurationRepository::tr(
                "The file could not be opened: the password is wrong or it holds no key and certificate.");
            return result;
        }
        const QString gln = glnOfCertificate(certificate);
        // Kept without a GLN, the credential would be refused when its
        // profile is read again, and vanish.
        if (gln.isEmpty()) {
            result.error = QStringLiteral("the certificate names no GLN");
            result.reason = ConfigurationRepository::tr(
                "The certificate in the file names no GLN, so it cannot serve as a credential.");
            return result;
        }
        // The credential keeps the configured key pass phrase, not the password the user typed for
        // the file.
        result.credential.setPassword(keyPassPhrase);
        result.credential.setType(QStringLiteral("file"));
        result.credential.setService(service);
        result.credential.setPrimaryId(gln);
        // Certificate, key and CA chain go into one configuration, so the credential carries all
        // that a TLS connection needs to present itself.
        QSslConfiguration configuration;
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setCaCertificates(caCertificates);
        result.credential.setSslConfiguration(configuration);
        // Set last: if a setter above throws, the handlers below fill the error and the credential
        // is not used.
        result.imported = true;
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.error = QStringLiteral("unknown error");
    }
    // Reached without success only after an exception, since the refusals above return with their
    // own reason. The general text is filled in so that the user is told something.
    if (!result.imported && result.reason.isEmpty())
        result.reason = ConfigurationRepository::tr(
            "The file could not be opened: the password is wrong or it holds no key and certificate.");
    return result;
}

QString settingOrDefault(const QString &key, const QString &defaultValue)
{
    // An empty stored text counts as missing. Passing the default to value() would not do that: a
    // key that is present but empty would come back empty.
    const QString value = QSettings().value(key).toString();
    return value.isEmpty() ? defaultValue : value;
}

} // namespace

ConfigurationRepository::ConfigurationRepository(ApplicationStore *store, WebServiceProvider *provider)
    : m_directory(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/profiles"))
    , m_store(store)
    , m_provider(provider)
{
    // The folder has to exist before the watch below is added, because QFileSystemWatcher does not
    // accept a path that is not there.
    const QString profiles = profilesDirectory();
    if (!QFileInfo(profiles).isDir() && !makeOwnerOnlyFolder(profiles))
        qCWarning(configurationRepositoryLogging) << "Cannot create the profiles folder" << profiles;
    const QString settings = settingsDirectory();
    if (!QFileInfo(settings).isDir())
        QDir().mkdir(settings);

    profileWatcher.addPath(profilesDirectory());
    connect(&profileWatcher, &QFileSystemWatcher::directoryChanged, this, &ConfigurationRepository::onDirectoryChanged);
    connect(&profileWatcher, &QFileSystemWatcher::fileChanged, this, &ConfigurationRepository::onFileChanged);

    // Store and provider may both be null; the repository then works without actions and web
    // service answers, and the later dispatch calls check the store again.
    if (m_store)
        m_store->registerActionListener(this);

    if (m_provider) {
        connect(m_provider, &WebServiceProvider::mediWinCBConfigurationReceived, this,
                &ConfigurationRepository::handleMediWinCBConfigurationReceived);
        connect(m_provider, &WebServiceProvider::hinClientStatusReceived, this,
                &ConfigurationRepository::handleHinClientStatusReceived);
    }
    // Also here, so a dialog started before initialize() does not tick
    // without pause.
    m_adSwissTaskTimer.setInterval(AdSwissTaskInterval);
}

ConfigurationRepository::~ConfigurationRepository() = default;

void ConfigurationRepository::initialize()
{
    // Profiles come first, so a receiver that reacts to a setting announced below already finds
    // them in the map.
    scanProfilesDirectory();

    // The value is remembered before it is announced. onSettingsFileChanged() compares with it
    // later, and both remembered values must be set before watchSettingsFile() starts.
    announcedOpenPatientOnCard = openPatientOnCard();
    emit openPatientOnCardChanged(announcedOpenPatientOnCard);
    announcedOpenSearchBarOnCard = openSearchBarOnCard();
    emit openSearchBarOnCardChanged(announcedOpenSearchBarOnCard);
    emit proxyTypeChanged(proxyType());

    watchSettingsFile();

    m_adSwissTaskTimer.setInterval(AdSwissTaskInterval);
    m_adSwissTaskTimer.setSingleShot(false);
    // The timer itself is the context object, so the connection ends with it, and the direct
    // connection runs the update in the thread where the timer fires. Each call of initialize()
    // would add one more connection, and so one more update per tick; call it once. The timer is
    // not started here.
    connect(&m_adSwissTaskTimer, &QTimer::timeout, &m_adSwissTaskTimer, [this] { updateCredentialAdditionADSwissTask(); },
            Qt::DirectConnection);

    requestMediWinCBConfiguration();
}

QString ConfigurationRepository::profilesDirectory() const
{
    // cd() leaves the directory as it is when the target does not exist. With m_directory
    // ".../profiles" the result is ".../profiles/profiles" if that folder is there, otherwise
    // ".../profiles". The answer thus depends on the disk at the time of the call.
    QDir dir(m_directory);
    dir.cd(QStringLiteral("profiles"));
    return dir.path();
}

QString ConfigurationRepository::settingsDirectory() const
{
    QDir dir(m_directory);
    dir.cd(QStringLiteral("settings"));
    return dir.path();
}

QString ConfigurationRepository::profilePath(const QString &id) const
{
    // An empty result means that the id cannot be a folder name. Callers must test for it before
    // use, because a file name joined to an empty path would be looked up in the working
    // directory.
    if (!isPlainName(id))
        return QString();
    return QDir(profilesDirectory()).filePath(id);
}

// --- profile files ---------------------------------------------------------------

void ConfigurationRepository::saveProfile(const QString &id)
{
    qCDebug(configurationRepositoryLogging) << "Save profile: " << id;
    const QString folder = profilePath(id);
    if (folder.isEmpty()) {
        qCWarning(configurationRepositoryLogging) << "Profile id names no folder, profile not saved:" << id;
        return;
    }
    // Writes what the map holds, so callers change the map first and save afterwards. An unknown
    // id writes nothing and creates no folder.
    const auto found = profiles.constFind(id);
    if (found == profiles.constEnd()) {
        qCDebug(configurationRepositoryLogging) << "No profile to save:" << id;
        return;
    }
    // The folder must be there before the credentials are saved, as each gets its path below.
    if (!makeOwnerOnlyFolder(folder)) {
        qCWarning(configurationRepositoryLogging) << "Cannot create the profile folder" << folder;
        return;
    }

    const ConfigurationProfile &profile = found.value();
    QVariantMap map;
    map.insert(NameKey, profile.name);
    map.insert(DefaultKey, profile.isDefault);
    qCDebug(configurationRepositoryLogging) << "profile name: " << profile.name << "is default: " << profile.isDefault;
    QVariantList credentials;
    for (const Credential &credential : profile.credentials)
        credentials.append(credential.save(folder));
    map.insert(CredentialsKey, credentials);

    // QSaveFile writes a temporary file and renames it on commit(), so a reader finds the old
    // content or the new, not a part, and an early return leaves the old file in place. The rename
    // also changes the folder: where it is watched, onDirectoryChanged() reads the profile back
    // and profileUpdated comes once more.
    QSaveFile file(QDir(folder).filePath(ProfileFileName));
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(configurationRepositoryLogging) << "Cannot write profile file" << file.fileName() << ":"
                                                  << file.errorString();
        return;
    }
    // Set before the content is written, so the clear text is not readable for other users in
    // between.
    file.setPermissions(OwnerOnlyFile);
    file.write(QJsonDocument::fromVariant(map).toJson());
    if (!file.commit())
        qCWarning(configurationRepositoryLogging) << "Cannot write profile file" << file.fileName() << ":"
                                                  << file.errorString();
}

void ConfigurationRepository::importProfile(const QString &id)
{
    // Reads into a local profile first, so a missing or unreadable file leaves the profile in the
    // map as it was.
    ConfigurationProfile profile;
    if (readProfile(id, profile))
        addExistingProfile(id, profile);
}

// Returns false when the id is no plain name or the file is missing or cannot be opened; the
// profile is then untouched. It neither changes the map nor emits, which lets the scan collect
// several profiles before announcing them.
bool ConfigurationRepository::readProfile(const QString &id, ConfigurationProfile &profile)
{
    qCDebug(configurationRepositoryLogging) << "Import profile" << id;
    const QString folder = profilePath(id);
    if (folder.isEmpty()) {
        qCWarning(configurationRepositoryLogging) << "Profile id names no folder, profile not read:" << id;
        return false;
    }
    QFile file(QDir(folder).filePath(ProfileFileName));
    if (!file.exists()) {
        qCDebug(configurationRepositoryLogging) << file.fileName() << "does not exist.";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(configurationRepositoryLogging) << file.fileName() << "cannot be opened.";
        return false;
    }

    // The content is not judged: once the file opens, the result is true, even if the text is no
    // JSON object and the profile comes out empty.
    profile = readProfileContent(file.readAll());
    // Asked first, because a profile is read again after each change of its folder and the watch
    // is then already there.
    if (!profileWatcher.directories().contains(folder))
        profileWatcher.addPath(folder);
    return true;
}

ConfigurationProfile ConfigurationRepository::readProfileContent(const QByteArray &content)
{
    // Text that is no JSON object reads as an empty profile.
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    ConfigurationProfile profile;
    profile.name = object.value(NameKey).toString();
    profile.isDefault = object.value(DefaultKey).toBool();
    for (const QJsonValue &element : object.value(CredentialsKey).toArray()) {
        // Caught per element, so one credential that is refused does not cost the others. It is
        // missing from the map, and therefore also from the file after the next saveProfile().
        try {
            profile.credentials.append(Credential(element.toObject().toVariantMap()));
        } catch (const std::exception &error) {
            qCWarning(configurationRepositoryLogging) << "Error during credential import:" << error.what() << ". Skip.";
        }
    }
    for (const Credential &credential : profile.credentials)
        qCDebug(configurationRepositoryLogging) << "Loaded configuration (" << credential.typeString() << ") for"
                                                << credential.service() << "for" << credential.subjectName() << ".";
    qCDebug(configurationRepositoryLogging) << "Loaded" << profile.credentials.size() << "credentials.";
    return profile;
}

void ConfigurationRepository::scanProfilesDirectory()
{
    const QStringList entries = QDir(profilesDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<QPair<QString, ConfigurationProfile>> found;
    for (const QString &entry : entries) {
        // A scan only adds. Known profiles are left to the watch on their own folder, and a folder
        // that has gone does not remove its profile from the map.
        if (profiles.contains(entry))
            continue;
        ConfigurationProfile profile;
        if (readProfile(entry, profile)) {
            found.append(qMakePair(entry, profile));
            continue;
        }
        // A folder being copied in may get its file only after it appeared;
        // the folder's own changes tell when.
        const QString folder = profilePath(entry);
        if (!folder.isEmpty() && !profileWatcher.directories().contains(folder))
            profileWatcher.addPath(folder);
    }
    // All of them are read before the first is announced: a receiver that
    // looks at every profile, as the reminder checkup does, must not judge
    // the credentials from the first profile alone.
    for (const auto &profile : found)
        profiles.insert(profile.first, profile.second);
    // Walks the local list, not the map, so a receiver may add or remove profiles while it handles
    // the signal.
    for (const auto &profile : found) {
        qCDebug(configurationRepositoryLogging) << "Add existing profile."
                                                << "Name:" << profile.second.name;
        emit profileAdded(profile.first);
    }
}

void ConfigurationRepository::addExistingProfile(const QString &id, const ConfigurationProfile &profile)
{
    qCDebug(configurationRepositoryLogging) << "Add existing profile."
                                            << "Name:" << profile.name;
    // Decides which signal is sent: a known id is replaced as a whole and reported as updated, a
    // new one as added. The map holds the new state before either signal goes out.
    const auto found = profiles.find(id);
    if (found != profiles.end()) {
        found.value() = profile;
        emit profileUpdated(id);
    } else {
        profiles.insert(id, profile);
        emit profileAdded(id);
    }
}

void ConfigurationRepository::onDirectoryChanged(const QString &path)
{
    qCDebug(configurationRepositoryLogging) << "Directory changed: " << path;
    // The last part of the path is taken as a profile id and checked by building the path again.
    // For ".../profiles/aB3xY9" the id is aB3xY9 and both paths agree; the profiles folder itself
    // does not match and goes to the scan.
    const QString name = QDir(path).dirName();
    if (path == profilePath(name)) {
        if (profiles.contains(name))
            qCDebug(configurationRepositoryLogging) << "Existing profile dir changed. Reimport profile" << name;
        // Also serves a folder that the scan found without a file: once the file is there, the
        // profile is added. If the file is gone, the import finds nothing and the profile stays in
        // the map.
        importProfile(name);
    } else if (path == profilesDirectory()) {
        qCDebug(configurationRepositoryLogging) << "Scan profiles directory for new profiles...";
        scanProfilesDirectory();
    }
}

void ConfigurationRepository::onFileChanged(const QString &path)
{
    qCDebug(configurationRepositoryLogging) << "File changed: " << path;
}

// --- editing ---------------------------------------------------------------------

QString ConfigurationRepository::createProfile(const QString &name)
{
    qCDebug(configurationRepositoryLogging) << "Create profile for name:" << name;
    const QDir folder(profilesDirectory());
    QString id;
    // An id is taken if the map knows it or anything of that name is on disk, including a folder
    // that holds no readable profile, so a new profile does not land in an existing folder.
    do {
        id = drawProfileId();
    } while (profiles.contains(id) || QFileInfo::exists(folder.filePath(id)));

    ConfigurationProfile profile;
    profile.name = name;
    // In the map before the folder is made: saveProfile() takes the content from there, and the
    // scan that the new folder sets off finds the id known and does not announce it a second time.
    profiles.insert(id, profile);
    makeOwnerOnlyFolder(folder.filePath(id));
    saveProfile(id);
    // A new profile sends both signals, creation first, while a profile found on disk sends only
    // profileAdded. A receiver connected to both is called twice here.
    emit profileCreated(id);
    emit profileAdded(id);
    return id;
}

void ConfigurationRepository::setProfileName(const QString &id, const QString &name)
{
    // Naming an id that is no profile would leave a profile without files.
    const auto found = profiles.find(id);
    if (found == profiles.end()) {
        qCDebug(configurationRepositoryLogging) << "No profile to rename:" << id;
        return;
    }
    found->name = name;
    saveProfile(id);
    emit profileUpdated(id);
}

void ConfigurationRepository::setDefaultProfile(const QString &id)
{
    // Without this check an unknown id would clear the mark on every profile and leave no default.
    if (!profiles.contains(id))
        return;
    // Receivers of the signal may read profiles; walk a copy of the ids.
    const QStringList ids = profiles.keys();
    for (const QString &profileId : ids) {
        // Looked up anew in each round, since a receiver of the previous signal may have changed
        // the map and made an older iterator invalid. Until the loop ends, receivers can see a
        // middle state: moving the mark from C to A, with A reached first, shows both as default
        // for a moment.
        const auto found = profiles.find(profileId);
        if (found == profiles.end())
            continue;
        found->isDefault = profileId == id;
        saveProfile(profileId);
        emit profileUpdated(profileId);
    }
}

void ConfigurationRepository::removeProfile(const QString &id, bool deleteFiles)
{
    qCDebug(configurationRepositoryLogging) << "Remove profile...";
    // Without deleteFiles the profile is only forgotten: folder and keychain identities stay, and
    // a later scan of the profiles folder adds it again.
    if (!deleteFiles) {
        profiles.remove(id);
        emit profileDeleted(id);
        return;
    }

    // The folder goes first: a profile whose files could not be removed
    // stays whole, keychain identities included.
    const QString folder = profilePath(id);
    const QFileInfo info(folder);
    // The link is asked for separately because exists() follows it and is false for a link whose
    // target is gone. The empty path of an id that is no plain name must not get here, as QDir
    // would take it for the working directory.
    if (!folder.isEmpty() && (info.exists() || info.isSymLink())) {
        // A linked folder loses the link only, never what it points to.
        const bool removed = info.isSymLink() ? QFile::remove(folder) : QDir(folder).removeRecursively();
        if (!removed) {
            qCWarning(configurationRepositoryLogging) << "Could not delete profile.";
            return;
        }
    } else {
        qCDebug(configurationRepositoryLogging) << "Directory for profile" << id << "does not exist.";
    }

    // value() gives an empty profile for an unknown id, so the loop does nothing, yet
    // profileDeleted is still sent. A keychain failure is only logged, because the files are gone
    // by now and the removal has to be finished.
    for (const Credential &credential : profiles.value(id).credentials) {
        if (!deleteKeychainIdentity(credential))
            qCWarning(configurationRepositoryLogging)
                << "Could not delete the keychain identity of credential" << credential.id() << "of profile" << id;
    }
    profiles.remove(id);
    emit profileDeleted(id);
}

// False means that an identity may have been left behind; the callers log it and go on. The
// identity is found by its public-key hash or, failing that, through its reference.
bool ConfigurationRepository::deleteKeychainIdentity(const Credential &credential) const
{
    QByteArray publicKeyHash = credential.keystorePublicKeyHash();
    // The keychain finds identities to delete by their public-key hash; a
    // credential that keeps only the reference has it looked up.
    if (publicKeyHash.isEmpty() && !credential.keystoreIdentityId().isEmpty()) {
        keychain::Identity identity;
        const keychain::Result found =
            keychain::Keychain::identityByReference(credential.keystoreIdentityId(), &identity);
        if (!found.ok()) {
            qCDebug(configurationRepositoryLogging) << "No keychain identity for the reference:" << found.message;
            return false;
        }
        publicKeyHash = identity.publicKeyHash.toHex();
    }
    // Neither a hash nor a reference: the credential has nothing in the keychain, as with one
    // typed in by addZsrToProfile(). That counts as success.
    if (publicKeyHash.isEmpty())
        return true;
    return Cryptography::deleteIdentity(publicKeyHash);
}

void ConfigurationRepository::addProfileCredential(const QString &profileId, const Credential &credential)
{
    const auto found = profiles.find(profileId);
    if (found == profiles.end())
        return;
    // Memory, file and signal in this order, so a receiver finds the credential in both places.
    // For an unknown profile the credential is dropped without a signal.
    found->credentials.append(credential);
    saveProfile(profileId);
    emit profileUpdated(profileId);
}

void ConfigurationRepository::removeProfileCredential(const QString &profileId, const QString &credentialId)
{
    // The overload gets this copy and not a reference into the list, which would be left hanging
    // when the list element is removed.
    Credential credential;
    if (findProfileCredential(profileId, credentialId, credential))
        removeProfileCredential(profileId, credential);
}

void ConfigurationRepository::removeProfileCredential(const QString &profileId, const Credential &credential)
{
    const auto found = profiles.find(profileId);
    if (found == profiles.end())
        return;
    // Done before the credential leaves the list. A failure is logged and does not stop the
    // removal.
    if (!deleteKeychainIdentity(credential))
        qCWarning(configurationRepositoryLogging) << "Could not delete the keychain identity of credential"
                                                  << credential.id() << "of profile" << profileId;
    // Takes out every credential that compares equal, not only the first.
    found->credentials.removeAll(credential);
    saveProfile(profileId);
    emit profileUpdated(profileId);
}

bool ConfigurationRepository::findProfileCredential(const QString &profileId, const QString &credentialId,
                                                    Credential &credential)
{
    const auto found = profiles.constFind(profileId);
    if (found == profiles.constEnd())
        return false;
    for (const Credential &stored : found->credentials) {
        // The first match wins. Without one the output argument keeps its content, so the return
        // value must be checked.
        if (stored.id() == credentialId) {
            credential = stored;
            return true;
        }
    }
    return false;
}

void ConfigurationRepository::addZsrToProfile(const QString &profileId, const QString &zsr, const QString &name)
{
    if (!profiles.contains(profileId))
        return;
    Credential credential;
    credential.setPrimaryId(zsr);
    credential.setSubjectName(name);
    credential.setType(QStringLiteral("identifier"));
    // This service makes credentialToPractitioner() turn the primary id into a ZSR identifier.
    credential.setService(VekaService);
    addProfileCredential(profileId, credential);
}

void ConfigurationRepository::setMyvOrgInProfile(const QString &profileId, const QString &credentialId,
                                                 const QString &organizationId, const QString &organizationName,
                                                 const QString &gln)
{
    // Serves only to carry values to the update below, which finds the stored credential by this
    // id.
    Credential credential;
    credential.setId(credentialId);
    credential.setSecondaryIds({organizationId});
    credential.setSecondaryName(organizationName);
    credential.setPrimaryId(gln);
    credential.setService(VumoUILib::buildconstants::myvServiceKey());
    updateProfileCredentialSecondaryIds(profileId, credential);
}

void ConfigurationRepository::updateProfileCredentialSecondaryIds(const QString &profileId,
                                                                  const Credential &credential)
{
    qCDebug(configurationRepositoryLogging) << "updateProfileCredentialSecondaryIds() credential id:"
                                            << credential.id();
    const auto found = profiles.find(profileId);
    if (found == profiles.end())
        return;
    bool changed = false;
    for (Credential &stored : found->credentials) {
        if (stored.id() != credential.id())
            continue;
        qCDebug(configurationRepositoryLogging) << "updateProfileCredentialSecondaryIds() update credential id:"
                                                << stored.id();
        // The ids alone decide whether something changed: with equal ids nothing is written or
        // announced, even if the name differs.
        if (stored.secondaryIds() == credential.secondaryIds())
            continue;
        // Secondary ids and name are taken over; the primary id and the service of the stored
        // credential stay as they are.
        stored.setSecondaryIds(credential.secondaryIds());
        stored.setSecondaryName(credential.secondaryName());
        changed = true;
    }
    if (changed) {
        saveProfile(profileId);
        emit profileUpdated(profileId);
    }
}

// --- queries ---------------------------------------------------------------------

ConfigurationProfile &ConfigurationRepository::getProfileById(const QString &id)
{
    // An unknown id is inserted as an empty profile, without files and without a signal, so ask
    // profileExists() first. The reference points into the map and must not be kept beyond the
    // removal of the profile. Changes made through it reach the disk with the next saveProfile().
    return profiles[id];
}

bool ConfigurationRepository::profileExists(const QString &id) const
{
    return profiles.contains(id);
}

QString ConfigurationRepository::profileName(const QString &id) const
{
    const auto found = profiles.constFind(id);
    return found == profiles.constEnd() ? QString() : found->name;
}

QStringList ConfigurationRepository::allProfiles() const
{
    return profiles.keys();
}

QList<Credential> ConfigurationRepository::profileCredentials(const QString &id) const
{
    const auto found = profiles.constFind(id);
    return found == profiles.constEnd() ? QList<Credential>() : found->credentials;
}

QList<Credential> ConfigurationRepository::allCredentials() const
{
    QList<Credential> credentials;
    for (const ConfigurationProfile &profile : profiles)
        credentials += profile.credentials;
    return credentials;
}

QList<Credential> ConfigurationRepository::filteredCredentials(const CredentialFilter &filter)
{
    QList<Credential> result;
    // An empty list in the filter sets no limit, and the limits that are set must all be met.
    // Without profile ids every profile is searched; an id named twice gives its credentials
    // twice, an unknown one gives none.
    const QStringList ids = filter.profileIds.isEmpty() ? QStringList(profiles.keys()) : filter.profileIds;
    for (const QString &id : ids) {
        for (const Credential &credential : profileCredentials(id)) {
            if (!filter.services.isEmpty() && !filter.services.contains(credential.service()))
                continue;
            if (!filter.primaryIds.isEmpty() && !filter.primaryIds.contains(credential.primaryId()))
                continue;
            // Only the first secondary id is compared, and a credential without any passes. With a
            // filter for "7", the ids "7","9" pass, "9","7" do not, and an empty list does.
            const QStringList secondaryIds = credential.secondaryIds();
            if (!filter.secondaryIds.isEmpty() && !secondaryIds.isEmpty()
                && !filter.secondaryIds.contains(secondaryIds.first()))
                continue;
            result.append(credential);
        }
    }
    return result;
}

domain::Group ConfigurationRepository::getProfileGroupById(const QString &id) const
{
    const auto found = profiles.constFind(id);
    // An unknown id gives a group without id and name, where a known profile without credentials
    // gives a named group with no practitioners.
    if (found == profiles.constEnd())
        return domain::Group();
    domain::Group group;
    group.setId(id);
    group.setName(found->name);
    group.setActual(true);
    group.setActive(true);
    group.setType(domain::Group::Practitioner);
    for (const Credential &credential : found->credentials)
        group.addContained(credentialToPractitioner(credential));
    return group;
}

domain::Group ConfigurationRepository::getAllProfilesAsGroup() const
{
    // One group over all profiles. Its name is fixed and does not refer to the profile marked as
    // default; it has no id, and a person with credentials in two profiles appears twice.
    domain::Group group;
    group.setName(QStringLiteral("default"));
    group.setActual(true);
    group.setActive(true);
    group.setType(domain::Group::Practitioner);
    for (const ConfigurationProfile &profile : profiles) {
        for (const Credential &credential : profile.credentials)
            group.addContained(credentialToPractitioner(credential));
    }
    return group;
}

// --- PKCS#12 import and export -------------------------------------------------------

void ConfigurationRepository::startImportCredentials(const QString &profileId, const QString &service,
                                                     const QString &filePath)
{
    // Belongs to the repository, so it goes when the repository goes. It lives in the repository's
    // thread, and the handler runs there and may use the map and the store without locks.
    auto *watcher = new QFutureWatcher<ProbeResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, profileId, service, filePath] {
        const ProbeResult result = watcher->result();
        // Deleted later, since this handler runs inside the watcher's own signal.
        watcher->deleteLater();
        // Three ways on: an unreadable file is refused and the import reported as finished, a
        // protected file leads to the password question, and an open one goes straight to the
        // import with an empty password. The last two are only dispatched, so without a store they
        // end here.
        if (!result.error.isEmpty()) {
            qCWarning(configurationRepositoryLogging) << "Cannot probe" << filePath << ":" << result.error;
            refuseImport(profileId, service, tr("The file could not be read."));
            if (m_store)
                m_store->dispatch(Actions::importCredentialsFinished(profileId, service, filePath));
        } else if (!result.opensWithoutPassword) {
            qCDebug(configurationRepositoryLogging) << "Password required. Ask for it.";
            if (m_store)
                m_store->dispatch(Actions::importCredentialsAskPassword(profileId, service, filePath));
        } else {
            qCDebug(configurationRepositoryLogging) << "No password required.";
            if (m_store)
                m_store->dispatch(Actions::importCredentials(profileId, service, filePath, QString()));
        }
    });
    // Set after the signal is connected, so that a probe that ends at once is not missed.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), probeSafeBag, filePath));
}

void ConfigurationRepository::importCredentialsFromFile(const QString &profileId, const QString &service,
                                                        const QString &filePath, const QString &password)
{
    // Settings are read here; the worker gets copies and touches nothing else.
    const QString importPassPhrase = settingOrDefault(ImportPassPhraseKey,
                                                      VumoUILib::buildconstants::defaultImportPassPhrase());
    const QString keyPassPhrase = settingOrDefault(credentialKeyPassPhraseKey(),
                                                   VumoUILib::buildconstants::defaultKeyPassPhrase());

    auto *watcher = new QFutureWatcher<ImportResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, profileId, service, filePath] {
        qCDebug(configurationRepositoryLogging) << "Import finished.";
        const ImportResult result = watcher->result();
        watcher->deleteLater();
        // The profile is looked up only now, because it may have been removed while the worker
        // ran. Its credential is then dropped with a warning, without a refusal for the user.
        if (!result.imported) {
            qCWarning(configurationRepositoryLogging)
                << "No credential imported from" << filePath << ":" << result.error;
            refuseImport(profileId, service, result.reason);
        } else if (!profiles.contains(profileId))
            qCWarning(configurationRepositoryLogging)
                << "No profile" << profileId << "for the credential of" << filePath;
        else
            addProfileCredential(profileId, result.credential);
        // Sent after success and failure alike, so whoever waits for the end of the import is
        // released in each case. A new credential is already in the profile by then.
        if (m_store)
            m_store->dispatch(Actions::importCredentialsFinished(profileId, service, filePath));
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), unpackCredential, service, filePath, password,
                                         importPassPhrase, keyPassPhrase));
}

void ConfigurationRepository::exportCredential(const QString &profileId, const QString &credentialId)
{
    const auto found = profiles.constFind(profileId);
    if (found == profiles.constEnd())
        return;
    const QList<Credential> credentials = found->credentials;
    for (const Credential &credential : credentials) {
        if (credential.id() == credentialId)
            exportCredential(profileId, credential);
    }
}

void ConfigurationRepository::exportCredential(const QString &profileId, const Credential &credential)
{
    if (!profiles.contains(profileId))
        return;
    // The keychain reference is preferred and the public-key hash stands in for it. A credential
    // with neither has no identity in the keychain, so nothing is exported.
    QByteArray identifier = credential.keystoreIdentityId();
    if (identifier.isEmpty())
        identifier = credential.keystorePublicKeyHash();
    if (identifier.isEmpty())
        return;
    // The task gets its own copy of the identifier and may outlast the credential. The future is
    // dropped, so nothing here hears when or how the export ends.
    QtConcurrent::run(QThreadPool::globalInstance(), &Cryptography::exportPkcs12, identifier);
}

// --- user settings -------------------------------------------------------------------

bool ConfigurationRepository::openPatientOnCard() const
{
    // The default is passed along with each read and not written, so changing it takes effect at
    // once as long as the key is missing.
    const QVariant value = QSettings().value(OpenPatientOnCardKey, openPatientOnCardDefault);
    qCDebug(configurationRepositoryLogging) << "openPatientOnCard() read from file:" << value;
    // From an INI file the value comes as text: "false", "0" and an empty text read as false,
    // other text as true.
    return value.toBool();
}

bool ConfigurationRepository::openSearchBarOnCard() const
{
    const QVariant value = QSettings().value(OpenSearchBarOnCardKey, openSearchBarOnCardDefault);
    qCDebug(configurationRepositoryLogging) << "openSearchBarOnCard() read from file:" << value;
    return value.toBool();
}

bool ConfigurationRepository::writeVekaNumberToKeyboardOnCard() const
{
    const QString key = WriteVekaNumberKey.arg(readerType);
    const QVariant value = QSettings().value(key, writeVekaNumberToKeyboardOnCardDefault);
    qCDebug(configurationRepositoryLogging) << key << "() read from file:" << value;
    return value.toBool();
}

ConfigurationRepository::ProxyType ConfigurationRepository::proxyType() const
{
    // A missing key or an unknown text counts as SystemProxy; the comparison is exact, including
    // case.
    return QSettings().value(ProxySettingsKey).toString() == NoProxyName ? NoProxy : SystemProxy;
}

void ConfigurationRepository::setOpenPatientOnCard(bool value)
{
    // Read without a default to tell a missing key from a stored value. Choosing the value that is
    // the default anyway is thus still written, and holds when the default changes later.
    const QVariant stored = QSettings().value(OpenPatientOnCardKey);
    if (stored.isValid() && stored.toBool() == value)
        return;
    qCDebug(configurationRepositoryLogging) << "setOpenPatientOnCard() to" << value;
    QSettings().setValue(OpenPatientOnCardKey, value);
    // Remembered before the signal, so that the watcher's report of this very write finds no
    // difference and stays silent.
    announcedOpenPatientOnCard = value;
    emit openPatientOnCardChanged(value);
}

void ConfigurationRepository::setOpenSearchBarOnCard(bool value)
{
    const QVariant stored = QSettings().value(OpenSearchBarOnCardKey);
    if (stored.isValid() && stored.toBool() == value)
        return;
    qCDebug(configurationRepositoryLogging) << "setOpenSearchBarOnCard() to" << value;
    QSettings().setValue(OpenSearchBarOnCardKey, value);
    announcedOpenSearchBarOnCard = value;
    emit openSearchBarOnCardChanged(value);
}

void ConfigurationRepository::setWriteVekaNumberToKeyboardOnCard(bool value)
{
    const QString key = WriteVekaNumberKey.arg(readerType);
    // Compares and writes under the key of the current reader type; the other types keep their
    // values. No announced value is remembered, because onSettingsFileChanged() does not look at
    // this switch.
    const QVariant stored = QSettings().value(key);
    if (stored.isValid() && stored.toBool() == value)
        return;
    qCDebug(configurationRepositoryLogging) << key << "to" << value;
    QSettings().setValue(key, value);
    emit writeVekaNumberToKeyboardOnCardChanged(value);
}

void ConfigurationRepository::setProxyType(ProxyType type)
{
    QSettings().setValue(ProxySettingsKey, type == NoProxy ? NoProxyName : SystemProxyName);
    emit proxyTypeChanged(type);
}

void ConfigurationRepository::onReaderStatusChanged(const QString &status, const QString &type,
                                                    const QString &message)
{
    Q_UNUSED(status)
    Q_UNUSED(message)
    if (type == readerType)
        return;
    // Must be set before the value is read, as the getter builds its key from it. The signal goes
    // out for each new type, even when both types hold the same value.
    readerType = type;
    emit writeVekaNumberToKeyboardOnCardChanged(writeVekaNumberToKeyboardOnCard());
}

void ConfigurationRepository::watchSettingsFile()
{
    // The path is kept so that the file can be watched again after it was replaced, and compared
    // with the watcher's list.
    settingsFile = QSettings().fileName();
    settingsWatcher = new QFileSystemWatcher(this);
    // The folder shows the file appearing; saving replaces the file, which
    // ends a watch on it, so the watch is renewed after every change.
    const QString folder = QFileInfo(settingsFile).absolutePath();
    userfiles::restrictSettingsFile(settingsFile);
    settingsWatcher->addPath(folder);
    if (QFileInfo::exists(settingsFile))
        settingsWatcher->addPath(settingsFile);
    connect(settingsWatcher, &QFileSystemWatcher::fileChanged, this, &ConfigurationRepository::onSettingsFileChanged);
    connect(settingsWatcher, &QFileSystemWatcher::directoryChanged, this,
            &ConfigurationRepository::onSettingsFolderChanged);
}

void ConfigurationRepository::onSettingsFolderChanged()
{
    // The folder also changes for other files. A settings file still on the watch list is left to
    // its own signal; the values are read here only when the file has appeared or its watch was
    // lost through a replacement.
    if (!settingsWatcher->files().contains(settingsFile) && QFileInfo::exists(settingsFile))
        onSettingsFileChanged();
}

void ConfigurationRepository::onSettingsFileChanged()
{
    // Taken off and added again, because after a replacement the old watch may belong to a file
    // that no longer has this name. If the file is missing at this moment, the folder signal picks
    // it up when it returns.
    settingsWatcher->removePath(settingsFile);
    if (QFileInfo::exists(settingsFile))
        settingsWatcher->addPath(settingsFile);

    qCDebug(configurationRepositoryLogging) << "UI settings file changed. Read values.";
    // The setters would find the file already holding the value; what the
    // user interface last heard decides whether it hears of it.
    const QVariant openPatient = QSettings().value(OpenPatientOnCardKey);
    // A key missing from the file is passed over, so deleting it announces nothing. With true last
    // announced, a file with false sends false once; a second report of the same content finds
    // both equal and sends nothing.
    if (openPatient.isValid() && openPatient.toBool() != announcedOpenPatientOnCard) {
        announcedOpenPatientOnCard = openPatient.toBool();
        emit openPatientOnCardChanged(announcedOpenPatientOnCard);
    }
    const QVariant openSearchBar = QSettings().value(OpenSearchBarOnCardKey);
    // Judged on its own, so a file that changes both switches sends both signals, and one that
    // changes a single switch sends one.
    if (openSearchBar.isValid() && openSearchBar.toBool() != announcedOpenSearchBarOnCard) {
        announcedOpenSearchBarOnCard = openSearchBar.toBool();
        emit openSearchBarOnCardChanged(announcedOpenSearchBarOnCard);
    }
}
