// What a change of the library's context by another client becomes in the
// library, one fixture per case: the current patient the library publishes
// first, members another client puts into the context before and then the
// change itself (through curl), the signals the library gives for it, in
// order ("context" for a context arriving, "published" for the library's own
// publication), and what the service's context holds afterwards. The changes
// touch only members whose change leaves the matching items in place.
#include "contexttest.h"

#include <fhir/stu3/serialization/patientfromjson.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using contexttest::Library;
using contexttest::member;
using requesttest::waitUntil;

namespace {

QString fixturePath(const QString &name)
{
    return QStringLiteral(CONTEXT_FIXTURES "/") + name + QStringLiteral(".json");
}

std::vector<QString> fixtureNames()
{
    std::vector<QString> names;
    for (const QFileInfo &file : QDir(QStringLiteral(CONTEXT_FIXTURES)).entryInfoList({"*.json"}, QDir::Files, QDir::Name))
        names.push_back(file.completeBaseName());
    return names;
}

QString text(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

class ContextItems : public contexttest::ContextTest, public ::testing::WithParamInterface<QString>
{
};

} // namespace

TEST_P(ContextItems, SignalsOfAChange)
{
    const QJsonObject fixture = contexttest::readFixture(fixturePath(GetParam()));
    ASSERT_FALSE(fixture.isEmpty()) << GetParam().toStdString();

    Library library(base());
    library.service.initialize();
    ASSERT_FALSE(library.id().isEmpty());
    if (fixture.contains("patient")) {
        domain::Patient patient;
        fhir::stu3::PatientFromJson(patient, fixture.value("patient").toObject()).parse();
        library.service.setPatient(patient);
    }
    const int ready = settle(library);
    ASSERT_GE(ready, 0) << library.log.lines.join('\n').toStdString();
    if (fixture.contains("before")) {
        ASSERT_TRUE(change(library, fixture.value("before").toObject(), ready));
    }

    const int first = library.log.lines.size();
    put(library.id(), fixture.value("change").toObject());
    QStringList expected;
    for (const QJsonValue &line : fixture.value("signals").toArray())
        expected << line.toString();
    EXPECT_TRUE(waitUntil([&] { return library.log.lines.size() >= first + expected.size(); }));
    // Whatever the change still caused comes before the next mark.
    const int end = settle(library);
    ASSERT_GE(end, 0) << library.log.lines.join('\n').toStdString();
    QStringList seen = library.log.lines.mid(first, end - first);
    // The context lines without their "input".
    seen.replaceInStrings(QRegularExpression("^context .*"), "context");
    EXPECT_EQ(seen, expected) << library.log.lines.join('\n').toStdString();

    const QJsonObject held = serviceContext(library.id());
    const QJsonObject expectedMembers = fixture.value("serviceContext").toObject();
    for (auto it = expectedMembers.begin(); it != expectedMembers.end(); ++it)
        EXPECT_EQ(text(member(held, it.key())), text(it.value())) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContextItems, ::testing::ValuesIn(fixtureNames()),
                         // Test names take letters, digits and '_' only.
                         [](const ::testing::TestParamInfo<QString> &info) {
                             return QString(info.param).replace('-', '_').toStdString();
                         });
