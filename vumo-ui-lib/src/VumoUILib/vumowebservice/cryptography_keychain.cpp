// The keychain half of Cryptography: identities (a certificate with its
// private key) in the user's login keyring, through our Secret Service layer.
#include "cryptography.h"

#include "asn1element.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/util/personallog.h>
#include <keychain/keychain.h>

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

using keychain::Keychain;
using keychain::Status;

namespace {

// How the certificate layer renders the GLN attribute 2.51.1.3 (first octet
// taken alone), and how Qt names it in a subject.
const QByteArray GlnObjectId("3.9.3.1.3");
const QByteArray GlnObjectIdX690("2.51.1.3");
// This identifier and the next start with a single octet (2*40+5 = 85 and 1*40+3 = 43), so reading
// the first octet alone still gives their usual text.
const QByteArray ExtendedKeyUsageObjectId("2.5.29.37");
const QByteArray ClientAuthenticationObjectId("1.3.6.1.5.5.7.3.2");

// Compared with the whole tag octet: context-specific 0x80, constructed 0x20 and number 3 make
// 0xA3.
constexpr quint8 ExtensionsTag = 0xA3; // [3] of a TBSCertificate
constexpr quint8 OctetStringTag = 0x04;
constexpr quint8 ObjectIdentifierTag = 0x06;

// A stored setting wins over the built-in default, even when it is stored as an empty text. It is
// read anew at each call, so a change takes effect without a restart.
QString setting(const char *key, const QString &defaultValue)
{
    return QSettings().value(QLatin1String(key), defaultValue).toString();
}

// The name is compared exactly with the issuer's common name in findIdentitiesByGln(), so an
// override in the settings must match it in case and spacing.
QString requiredIssuer(Cryptography::Provider provider)
{
    if (provider == Cryptography::Production)
        return setting("myvaccines/productionCaName", VumoUILib::buildconstants::myvProductionCaName());
    return setting("myvaccines/testCaName", VumoUILib::buildconstants::myvTestCaName());
}

// Host name for the chain evaluation in processIdentityItem(), which only feeds the debug log; no
// identity is accepted or refused because of it.
QString testServerHost()
{
    return setting("myvaccines/testServerHost", VumoUILib::buildconstants::myvTestServerHost());
}

QString statusName(Status status)
{
    // There is no default label, so a compiler that checks enum switches can report a status added
    // without a text. A value outside the enumeration gives a null string.
    switch (status) {
    case Status::Ok: return QStringLiteral("ok");
    case Status::NotFound: return QStringLiteral("not found");
    case Status::AlreadyExists: return QStringLiteral("already exists");
    case Status::Unavailable: return QStringLiteral("unavailable");
    case Status::BadPassword: return QStringLiteral("bad password");
    case Status::InvalidData: return QStringLiteral("invalid data");
    case Status::MultipleIdentities: return QStringLiteral("multiple identities");
    case Status::Failed: return QStringLiteral("failed");
    case Status::UnlockPending: return QStringLiteral("waiting for unlock");
    }
    return QString();
}

// Logs a failed keychain call, its texts named by the caller's prefix: the
// warning for nothing found, or the status and the message. True on success.
bool succeeded(const keychain::Result &result, const QByteArray &prefix, const char *notFound)
{
    if (result.ok())
        return true;
    if (result.status == Status::NotFound) {
        // The joined text is a temporary that lives until the end of the statement, so the pointer
        // stays valid while it is logged. As a plain char pointer it is printed without the quotes
        // QDebug puts around a QByteArray. Nothing is put between prefix and text, so a prefix
        // brings its own trailing space.
        qCWarning(cryptographyLogging) << (prefix + notFound).constData();
        return false;
    }
    qCWarning(cryptographyLogging) << (prefix + "Error during search:").constData() << statusName(result.status);
    qCWarning(cryptographyLogging) << (prefix + "Error message:").constData() << result.message;
    return false;
}

// Connects to the keyring and unlocks its default collection, which may ask
// the user. False when there is no keyring; a failed unlock is only logged.
bool defaultKeychain()
{
    const keychain::Result result = Keychain::open();
    if (result.status == Status::Unavailable) {
        qCWarning(cryptographyLogging) << "defaultKeychain() Error determining default keychain:" << result.message;
        return false;
    }
    // True is still returned after this, so callers must not take it as proof that the collection
    // is unlocked; they check the result of their own keyring calls.
    if (!result.ok())
        qCWarning(cryptographyLogging) << "defaultKeychain() Error while unlocking keychain:" << statusName(result.status)
                                       << ":" << result.message;
    return true;
}

// Looks the reference up directly, without the defaultKeychain() step that the search by hash
// takes first. The identity is only meaningful when this returns true.
bool findIdentity(const QByteArray &persistentReference, keychain::Identity *identity)
{
    qCDebug(cryptographyLogging) << "Find identity by persistent reference.";
    if (!succeeded(Keychain::identityByReference(persistentReference, identity), QByteArray(),
                   "Unable not find the specified item in the keychain."))
        return false;
    qCDebug(cryptographyLogging) << "Found a matching identity.";
    return true;
}

// Takes the raw hash bytes, not their hexadecimal text; importFromKeystore() and deleteIdentity()
// decode the text with fromHex() before calling.
bool findIdentityByPubKeyHash(const QByteArray &publicKeyHash, keychain::Identity *identity)
{
    if (!defaultKeychain())
        return false;
    qCDebug(cryptographyLogging) << "findIdentityByPubKeyHash() pub key hash:" << publicKeyHash.toHex();
    if (!succeeded(Keychain::identityByPublicKeyHash(publicKeyHash, identity), "findIdentityByPubKeyHash() ",
                   "Unable to find the specified item in the keychain."))
        return false;
    qCDebug(cryptographyLogging) << "findIdentityByPubKeyHash() Found matching item with pub key hash:"
                                 << identity->publicKeyHash.toHex();
    qCDebug(cryptographyLogging) << "findIdentityByPubKeyHash() Created identity for certificate.";
    return true;
}

// Bytes that Qt cannot parse as a DER certificate give a null certificate and one warning here, so
// each caller has to test isNull() where a null entry matters.
QSslCertificate toQSslCertificate(const QByteArray &der)
{
    const QSslCertificate certificate(der, QSsl::Der);
    if (certificate.isNull())
        qCWarning(cryptographyLogging) << "SecCertificateCopyData failed to create a DER representation.";
    return certificate;
}

// Only RSA keys are taken; any other algorithm gives a null key and false.
bool toQSslKey(const QByteArray &pem, QSslKey *key)
{
    // No pass phrase is handed to QSslKey, so the PEM must be unencrypted. The target is
    // overwritten in either case: after a failure it holds a null key, not its former value.
    qCDebug(cryptographyLogging) << "secKeyRefToQSslKey()";
    *key = QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (key->isNull()) {
        qCWarning(cryptographyLogging) << "secKeyRefToQSslKey() key is null";
        return false;
    }
    qCDebug(cryptographyLogging) << "secKeyRefToQSslKey() success";
    return true;
}

// Certificate and chain (own certificate first, then the CA certificates
// stored with it) only when both are wanted; the key when it is wanted.
bool processIdentityItem(const keychain::Identity &identity, QSslCertificate *certificate, QSslKey *key,
                         QList<QSslCertificate> *chain)
{
    // The certificate part and the key part are independent: a failure in one does not stop the
    // other. False can therefore come with a key that was filled, or with a certificate and chain
    // that were.
    bool outcome = true;
    qCDebug(cryptographyLogging) << "processIdentityItem()";
    // With only one of the two pointers given, neither is written and that does not count as a
    // failure.
    if (certificate && chain) {
        qCDebug(cryptographyLogging) << "processIdentityItem() import cert";
        const QSslCertificate own = toQSslCertificate(identity.certificate);
        // On this path the caller's certificate and chain keep their former contents, since both
        // are assigned only after the own certificate was read.
        if (own.isNull()) {
            qCWarning(cryptographyLogging) << "SecIdentityCopyCertificate failed to copy the certificate";
            outcome = false;
        } else {
            QList<QSslCertificate> trustChain{own};
            for (const QByteArray &der : identity.caCertificates)
                trustChain.append(toQSslCertificate(der));
            // The evaluation decides nothing; it is there for the debug log
            // only, and costs a reading of the system's CA certificates.
            if (cryptographyLogging().isDebugEnabled()) {
                qCDebug(cryptographyLogging) << "Evaluate trust chain of certificate";
                // Qt takes the first entry as the leaf and checks the host name against it, so the
                // own certificate has to stay at the front of the list.
                const QList<QSslError> errors = QSslCertificate::verify(trustChain, testServerHost());
                if (errors.isEmpty())
                    qCDebug(cryptographyLogging) << "Trust evaluation result: Succeeded, implicitly trusted.";
                else
                    qCDebug(cryptographyLogging)
                        << "Trust evaluation result: Failed, but can be overridden by the user." << errors;
            }
            qCDebug(cryptographyLogging) << "Found" << trustChain.size() << "certificates in trust chain.";
            *chain = trustChain;
            *certificate = own;
        }
    }
    if (key) {
        qCDebug(cryptographyLogging) << "processIdentityItem() import key";
        if (!toQSslKey(identity.privateKey, key))
            outcome = false;
    }
    qCDebug(cryptographyLogging) << "processIdentityItem() result" << (outcome ? "true" : "false");
    return outcome;
}

struct Extension
{
    // Text as Asn1Element::toObjectId() renders it, to be compared with the identifiers at the top
    // of the file.
    QByteArray objectId;
    QByteArray value; // the DER inside the extension's OCTET STRING
};

// The extensions of a DER certificate, in order; Qt names extensions its own
// way, so they are read here.
QList<Extension> certificateExtensions(const QByteArray &der)
{
    QList<Extension> extensions;
    Asn1Element certificate;
    if (!certificate.read(der))
        return extensions;
    // A certificate is a SEQUENCE of the TBSCertificate, the signature algorithm and the
    // signature, so the first part holds the extensions. The emptiness test has to come before
    // first(), which must not be called on an empty vector.
    const QVector<Asn1Element> parts = certificate.toVector();
    if (parts.isEmpty())
        return extensions;
    for (const Asn1Element &field : parts.first().toVector()) {
        Asn1Element list;
        // The content of the [3] field is itself one SEQUENCE, which has to be read before its
        // entries can be walked. Other fields, such as serial number and validity, are passed over
        // by their tag.
        if (field.type() != ExtensionsTag || !list.read(field.value()))
            continue;
        for (const Asn1Element &extension : list.toVector()) {
            // extnID, critical (optional), extnValue
            const QVector<Asn1Element> members = extension.toVector();
            // The critical flag is left out when false, so an entry has two members (identifier,
            // octet string) or three (identifier, boolean, octet string). Taking the first and the
            // last member fits both forms; an entry of another shape is skipped without ending the
            // walk.
            if (members.size() < 2 || members.first().type() != ObjectIdentifierTag
                || members.last().type() != OctetStringTag)
                continue;
            extensions.append({members.first().toObjectId(), members.last().value()});
        }
    }
    return extensions;
}

bool askPassword(QByteArray *password)
{
    static const QString title = QStringLiteral("Vumo - Import Credential");
    static const QString prompt = QStringLiteral("PKCS12 file is protected.\nPlease enter your password:");
    // A widget dialog needs a QApplication and its main thread. The cast of a null instance fails
    // as well, so the right-hand side only runs when there is an instance to ask for its thread.
    // An import on a pool thread must therefore bring its password along.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        qCWarning(cryptographyLogging) << "No password given, and no window to ask for it.";
        return false;
    }
    bool accepted = false;
    const QString text = QInputDialog::getText(nullptr, title, prompt, QLineEdit::Password, QString(), &accepted);
    // The flag, not the text, tells a cancelled dialog from an accepted empty password. An
    // accepted empty text returns true and is tried on the file as it is.
    if (!accepted)
        return false;
    *password = text.toUtf8();
    return true;
}

} // namespace

// An identity has to pass each test in the loop: a readable certificate, a GLN extension,
// client-authentication usage, the wanted GLN and the required issuer. An empty list stands
// equally for no keyring, a failed search and no match; only the log tells them apart.
QList<QSslConfiguration> Cryptography::findIdentitiesByGln(const QString &gln, Provider provider)
{
    QList<QSslConfiguration> configurations;
    if (!defaultKeychain())
        return configurations;
    QList<keychain::Identity> identities;
    if (!succeeded(Keychain::identities(&identities), "findIdentitiesByGln() ",
                   "Unable to find the specified item in the keychain."))
        return configurations;
    // A search may also succeed with nothing in the list; it is reported in the same words as a
    // search that ends in NotFound.
    if (identities.isEmpty()) {
        qCWarning(cryptographyLogging) << "findIdentitiesByGln() Unable to find the specified item in the keychain.";
        return configurations;
    }

    // Read once before the loop, so all identities of one call are measured against the same
    // issuer name.
    const QString issuer = requiredIssuer(provider);
    for (const keychain::Identity &identity : identities) {
        const QSslCertificate certificate = toQSslCertificate(identity.certificate);
        if (certificate.isNull()) {
            qCDebug(cryptographyLogging) << "findIdentitiesByGln() could not extract certificate from identity.";
            continue;
        }
        QString glnText;
        bool clientAuthentication = false;
        for (const Extension &extension : certificateExtensions(identity.certificate)) {
            if (extension.objectId == GlnObjectId) {
                // The extension value is DER in its own right, so it is read as an element again
                // before its text can be taken.
                Asn1Element text;
                text.read(extension.value);
                glnText = text.toString();
            }
            if (extension.objectId == ExtendedKeyUsageObjectId) {
                // The value is a SEQUENCE of usage identifiers. Client authentication may stand
                // anywhere among them, so the whole list is searched.
                Asn1Element usages;
                usages.read(extension.value);
                for (const Asn1Element &usage : usages.toVector()) {
                    if (usage.toObjectId() == ClientAuthenticationObjectId)
                        clientAuthentication = true;
                }
            }
        }
        // A GLN in the subject alone is not enough: the certificate must also carry the GLN
        // extension with a text in it.
        if (glnText.isEmpty() || !clientAuthentication)
            continue;
        // An empty GLN is in every text: it matches nothing here.
        const QStringList subjectGlns = certificate.subjectInfo(GlnObjectId) + certificate.subjectInfo(GlnObjectIdX690);
        // The two comparisons differ. A subject entry must equal the GLN as a whole, while the
        // extension text only has to contain it: "123" is found in the extension text "GLN 123"
        // but does not equal a subject entry of that same text.
        if (gln.isEmpty() || (!subjectGlns.contains(gln) && !glnText.contains(gln)))
            continue;
        const QStringList issuers = certificate.issuerInfo(QSslCertificate::CommonName);
        // Only the first common name counts, and the comparison is case-sensitive. The emptiness
        // test protects first() for an issuer without a common name.
        if (issuers.isEmpty() || issuers.first() != issuer)
            continue;
        qCDebug(cryptographyLogging) << "Matching identity:" << certificate.subjectInfo(QSslCertificate::CommonName).value(0)
                                     << issuers;

        QSslKey key;
        // The result is not looked at: an identity whose key is not RSA is still listed, with a
        // null private key in its configuration.
        toQSslKey(identity.privateKey, &key);
        // This is a copy, so the settings of the application-wide default carry over while the
        // certificate and key set below stay out of it.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configurations.append(configuration);
    }
    qCDebug(cryptographyLogging) << "Found" << configurations.size() << "identities for GLN" << gln;
    return configurations;
}

bool Cryptography::setPreferredIdentityForUrl(const QString &url, const QByteArray &persistentReference)
{
    keychain::Identity identity;
    // The lookup comes first so that no preference is stored for a reference that leads to no
    // identity. The identity found is not used beyond that.
    if (!findIdentity(persistentReference, &identity)) {
        qCWarning(cryptographyLogging) << "Nothing found for this persistent reference.";
        return false;
    }
    const keychain::Result result = Keychain::setPreferredIdentity(url, persistentReference);
    if (!result.ok()) {
        qCWarning(cryptographyLogging) << "Error during set preferred for" << personallog::address(url) << ":"
                                       << result.message;
        return false;
    }
    qCDebug(cryptographyLogging) << "Successfully set preference for" << personallog::address(url);
    return true;
}

// The key is filled when its pointer is given, the certificate and the list only when both of
// theirs are. The list is replaced, not extended, and starts with the identity's own certificate,
// followed by the CA certificates stored with it.
bool Cryptography::importFromKeystore(const QByteArray &identifier, KeychainItemIdentifierType type, QSslKey *key,
                                      QSslCertificate *certificate, QList<QSslCertificate> *caCertificates)
{
    qCDebug(cryptographyLogging) << "importFromKeystore()";
    keychain::Identity identity;
    if (type == PubKeyHash) {
        qCInfo(cryptographyLogging) << "Search for identity with pub key hash:" << identifier;
        // The identifier is hexadecimal text here: "0aff" becomes the two bytes 0A FF that the
        // keyring search compares. The persistent reference below is handed on undecoded.
        if (!findIdentityByPubKeyHash(QByteArray::fromHex(identifier), &identity)) {
            qCWarning(cryptographyLogging) << "Nothing found for this pub key hash.";
            return false;
        }
    } else if (type == PersistentRef) {
        if (!findIdentity(identifier, &identity)) {
            qCWarning(cryptographyLogging) << "Nothing found for this persistent reference.";
            return false;
        }
    } else {
        return false;
    }
    qCInfo(cryptographyLogging) << "Process identity...";
    return processIdentityItem(identity, certificate, key, caCertificates);
}

bool Cryptography::deleteIdentity(const QByteArray &publicKeyHash)
{
    qCDebug(cryptographyLogging) << "deleteIdentity() Get persistent ref for identity referenced by pub key hash:"
                                 << publicKeyHash;
    keychain::Identity identity;
    // Removal goes by persistent reference, so the hash is first resolved to an identity, which
    // also opens the keyring and may ask the user to unlock it.
    if (!findIdentityByPubKeyHash(QByteArray::fromHex(publicKeyHash), &identity)) {
        qCDebug(cryptographyLogging) << "deleteIdentity() Could not find identity.";
        return false;
    }
    qCDebug(cryptographyLogging) << "deleteIdentity() created identity list to retrieve persistent reference.";
    // Checked before the removal so that the keyring is not asked to delete an item under an empty
    // reference.
    if (identity.reference.isEmpty()) {
        qCWarning(cryptographyLogging) << "deleteIdentity() Could not obtain persistent ref to identity.";
        return false;
    }
    qCDebug(cryptographyLogging) << "deleteIdentity() Delete identity by persistent reference.";
    if (!succeeded(Keychain::removeIdentity(identity.reference), "deleteIdentity() ",
                   "Unable not find the specified item in the keychain."))
        return false;
    qCDebug(cryptographyLogging) << "deleteIdentity() Successfully deleted identity.";
    return true;
}

// Gives a null string when there is no keyring. Although only a path is wanted, the call goes
// through defaultKeychain() and may therefore ask the user to unlock.
QString Cryptography::getDefaultKeychainPath()
{
    QString path;
    if (defaultKeychain())
        Keychain::defaultCollectionPath(&path);
    return path;
}

bool Cryptography::exportPkcs12(const QByteArray &identifier)
{
    Q_UNUSED(identifier)
    qWarning() << "Unimplemented code.";
    return false;
}

QPair<QByteArray, QString> Cryptography::importPkcs12(const QString &service, const QString &gln, const QString &path,
                                                      QSslKey *key, QSslCertificate *certificate,
                                                      QList<QSslCertificate> *caCertificates,
                                                      const QByteArray &password)
{
    qCWarning(cryptographyLogging) << "Try to import" << path << ".";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(cryptographyLogging) << "Cannot open" << path << "for read.";
        return {};
    }
    // The file is read completely before the keyring is touched, so a path that cannot be opened
    // does not lead to an unlock or password prompt.
    const QByteArray data = file.readAll();
    if (!defaultKeychain())
        return {};
    // A copy, because the argument is const and the dialog may have to supply the password. For a
    // file without password the user confirms the dialog with an empty text; cancelling ends the
    // import before anything is stored.
    QByteArray filePassword = password;
    if (filePassword.isEmpty() && !askPassword(&filePassword))
        return {};

    // Service "abc" and GLN "123" give "Vumo-abc-123". The way through Latin-1 limits the tag to
    // that character set; other characters do not survive it.
    const QString tag = QString::fromLatin1(QStringLiteral("Vumo-%1-%2").arg(service).arg(gln).toLatin1());
    qCInfo(cryptographyLogging) << "Update application tag attribute";
    keychain::Identity identity;
    const keychain::Result result = Keychain::addIdentity(data, filePassword, tag, &identity);
    // Told apart from the other failures only for the log; the caller gets the same empty pair.
    if (result.status == Status::MultipleIdentities) {
        qCWarning(cryptographyLogging) << "Multiple SecIdentityRef objects were found while we expect only one";
        return {};
    }
    if (!result.ok()) {
        qCWarning(cryptographyLogging) << "Error during import:" << result.message;
        return {};
    }
    qCInfo(cryptographyLogging) << "Import succeeded.";

    // The items of the file: the identity, then its CA certificates.
    qCDebug(cryptographyLogging) << "processSecItems()";
    qCDebug(cryptographyLogging) << "processSecItems() nItems:" << 1 + identity.caCertificates.size();
    qCDebug(cryptographyLogging) << "processSecItems() item is of type identity.";
    QSslCertificate own;
    // The identity is already in the keyring at this point, so the result is not looked at and the
    // reference is returned even when the key could not be converted. A caller that wants the
    // certificate must also pass a list for the CA certificates, because own is filled only
    // together with a chain.
    processIdentityItem(identity, &own, key, caCertificates);
    QList<QSslCertificate> authorities;
    if (caCertificates) {
        for (const QByteArray &der : identity.caCertificates) {
            qCDebug(cryptographyLogging) << "processSecItems() item is of type cert.";
            const QSslCertificate authority = toQSslCertificate(der);
            // An unreadable CA certificate is left out instead of being added as a null entry, and
            // does not fail the import.
            if (!authority.isNull())
                authorities.append(authority);
        }
    }
    if (certificate)
        *certificate = own;
    if (caCertificates)
        caCertificates->append(authorities);

    qCDebug(cryptographyLogging) << "Found a matching identity.";
    // The first value is raw bytes, fit for setPreferredIdentityForUrl() and for
    // importFromKeystore() with PersistentRef. The second is lower-case hexadecimal, for example
    // "0aff" for the bytes 0A FF, the form that deleteIdentity() and PubKeyHash decode again.
    return qMakePair(identity.reference, QString::fromLatin1(identity.publicKeyHash.toHex()));
}
