#include "fhir/stu3/util/identifier.h"

namespace domain {
namespace util {

namespace {

const char glnURN[] = "urn:oid:2.51.1.3";
const char zsrURN[] = "urn:oid:2.16.756.5.30.1.123.100.2.1.1";
const char ahvURN[] = "urn:oid:2.16.756.5.32";
const char vekaNrURN[] = "urn:oid:2.16.756.5.30.1.123.100.1.1.1";
const char zvvURN[] = "urn:oid:2.16.756.5.30.1.123.100.4.1.1";

// Values are taken as given: no trimming, formatting or check digits.
Identifier create(const char *system, const QString &value)
{
    Identifier identifier;
    identifier.setSystem(QString::fromLatin1(system));
    identifier.setValue(value);
    return identifier;
}

} // namespace

QVector<Identifier> findIdentifier(const QVector<Identifier> &identifiers, const QString &system)
{
    QVector<Identifier> found;
    for (const Identifier &identifier : identifiers) {
        if (identifier.system() == system)
            found.append(identifier);
    }
    return found;
}

QStringList findIdentifierValue(const QVector<Identifier> &identifiers, const QString &system)
{
    QStringList values;
    for (const Identifier &identifier : findIdentifier(identifiers, system))
        values.append(identifier.value());
    return values;
}

QVector<Identifier> findGlnIdentifier(const QVector<Identifier> &identifiers) { return findIdentifier(identifiers, QString::fromLatin1(glnURN)); }
QStringList findGln(const QVector<Identifier> &identifiers) { return findIdentifierValue(identifiers, QString::fromLatin1(glnURN)); }
Identifier createGlnIdentifier(const QString &value) { return create(glnURN, value); }

QVector<Identifier> findZsrIdentifier(const QVector<Identifier> &identifiers) { return findIdentifier(identifiers, QString::fromLatin1(zsrURN)); }
QStringList findZsr(const QVector<Identifier> &identifiers) { return findIdentifierValue(identifiers, QString::fromLatin1(zsrURN)); }
Identifier createZsrIdentifier(const QString &value) { return create(zsrURN, value); }

QVector<Identifier> findAhvIdentifier(const QVector<Identifier> &identifiers) { return findIdentifier(identifiers, QString::fromLatin1(ahvURN)); }
QStringList findAhv(const QVector<Identifier> &identifiers) { return findIdentifierValue(identifiers, QString::fromLatin1(ahvURN)); }
Identifier createAhvIdentifier(const QString &value) { return create(ahvURN, value); }

QVector<Identifier> findVekaNrIdentifier(const QVector<Identifier> &identifiers) { return findIdentifier(identifiers, QString::fromLatin1(vekaNrURN)); }
QStringList findVekaNr(const QVector<Identifier> &identifiers) { return findIdentifierValue(identifiers, QString::fromLatin1(vekaNrURN)); }
Identifier createVekaNrIdentifier(const QString &value) { return create(vekaNrURN, value); }

QVector<Identifier> findZvvIdentifier(const QVector<Identifier> &identifiers) { return findIdentifier(identifiers, QString::fromLatin1(zvvURN)); }
QStringList findZvv(const QVector<Identifier> &identifiers) { return findIdentifierValue(identifiers, QString::fromLatin1(zvvURN)); }
Identifier createZvvIdentifier(const QString &value) { return create(zvvURN, value); }

} // namespace util
} // namespace domain
