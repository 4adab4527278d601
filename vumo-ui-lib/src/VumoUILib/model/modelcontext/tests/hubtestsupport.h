/*
 * Supplies the tests of the hub with input and with a ready-made fixture. JSON files are read into
 * documents and parsed into FHIR objects, while the small builders assemble names, patients and
 * addresses directly in code. HubTest owns a hub together with a log capture and switches on the
 * hub's debug category for the length of each test, so that a test can feed slots, read the models
 * and compare the logged lines.
 */
#pragma once

// The hub under test with its models at hand, the FHIR fixtures it is fed
// with, and small builders for the cases a fixture file would only hide.

#include <VumoUILib/model/modelcontext.h>

#include <fhir/stu3/metatypes.h>
#include <fhir/stu3/serialization/immunizationrecommendationfromjson.h>
#include <fhir/stu3/serialization/organizationfromjson.h>
#include <fhir/stu3/serialization/patientfromjson.h>
#include <fhir/stu3/util/identifier.h>
#include <testsupport/logcapture.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace hubtest {

inline QJsonDocument fixtureDocument(const QString &name)
{
    QFile file(QStringLiteral(MODELCONTEXT_FIXTURES "/") + name);
    // ASSERT needs a function returning void, so a missing or malformed file is only recorded as a
    // failure here and the caller goes on with an empty document.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
    return document;
}

// "veka", "manualcard", "vumocard" or "myv".
inline domain::Patient patientFixture(const QString &source)
{
    const QJsonObject object = fixtureDocument(source + QStringLiteral(".json")).object();
    domain::Patient patient;
    fhir::stu3::PatientFromJson(patient, object).parse();
    return patient;
}

inline domain::Organization insurerFixture()
{
    const QJsonObject object = fixtureDocument(QStringLiteral("insurer.json")).object();
    domain::Organization organization;
    fhir::stu3::OrganizationFromJson(organization, object).parse();
    return organization;
}

inline QList<domain::ImmunizationRecommendation> recommendationsFixture()
{
    QList<domain::ImmunizationRecommendation> recommendations;
    // array() returns by value, so the loop keeps the array alive although the document it came
    // from is gone.
    for (const QJsonValue &value : fixtureDocument(QStringLiteral("recommendations.json")).array()) {
        const QJsonObject object = value.toObject();
        domain::ImmunizationRecommendation recommendation;
        fhir::stu3::ImmunizationRecommendationFromJson(recommendation, object).parse();
        recommendations << recommendation;
    }
    return recommendations;
}

// FHIR allows a name as parts or as plain text; pass empty parts and a text for the second case.
inline domain::HumanName humanName(const QStringList &given, const QString &family, const QString &text = QString())
{
    domain::HumanName name;
    name.setGiven(given.toVector());
    name.setFamily(family);
    name.setText(text);
    return name;
}

inline domain::Patient patient(const QString &id, const QVector<domain::HumanName> &names = {})
{
    domain::Patient result;
    result.setId(id);
    result.setName(names);
    return result;
}

inline domain::Address address(const QStringList &lines, const QString &postalCode, const QString &city)
{
    domain::Address result;
    result.setLine(lines.toVector());
    result.setPostalCode(postalCode);
    result.setCity(city);
    return result;
}

class HubTest : public ::testing::Test
{
protected:
    // The members, hub included, are already built when this body runs; the types are registered
    // before any test body.
    HubTest() { domain::registerMetaTypes(); }

    // Filter rules apply to the whole process, so TearDown replaces them again to keep later tests
    // unaffected.
    void SetUp() override { QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.vumo.vumoui.modelContext.debug=true")); }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // The hub's own debug lines, in order.
    QStringList hubLines() const
    {
        QStringList lines;
        for (const auto &message : log.messages()) {
            // Matches the category enabled in SetUp; messages from elsewhere are left out.
            if (message.category == QLatin1String("ch.orlaxe.vumo.vumoui.modelContext"))
                lines << message.text;
        }
        return lines;
    }

    testsupport::LogCapture log;
    ModelContext hub;
    // These shortcuts point to models the hub owns, so they must stay declared after it.
    PatientModel *patientModel = hub.patientModel();
    InsuranceModel *veka = hub.patientModel()->veka();
    MyVaccinesModel *myv = hub.patientModel()->myvaccines();
    FilteredSearchListModel *filtered = hub.filteredSearchListModel();
};

} // namespace hubtest
