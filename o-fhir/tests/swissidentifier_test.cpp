#include "jsontestutil.h"

#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/util/identifier.h"

#include <testsupport/qtprinters.h>

#include <functional>

using namespace domain;

namespace {

struct SwissSystem {
    const char *name;
    const char *urn;
    std::function<QVector<Identifier>(const QVector<Identifier> &)> findIdentifiers;
    std::function<QStringList(const QVector<Identifier> &)> findValues;
    std::function<Identifier(const QString &)> create;
};

const SwissSystem kSystems[] = {
    {"GLN", "urn:oid:2.51.1.3", util::findGlnIdentifier, util::findGln, util::createGlnIdentifier},
    {"ZSR", "urn:oid:2.16.756.5.30.1.123.100.2.1.1", util::findZsrIdentifier, util::findZsr, util::createZsrIdentifier},
    {"AHV", "urn:oid:2.16.756.5.32", util::findAhvIdentifier, util::findAhv, util::createAhvIdentifier},
    {"VeKa", "urn:oid:2.16.756.5.30.1.123.100.1.1.1", util::findVekaNrIdentifier, util::findVekaNr, util::createVekaNrIdentifier},
    {"ZVV", "urn:oid:2.16.756.5.30.1.123.100.4.1.1", util::findZvvIdentifier, util::findZvv, util::createZvvIdentifier},
};

TEST(SwissIdentifiers, EachSystemCreatesAndFindsItsOwnIdentifiers)
{
    // One identifier of every system, plus look-alikes that must not match.
    QVector<Identifier> all;
    for (const SwissSystem &system : kSystems) {
        const QString urn = QString::fromLatin1(system.urn);
        all.append(system.create(QStringLiteral("%1-1").arg(system.name)));
        all.append(Identifier(urn.toUpper(), QStringLiteral("upper")));
        all.append(Identifier(urn + QLatin1Char(' '), QStringLiteral("trailing blank")));
    }
    for (const SwissSystem &system : kSystems) {
        SCOPED_TRACE(system.name);
        const QString urn = QString::fromLatin1(system.urn);
        const Identifier created = system.create(QStringLiteral("%1-1").arg(system.name));
        EXPECT_EQ(created.system(), urn);
        EXPECT_EQ(fhir::stu3::IdentifierToJson(created).toJson(),
                  QJsonObject({{"system", urn}, {"value", created.value()}}));

        const QVector<Identifier> found = system.findIdentifiers(all);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first(), created);
        EXPECT_EQ(system.findValues(all), QStringList{created.value()});
        EXPECT_TRUE(system.findValues({}).isEmpty());
        EXPECT_EQ(util::findIdentifier(all, urn), found);
    }
}

TEST(SwissIdentifiers, MatchesKeepOrderAndDuplicates)
{
    const Identifier glnA = util::createGlnIdentifier(QStringLiteral("A"));
    const Identifier glnB = util::createGlnIdentifier(QStringLiteral("B"));
    const QVector<Identifier> list = {glnA, util::createAhvIdentifier(QStringLiteral("756.1234.5678.97")), glnB, glnA};
    EXPECT_EQ(util::findGln(list), QStringList({"A", "B", "A"}));
    const QVector<Identifier> found = util::findGlnIdentifier(list);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.at(0).value(), "A");
    EXPECT_EQ(found.at(1).value(), "B");
}

TEST(SwissIdentifiers, ValuesAreTakenAsGiven)
{
    // No check of length, digits or check digit.
    const Identifier ahv = util::createAhvIdentifier(QStringLiteral("756.12"));
    EXPECT_EQ(ahv.system(), "urn:oid:2.16.756.5.32");
    EXPECT_EQ(ahv.value(), "756.12");
    EXPECT_TRUE(ahv.use().isEmpty());
    EXPECT_TRUE(ahv.type().isEmpty());
    EXPECT_TRUE(ahv.period().start().isNull());
    EXPECT_EQ(util::findAhv({ahv}), QStringList{"756.12"});

    // A card number without value is still a match.
    const Identifier emptyVeka = util::createVekaNrIdentifier(QString());
    EXPECT_EQ(util::findVekaNr({emptyVeka}), QStringList{QString()});
    EXPECT_EQ(fhir::stu3::IdentifierToJson(emptyVeka).toJson(),
              QJsonObject({{"system", "urn:oid:2.16.756.5.30.1.123.100.1.1.1"}}));
}

TEST(SwissIdentifiers, EmptySystemMatchesIdentifiersWithoutSystem)
{
    const QVector<Identifier> list = {Identifier(QString(), QStringLiteral("x")), util::createZsrIdentifier(QStringLiteral("Z123456"))};
    EXPECT_EQ(util::findIdentifierValue(list, QString()), QStringList{"x"});
    EXPECT_TRUE(util::findIdentifier(list, QStringLiteral("urn:oid:unknown")).isEmpty());
}

} // namespace
