/*
 * Holds one credential in memory and moves it between the map kept in a profile, Qt's TLS objects
 * and the variable handed to the local service. import() checks the map and loads key material
 * from files or the keychain, keeping the parsed objects in m_sslConfiguration and their PEM texts
 * in separate members. Getters with a fallback prefer the stored value and derive one from the
 * certificate, the configuration or the settings only when it is empty. save() builds its map from
 * the same keys import() reads, and writes PEM files for the File type alone. Bad input ends in an
 * exception, while a file that cannot be written is only logged.
 */
#include "credential.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/cryptography.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(credentialLogging, "ch.orlaxe.vumo.vumoui.credential")

namespace {

// Keys of the saved map, shared by save() and import(). Changing the text of one makes import()
// miss that field in maps saved earlier; for "id" or "type" it would then throw.
const QString IdKey = QStringLiteral("id");
const QString ServiceKey = QStringLiteral("service");
const QString PrimaryIdKey = QStringLiteral("primaryId");
const QString SubjectNameKey = QStringLiteral("subjectName");
const QString SecondaryIdsKey = QStringLiteral("secondaryIds");
const QString SecondaryNameKey = QStringLiteral("secondaryName");
const QString TypeKey = QStringLiteral("type");
const QString ExpirationDateKey = QStringLiteral("expirationDate");
const QString SecretKey = QStringLiteral("secret");
const QString KeychainReferenceKey = QStringLiteral("keychain_ref");
const QString KeychainPublicKeyHashKey = QStringLiteral("keychain_publicKeyHash");
const QString KeychainPathKey = QStringLiteral("keychain_path");
const QString KeyPathKey = QStringLiteral("keyPath");
const QString PasswordKey = QStringLiteral("password");
const QString CertificatePathKey = QStringLiteral("certPath");
const QString CaCertificatesKey = QStringLiteral("caCerts");
const QString PathKey = QStringLiteral("path");

void registerCredentialTypes()
{
    qRegisterMetaType<Credential>("Credential");
    qRegisterMetaType<QList<Credential>>("QList<Credential>");
    qRegisterMetaType<QVector<Credential>>("QVector<Credential>");
}

// The one table behind both directions: typeString() looks up the name, stringToType() searches
// for it. Undefined has no entry on purpose of the look-ups: its name comes out empty and no text
// maps to it by a match. A new type needs an entry here, or import() rejects it, and its own case
// in save() and createCredentialVariable().
const QMap<Credential::Type, QString> &supportedTypes()
{
    static const QMap<Credential::Type, QString> types{
        {Credential::File, QStringLiteral("file")},
        {Credential::Identifier, QStringLiteral("identifier")},
        {Credential::Keychain, QStringLiteral("keychain")},
        {Credential::Token, QStringLiteral("token")},
    };
    return types;
}

// Compares exactly, including case: "file" gives File, but "File" runs through the whole table and
// gives Undefined.
Credential::Type stringToType(const QString &name)
{
    const QMap<Credential::Type, QString> &types = supportedTypes();
    for (auto it = types.constBegin(); it != types.constEnd(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return Credential::Undefined;
}

// Exceptions thrown here leave through the constructor that called import(), so a caller never
// gets a half-filled credential.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Key files and the pass phrase the profile keeps beside them are read and
// written the same way, so a pass phrase outside ASCII opens the key again.
QByteArray passPhraseBytes(const QString &passPhrase)
{
    // Latin-1 gives one byte per character, so "ü" becomes FC where UTF-8 would give C3 BC. With
    // another encoding here, key files already encrypted under such a phrase would no longer open.
    return passPhrase.toLatin1();
}

// The service, the primary id and CA names become file names: nothing in
// them may lead out of the directory or hide the file.
QString fileStem(const QString &text)
{
    QString stem;
    stem.reserve(text.size());
    for (const QChar c : text) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
        stem.append(unsafe ? QLatin1Char('_') : c);
    }
    // Each pair of dots is replaced from the left, so "a...b" becomes "a__.b" and no two dots
    // remain next to each other. The loop below therefore has at most one leading dot to change,
    // as in ".x", which becomes "_x".
    stem.replace(QLatin1String(".."), QLatin1String("__"));
    for (int i = 0; i < stem.size() && stem.at(i) == QLatin1Char('.'); ++i)
        stem[i] = QLatin1Char('_');
    return stem;
}

// The first "<stem>.crt", "<stem>-2.crt", ... not taken yet; taken on return.
QString freeCertificateName(const QString &stem, QSet<QString> *taken)
{
    QString name = stem + QLatin1String(".crt");
    // Counting starts at 2 because the plain name is the first candidate: three requests for
    // "Root" give "Root.crt", "Root-2.crt" and "Root-3.crt". Only names in the set count as taken;
    // files already in the directory are not looked at and get replaced.
    for (int n = 2; taken->contains(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + QLatin1String(".crt");
    taken->insert(name);
    return name;
}

// Owner-only, and replaced only by a complete file.
void writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(credentialLogging) << "Cannot write file:" << path;
        return;
    }
    // Set before the content is written, so that key bytes do not first land in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    // QSaveFile writes to a temporary file and renames it here. An earlier failed write also makes
    // commit() return false, and a file already at the path then keeps its old content.
    if (!file.commit())
        qCWarning(credentialLogging) << "Cannot write file:" << path;
}

// The common names in the order the subject holds them; Qt lists a repeated
// attribute last one first.
QStringList commonNames(const QSslCertificate &certificate)
{
    QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    std::reverse(names.begin(), names.end());
    return names;
}

// Stops at the first NUL byte or at the end of the array, whichever comes first, so the bytes
// "AB\0C" give "AB" and padding behind a text does not reach the string.
QString asText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), uint(bytes.size())));
}

const char *presence(bool present)
{
    return present ? "<present>" : "<none>";
}

} // namespace

// Runs during static initialisation, before main(), so the types are known by name before
// application code uses them, for example as arguments of queued signals.
Q_CONSTRUCTOR_FUNCTION(registerCredentialTypes)

Credential::Credential() : m_id(QUuid::createUuid().toString())
{
}

// Delegates to the default constructor for the fresh id. The type stays Undefined, and until
// setType() is called save() writes no files and createCredentialVariable() returns an empty
// variable.
Credential::Credential(const QSslCertificate &localCertificate, const QSslKey &privateKey,
                       const QList<QSslCertificate> &caCertificates)
    : Credential()
{
    m_sslConfiguration.setLocalCertificate(localCertificate);
    m_sslConfiguration.setPrivateKey(privateKey);
    m_sslConfiguration.setCaCertificates(caCertificates);
}

// Does not delegate to the default constructor: the id has to come from the map, and import()
// throws when it is missing or empty.
Credential::Credential(const QVariantMap &map)
{
    import(map);
}

// Two copies stay equal even after one of them gets another service, key or type.
bool Credential::operator==(const Credential &other) const
{
    return m_id == other.m_id;
}

void Credential::setType(const QString &name)
{
    m_type = stringToType(name);
}

QString Credential::typeString() const
{
    return supportedTypes().value(m_type);
}

QString Credential::subjectName() const
{
    if (!m_subjectName.isEmpty())
        return m_subjectName;
    if (m_sslConfiguration.isNull())
        return QString();
    // value(0) gives an empty string when the certificate has no common name. commonNames() has
    // already restored the subject's order, so index 0 is the first name the subject holds.
    return commonNames(m_sslConfiguration.localCertificate()).value(0);
}

QDateTime Credential::expirationDate() const
{
    // A null date means "not set", so passing a null QDateTime to setExpirationDate() brings the
    // certificate's date back. effectiveDate() follows the same rule.
    if (!m_expirationDate.isNull())
        return m_expirationDate;
    if (m_sslConfiguration.isNull() || m_sslConfiguration.localCertificate().isNull())
        return QDateTime();
    return m_sslConfiguration.localCertificate().expiryDate();
}

void Credential::setExpirationDate(const QDateTime &expirationDate)
{
    if (m_expirationDate != expirationDate)
        m_expirationDate = expirationDate;
}

QDateTime Credential::effectiveDate() const
{
    if (!m_effectiveDate.isNull())
        return m_effectiveDate;
    if (m_sslConfiguration.isNull() || m_sslConfiguration.localCertificate().isNull())
        return QDateTime();
    return m_sslConfiguration.localCertificate().effectiveDate();
}

void Credential::setEffectiveDate(const QDateTime &effectiveDate)
{
    if (m_effectiveDate != effectiveDate)
        m_effectiveDate = effectiveDate;
}

QString Credential::password() const
{
    if (!m_password.isEmpty())
        return m_password;
    // Read from the settings on each call, so for a credential without its own phrase a changed
    // setting takes effect at once. Code that needs the same phrase twice should keep the result,
    // as save() does.
    const QString configured = QSettings().value(credentialKeyPassPhraseKey()).toString();
    return configured.isEmpty() ? VumoUILib::buildconstants::defaultKeyPassPhrase() : configured;
}

QSslConfiguration Credential::sslConfiguration() const
{
    // All or nothing: with a key but no certificate the result is empty, CA certificates included.
    // save() relies on this and so does not write half a pair.
    if (m_sslConfiguration.privateKey().isNull() || m_sslConfiguration.localCertificate().isNull())
        return QSslConfiguration();
    return m_sslConfiguration;
}

QString Credential::keystorePath() const
{
    if (!m_keystorePath.isEmpty())
        return m_keystorePath;
    return Cryptography::getDefaultKeychainPath();
}

QByteArray Credential::keyData() const
{
    // A stored text is returned exactly as it was loaded, so a key read from a file keeps the
    // encryption it had there. Only a key taken from the configuration is encrypted here, under
    // the phrase password() returns at that moment.
    if (!m_keyData.isEmpty())
        return m_keyData;
    const QSslKey key = m_sslConfiguration.privateKey();
    if (key.isNull())
        return QByteArray();
    return key.toPem(passPhraseBytes(password()));
}

QByteArray Credential::certificateData() const
{
    if (!m_certificateData.isEmpty())
        return m_certificateData;
    return m_sslConfiguration.localCertificate().toPem();
}

QList<QByteArray> Credential::caCertsData() const
{
    if (!m_caCertsData.isEmpty())
        return m_caCertsData;
    QList<QByteArray> texts;
    for (const QSslCertificate &certificate : m_sslConfiguration.caCertificates())
        texts.append(certificate.toPem());
    return texts;
}

structure::content::CredentialVariable Credential::createCredentialVariable() const
{
    structure::content::CredentialVariable variable;
    // Key, certificate and pass phrase stay out of the log: only whether
    // there are any.
    qCDebug(credentialLogging) << "createCredentialVariable() credential for service" << m_service;
    qCDebug(credentialLogging).nospace()
        << "Credential specifics: primaryId = " << m_primaryId << " secondary Ids = " << m_secondaryIds
        << " key = " << presence(!m_keyData.isEmpty() || !m_sslConfiguration.privateKey().isNull())
        << " cert = " << presence(!m_certificateData.isEmpty() || !m_sslConfiguration.localCertificate().isNull())
        << " keyPass = " << (m_password.isEmpty() ? "<default>" : "<own>") << " service = " << m_service;

    // Only Keychain, Identifier and Token fill the variable. File and Undefined reach the default
    // branch and return it as constructed, so a caller has to expect an empty one.
    switch (m_type) {
    case Keychain: {
        qCDebug(credentialLogging) << "publishCredentials() publish cert/key credential";
        variable.service = m_service;
        variable.id = m_primaryId;
        variable.secondaryIds = m_secondaryIds;
        // The getters are used instead of the members, so a credential built from TLS objects,
        // without any stored PEM texts, is published as well.
        variable.key = asText(keyData());
        variable.cert = asText(certificateData());
        variable.keyPass = password();
        for (const QByteArray &text : caCertsData())
            variable.caCerts.append(asText(text));
        qCDebug(credentialLogging) << "Publish credentials of"
                                   << QStringLiteral("%1 (%2)").arg(subjectName(), m_primaryId) << "for" << m_service
                                   << ":"
                                   << "Cert (exp:" << expirationDate().toString(QStringLiteral("dd.MM.yyyy"))
                                   << "), Key," << variable.caCerts.size() << "caCerts";
        break;
    }
    case Identifier:
        qCDebug(credentialLogging) << "publishCredentials() publish identifier credential. id:" << m_primaryId;
        // Only the service and the primary id are passed on for this type; secondary ids are left
        // out, unlike for Keychain and Token.
        variable.service = m_service;
        variable.id = m_primaryId;
        break;
    case Token:
        qCDebug(credentialLogging) << "publishCredentials() publish token credential. token:"
                                   << presence(!m_secret.isEmpty()) << ", id:" << m_primaryId;
        variable.service = m_service;
        variable.token = m_secret;
        variable.id = m_primaryId;
        variable.secondaryIds = m_secondaryIds;
        break;
    default:
        qCDebug(credentialLogging) << "publishCredentials() publishing credential of type" << typeString()
                                   << "is currently not supported. Returning empty credential.";
        break;
    }
    return variable;
}

QVariantMap Credential::save(const QString &directory) const
{
    QVariantMap map;
    // Empty fields are left out of the map. import() reads a missing optional field as empty, but
    // insists on id, type, service and primary id, so a credential lacking one of those saves
    // without complaint and cannot be loaded again.
    if (!m_id.isEmpty())
        map.insert(IdKey, m_id);
    if (!m_service.isEmpty())
        map.insert(ServiceKey, m_service);
    if (!m_primaryId.isEmpty())
        map.insert(PrimaryIdKey, m_primaryId);
    if (!m_subjectName.isEmpty())
        map.insert(SubjectNameKey, m_subjectName);
    if (!m_secondaryIds.isEmpty())
        map.insert(SecondaryIdsKey, m_secondaryIds);
    if (!m_secondaryName.isEmpty())
        map.insert(SecondaryNameKey, m_secondaryName);
    if (m_type != Undefined)
        map.insert(TypeKey, typeString());
    if (!m_expirationDate.isNull())
        map.insert(ExpirationDateKey, m_expirationDate);

    // Only File goes on to the code below the switch; the other types are complete as a map and
    // never touch the directory.
    switch (m_type) {
    case Keychain:
        // The reference is binary, so it is stored as Base64 text, which import() decodes. Key and
        // certificate themselves stay out of the map and are looked up again on loading.
        map.insert(KeychainReferenceKey, m_keystoreIdentityId.toBase64());
        map.insert(KeychainPublicKeyHashKey, m_keystorePublicKeyHash);
        // Stores the resolved path: a credential that relied on the default keychain names it
        // explicitly once it has been saved and loaded.
        map.insert(KeychainPathKey, keystorePath());
        return map;
    case Token:
        map.insert(SecretKey, m_secret);
        return map;
    case File:
        break;
    default:
        return map;
    }

    // Empty unless both key and certificate are there; then the steps below write nothing and the
    // map holds only the common fields.
    const QSslConfiguration configuration = sslConfiguration();
    const QDir dir(directory);
    // Service "a/b" with primary id "123" gives the stem "a_b-123", and so the files "a_b-123.key"
    // and "a_b-123.crt". Two credentials with the same service and primary id share these names in
    // one directory, and the later save replaces the files of the earlier one.
    const QString stem = fileStem(m_service + QLatin1Char('-') + m_primaryId);
    // Every certificate file gets a name of its own, so no CA overwrites
    // another or the credential's own certificate.
    QSet<QString> takenNames;

    if (configuration.privateKey().isNull()) {
        qCDebug(credentialLogging) << "Cannot save private key that is null.";
    } else {
        // Fetched once, so the phrase that encrypts the file and the one put into the map are the
        // same. Storing the phrase in use, even when it is the default, lets the key open after
        // the default has changed.
        const QString keyPassPhrase = password();
        const QString path = dir.filePath(stem + QLatin1String(".key"));
        writeFile(path, configuration.privateKey().toPem(passPhraseBytes(keyPassPhrase)));
        map.insert(KeyPathKey, path);
        map.insert(PasswordKey, keyPassPhrase);
    }

    if (configuration.localCertificate().isNull()) {
        qCDebug(credentialLogging) << "Cannot save local certificate that is null.";
    } else {
        // Named before the CA certificates, so the credential's own certificate always gets the
        // plain "<stem>.crt" and a CA of the same name gets "-2".
        const QString path = dir.filePath(freeCertificateName(stem, &takenNames));
        writeFile(path, configuration.localCertificate().toPem());
        map.insert(CertificatePathKey, path);
    }

    const QList<QSslCertificate> caCertificates = configuration.caCertificates();
    qCDebug(credentialLogging) << "Number of CA certificates:" << caCertificates;
    QVariantList caList;
    for (const QSslCertificate &certificate : caCertificates) {
        if (certificate.isNull()) {
            qCDebug(credentialLogging) << "Cannot save CA certificate that is null.";
            continue;
        }
        // All common names go into the file name: a subject holding "Root" and then "Test" gives
        // "Root-Test.crt".
        const QString commonName = commonNames(certificate).join(QLatin1Char('-'));
        const QString path = dir.filePath(freeCertificateName(fileStem(commonName), &takenNames));
        writeFile(path, certificate.toPem());
        caList.append(QVariantMap{{PathKey, path}});
    }
    if (!caList.isEmpty())
        map.insert(CaCertificatesKey, caList);
    return map;
}

void Credential::import(const QVariantMap &map)
{
    // Presence is checked separately only for id and type. A missing primary id or service reads
    // as an empty string and fails in the emptiness checks below.
    if (!map.contains(IdKey))
        fail(QStringLiteral("Missing field 'id'. Required."));
    if (!map.contains(TypeKey))
        fail(QStringLiteral("Missing field 'type'. Required."));

    m_id = map.value(IdKey).toString();
    if (m_id.isEmpty())
        fail(QStringLiteral("Credential id is empty."));

    m_primaryId = map.value(PrimaryIdKey).toString();
    if (m_primaryId.isEmpty())
        fail(QStringLiteral("Credential primaryId is empty."));

    // Appends without clearing first, which works because import() runs only from the constructor,
    // on an empty list.
    for (const QVariant &secondaryId : map.value(SecondaryIdsKey).toList())
        m_secondaryIds.append(secondaryId.toString());
    m_secondaryName = map.value(SecondaryNameKey).toString();

    m_service = map.value(ServiceKey).toString();
    if (m_service.isEmpty())
        fail(QStringLiteral("Credential service is empty."));

    m_subjectName = map.value(SubjectNameKey).toString();
    m_expirationDate = map.value(ExpirationDateKey).toDateTime();

    m_type = stringToType(map.value(TypeKey).toString());
    // The map sorts by enum value, so the message lists "file, identifier, keychain, token".
    if (m_type == Undefined) {
        fail(QStringLiteral("Unknown type of credential. Only %1 is supported.")
                 .arg(supportedTypes().values().join(QStringLiteral(", "))));
    }

    // Read for each type but required for a token only.
    m_secret = map.value(SecretKey).toString();
    if (m_type == Token && m_secret.isEmpty())
        fail(QStringLiteral("Credential type 'token' requires a secret."));

    if (m_type == File) {
        qCDebug(credentialLogging) << "import() Import ssl config from file";
        // The key comes first, as reading it also sets m_password. Missing paths for key or
        // certificate are accepted and leave that part null, whereas a path that is given must
        // lead to usable content.
        m_sslConfiguration.setPrivateKey(readPrivateKeyFromFile(map));
        m_sslConfiguration.setLocalCertificate(readCertFromFile(map));
        m_sslConfiguration.setCaCertificates(readCaCertsFromFile(map));
    } else if (m_type == Keychain) {
        qCDebug(credentialLogging) << "import() Import ssl config from keychain";
        m_keystoreIdentityId = QByteArray::fromBase64(map.value(KeychainReferenceKey).toByteArray());
        m_keystorePublicKeyHash = map.value(KeychainPublicKeyHashKey).toByteArray();
        m_keystorePath = map.value(KeychainPathKey).toString();

        // A failed look-up is logged there and leaves the credential without
        // TLS material.
        QSslKey key;
        QSslCertificate certificate;
        QList<QSslCertificate> caCertificates;
        // The public key hash takes precedence; the persistent reference is used only when no hash
        // was saved.
        if (!m_keystorePublicKeyHash.isEmpty())
            Cryptography::importFromKeystore(m_keystorePublicKeyHash, Cryptography::PubKeyHash, &key, &certificate,
                                             &caCertificates);
        else
            Cryptography::importFromKeystore(m_keystoreIdentityId, Cryptography::PersistentRef, &key, &certificate,
                                             &caCertificates);
        // Certificates from the keychain come first and those listed in the map follow. The call
        // also appends the file texts to m_caCertsData, which is why that list is cleared and
        // rebuilt below.
        caCertificates += readCaCertsFromFile(map);

        QSslConfiguration configuration;
        configuration.setPrivateKey(key);
        configuration.setLocalCertificate(certificate);
        configuration.setCaCertificates(caCertificates);
        m_certificateData = certificate.toPem();
        m_keyData = key.toPem();
        // The texts follow the combined list, each certificate once.
        m_caCertsData.clear();
        for (const QSslCertificate &caCertificate : caCertificates)
            m_caCertsData.append(caCertificate.toPem());
        m_sslConfiguration = configuration;
    }
}

// Besides returning the key, keeps the file text and the phrase in members, from which keyData()
// and password() later answer. The two belong together, as the text is still encrypted under that
// phrase if the file was.
QSslKey Credential::readPrivateKeyFromFile(const QVariantMap &map)
{
    if (!map.contains(KeyPathKey)) {
        qCDebug(credentialLogging) << "No key given.";
        return QSslKey();
    }
    const QString path = map.value(KeyPathKey).toString();
    // Without a saved phrase the member stays empty and the key is opened with an empty one, not
    // with the default from password(). An encrypted key then comes out null and import() fails.
    m_password = map.contains(PasswordKey) ? map.value(PasswordKey).toString() : QString();
    m_keyData = loadFile(path, QIODevice::ReadOnly | QIODevice::Text);
    if (m_keyData.isEmpty())
        fail(QStringLiteral("Unable to load private key: '%1'.").arg(path));
    // Parsed as an RSA key in PEM form; a key of another algorithm comes out null as well and ends
    // in the same error as a wrong phrase.
    const QSslKey key(m_keyData, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, passPhraseBytes(m_password));
    if (key.isNull())
        fail(QStringLiteral("File did not contain valid key. Maybe wrong Password?"));
    return key;
}

QSslCertificate Credential::readCertFromFile(const QVariantMap &map)
{
    if (!map.contains(CertificatePathKey)) {
        qCDebug(credentialLogging) << "No certificate given.";
        return QSslCertificate();
    }
    const QString path = map.value(CertificatePathKey).toString();
    m_certificateData = loadFile(path, QIODevice::ReadOnly | QIODevice::Text);
    if (m_certificateData.isEmpty())
        fail(QStringLiteral("Unable to load certificate: '%1'.").arg(path));
    // Takes the first certificate found in the text, while m_certificateData keeps the whole file,
    // so certificateData() also returns any further certificates it holds.
    const QSslCertificate certificate(m_certificateData, QSsl::Pem);
    if (certificate.isNull())
        fail(QStringLiteral("File did not contain valid cert."));
    return certificate;
}

QList<QSslCertificate> Credential::readCaCertsFromFile(const QVariantMap &map)
{
    QList<QSslCertificate> certificates;
    if (!map.contains(CaCertificatesKey))
        return certificates;
    for (const QVariant &element : map.value(CaCertificatesKey).toList()) {
        const QVariantMap entry = element.toMap();
        // An entry without a path is skipped silently, but one whose file is unreadable or empty
        // makes the whole import fail.
        if (!entry.contains(PathKey))
            continue;
        const QString path = entry.value(PathKey).toString();
        const QByteArray content = loadFile(path, QIODevice::ReadOnly | QIODevice::Text);
        m_caCertsData.append(content);
        if (content.isEmpty())
            fail(QStringLiteral("unable to load CA cert: %1").arg(path));
        // Not checked: what is no certificate stays a null one, which the
        // next save skips.
        certificates.append(QSslCertificate(content, QSsl::Pem));
    }
    return certificates;
}

// Returns an empty array both for a file that cannot be opened and for an empty one; the callers
// treat either as a failed load. Text mode turns CRLF line ends into LF on platforms where Qt
// reads them so.
QByteArray Credential::loadFile(const QString &path, QIODevice::OpenMode mode)
{
    // An absolute path is cleaned of redundant "." and ".." parts; a relative one is left as it is
    // and resolves against the working directory of the process.
    const QString resolved = QDir::isAbsolutePath(path) ? QDir(path).absolutePath() : path;
    QFile file(resolved);
    if (!file.open(mode)) {
        qCWarning(credentialLogging).nospace() << "Cannot read file: '" << qUtf8Printable(path) << "'.";
        return QByteArray();
    }
    return file.readAll();
}
