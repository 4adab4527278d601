#pragma once

#include "fhir/stu3/identifier.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The Swiss identifier systems and lookups over identifier lists. Systems
// match as whole strings, case-sensitively; matches keep their list order.
namespace domain {
namespace util {

QVector<Identifier> findIdentifier(const QVector<Identifier> &identifiers, const QString &system);
// Values of the matches, empty ones included.
QStringList findIdentifierValue(const QVector<Identifier> &identifiers, const QString &system);

QVector<Identifier> findGlnIdentifier(const QVector<Identifier> &identifiers);
QStringList findGln(const QVector<Identifier> &identifiers);
Identifier createGlnIdentifier(const QString &value);

QVector<Identifier> findZsrIdentifier(const QVector<Identifier> &identifiers);
QStringList findZsr(const QVector<Identifier> &identifiers);
Identifier createZsrIdentifier(const QString &value);

QVector<Identifier> findAhvIdentifier(const QVector<Identifier> &identifiers);
QStringList findAhv(const QVector<Identifier> &identifiers);
Identifier createAhvIdentifier(const QString &value);

QVector<Identifier> findVekaNrIdentifier(const QVector<Identifier> &identifiers);
QStringList findVekaNr(const QVector<Identifier> &identifiers);
Identifier createVekaNrIdentifier(const QString &value);

QVector<Identifier> findZvvIdentifier(const QVector<Identifier> &identifiers);
QStringList findZvv(const QVector<Identifier> &identifiers);
Identifier createZvvIdentifier(const QString &value);

} // namespace util
} // namespace domain
