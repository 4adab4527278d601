/*
 * Checks how a FHIR Parameters resource becomes an action request, driven by JSON files in a
 * fixture directory. Each file holds a resource and the type, parameters and, if wanted, log lines
 * expected from it. The names of the files become the test parameters; each test fills in the
 * prefix, parses the resource and compares the request with the rest of the file. A new case
 * therefore needs only a new file.
 */
#include <VumoUILib/actionrequest.h>
#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/serialization/parametersfromjson.h>
#include <testsupport/logcapture.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString requestCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.actionRequest");

// The fixtures name the prefix by placeholder: the host is a build constant.
QJsonObject readFixture(const QString &path)
{
    // A file that cannot be opened gives an empty object, as does broken JSON; the test's first
    // assertion catches both.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    const QString prefix = VumoUILib::buildconstants::actionRequestPrefix();
    text.replace(QStringLiteral("${PREFIX_UPPER}"), prefix.toUpper());
    text.replace(QStringLiteral("${PREFIX}"), prefix);
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A value that is missing or no array gives an empty list, the same as a parameter without values.
QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &element : value.toArray())
        list << element.toString();
    return list;
}

class ActionRequestFixture : public ::testing::TestWithParam<QString>
{
};

TEST_P(ActionRequestFixture, ReadsTheExpectedRequest)
{
    const QJsonObject fixture = readFixture(QStringLiteral(ACTION_REQUEST_FIXTURES "/") + GetParam());
    ASSERT_FALSE(fixture.isEmpty()) << GetParam().toStdString();
    const QJsonObject resource = fixture.value(QStringLiteral("resource")).toObject();

    // Filled in place by the parser on the next line, so it has to exist before.
    domain::Parameters parameters;
    fhir::stu3::ParametersFromJson(parameters, resource).parse();

    // Starts after the FHIR parsing, so messages of the parser are not recorded. It stays active
    // during the getParameter calls below, whose messages would count as well.
    testsupport::LogCapture log;
    const ActionRequest request = ActionRequest::fromFHIR(parameters);

    EXPECT_EQ(request.type(), fixture.value(QStringLiteral("type")).toInt());

    // Every name the resource uses, and every name the fixture expects: the
    // ones the fixture leaves out must give no value.
    const QJsonObject expected = fixture.value(QStringLiteral("parameters")).toObject();
    // Kept in a variable because both iterators have to come from the same list; two calls of
    // keys() would give two temporaries.
    const QStringList expectedNames = expected.keys();
    QSet<QString> names(expectedNames.cbegin(), expectedNames.cend());
    for (const QJsonValue &entry : resource.value(QStringLiteral("parameter")).toArray())
        names << entry.toObject().value(QStringLiteral("name")).toString();
    names << QStringLiteral("no-such-parameter");
    // For a name the fixture does not list, expected.value() is undefined and becomes an empty
    // list, so the request must return nothing for it.
    for (const QString &name : qAsConst(names))
        EXPECT_EQ(request.getParameter(name), toStringList(expected.value(name))) << name.toStdString();

    // A fixture without "log" leaves the messages unchecked, while an empty array demands that
    // this category stays silent.
    if (fixture.contains(QStringLiteral("log"))) {
        QStringList lines;
        for (const auto &message : log.messages()) {
            if (message.category == requestCategory)
                lines << message.text;
        }
        EXPECT_EQ(lines, toStringList(fixture.value(QStringLiteral("log"))));
    }
}

// Sorted by name, so the tests run in the same order on every file system.
QStringList fixtureNames()
{
    return QDir(QStringLiteral(ACTION_REQUEST_FIXTURES)).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ActionRequestFixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names. The five characters of ".json" are cut off and hyphens
                             // replaced: "open-page.json" gives "open_page". Two files that differ
                             // only in hyphen and underscore would collide.
                             return info.param.chopped(5).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// A default request can be asked for parameters at once and answers with an empty list.
TEST(ActionRequest, DefaultIsNoRequestWithoutParameters)
{
    const ActionRequest request;
    EXPECT_EQ(request.type(), ActionRequest::NoRequest);
    EXPECT_TRUE(request.getParameter(QStringLiteral("url")).isEmpty());
}

} // namespace
