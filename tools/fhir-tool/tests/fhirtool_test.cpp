// The tool as people use it: a real process over real files.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>
#include <testsupport/qtprinters.h>
#include <testsupport/tempenvironment.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

ToolRun runTool(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fhir-tool"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString fixturePath(const char *name)
{
    return QStringLiteral(O_FHIR_FIXTURES "/") + QLatin1String(name);
}

QJsonObject fileObject(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

class FhirTool : public testsupport::TempDirTest
{
};

TEST_F(FhirTool, RoundTripsFixturesUnchanged)
{
    for (const char *name : {"patient-full.json", "insurance-card-bundle.json"}) {
        const ToolRun run = runTool({fixturePath(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(run.out).object(), fileObject(fixturePath(name))) << name;
    }
}

TEST_F(FhirTool, ReadsStandardInputAndWritesAnOutputFile)
{
    const QString output = env->path(QStringLiteral("organization.json"));
    const ToolRun run = runTool({QStringLiteral("--compact"), QStringLiteral("-o"), output},
                            R"({"resourceType": "Organization", "name": "Muster AG", "telecom": [{}], "unknown": 1})");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // The mapping shows: a missing "active" reads as false, empty elements and unknown keys go.
    EXPECT_EQ(fileObject(output),
              QJsonObject({{"resourceType", "Organization"}, {"name", "Muster AG"}, {"active", false}}));
}

TEST_F(FhirTool, RefusesWhatItCannotMap)
{
    const struct {
        const char *input;
        int exitCode;
        const char *message;
    } cases[] = {
        {R"({"resourceType": "Basic"})", 3, "unsupported resourceType \"Basic\""},
        {R"({"name": "no type"})", 3, "unsupported resourceType \"\""},
        {R"({"resourceType": "Patient")", 2, "no valid JSON"},
        {R"([{"resourceType": "Patient"}])", 2, "holds no JSON object"},
        {R"({"resourceType": "ImmunizationRecommendation", "extension": [{"url": "u", "valueQuantity": {}}]})", 2,
         "Invalid type."},
    };
    for (const auto &c : cases) {
        const ToolRun run = runTool({}, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.input;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    const ToolRun missing = runTool({env->path(QStringLiteral("missing.json"))});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("cannot read"))) << missing.err.toStdString();
}

} // namespace
