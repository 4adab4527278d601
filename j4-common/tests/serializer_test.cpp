#include "structure/jsondocument/j4pluginmyvstatus.h"
#include "structure/jsonobject/j4pluginmyvstatus.h"

#include <testsupport/logcapture.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using common::status::Plugin;
using common::status::Task;
using j4::plugin::myv::Status;

namespace {

const QString fieldCategory = QStringLiteral("ch.orlaxe.j4.common.serializer.json.object.field");

QJsonObject jsonObject(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QStringList warnings(const testsupport::LogCapture &log)
{
    QStringList texts;
    for (const auto &message : log.messages()) {
        if (message.category == fieldCategory && message.type == QtWarningMsg)
            texts << message.text;
    }
    return texts;
}

TEST(MyvStatusTest, WritesTheDocumentForm)
{
    Status status;
    status.pluginStatus = Plugin::Pending;
    status.checkSettingsStatus.taskStatus = Task::Finished;
    status.checkSettingsStatus.startDateTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    status.synchronizing = true;
    const auto written = structure::jsonobject::J4PluginMyvStatus::create(status);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, jsonObject(R"({"plugin":"pending","synchronizing":true,
        "checksettings":{"status":"finished","startdatetime":"2024-05-06T07:08:09Z"}})"));

    // A null start time is an empty string, read back as an invalid date-time.
    const auto defaults = structure::jsondocument::J4PluginMyvStatus::create(Status());
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->object().value("checksettings").toObject().value("startdatetime"), "");
    const auto reread = structure::jsondocument::J4PluginMyvStatus::parse(*defaults);
    ASSERT_TRUE(reread.has_value());
    EXPECT_FALSE(reread->checkSettingsStatus.startDateTime.isValid());
}

TEST(MyvStatusTest, EveryStatusRoundTrips)
{
    for (int plugin = 0; plugin < 4; ++plugin) {
        for (int task = 0; task < 4; ++task) {
            Status status;
            status.pluginStatus = static_cast<Plugin>(plugin);
            status.checkSettingsStatus.taskStatus = static_cast<Task>(task);
            status.checkSettingsStatus.startDateTime = QDateTime(QDate(2023, 1, 1), QTime(1, 2, 3), Qt::OffsetFromUTC, 3600);
            status.synchronizing = task % 2;
            const auto read = structure::jsonobject::J4PluginMyvStatus::parse(
                *structure::jsonobject::J4PluginMyvStatus::create(status));
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->pluginStatus, status.pluginStatus);
            EXPECT_EQ(read->checkSettingsStatus.taskStatus, status.checkSettingsStatus.taskStatus);
            EXPECT_EQ(read->checkSettingsStatus.startDateTime, status.checkSettingsStatus.startDateTime);
            EXPECT_EQ(read->synchronizing, status.synchronizing);
        }
    }
}

TEST(MyvStatusTest, ReadingIsAllOrNothingWithOneWarningPerFailedLevel)
{
    const struct
    {
        const char *json;
        QStringList warnings;
    } cases[] = {
        {R"({"plugin":"ready","checksettings":{"status":"start","startdatetime":""}})",
         {"Required field synchronizing could not be parsed"}},
        {R"({"plugin":"Ready","checksettings":{"status":"start","startdatetime":""},"synchronizing":false})",
         {"Required field plugin could not be parsed"}},
        {R"({"plugin":"ready","checksettings":{"status":"start","startdatetime":""},"synchronizing":"true"})",
         {"Required field synchronizing could not be parsed"}},
        {R"({"plugin":"ready","checksettings":[],"synchronizing":false})",
         {"Required field checksettings could not be parsed"}},
        {R"({"plugin":"ready","checksettings":{"status":"Done","startdatetime":""},"synchronizing":false})",
         {"Required field status could not be parsed", "Required field checksettings could not be parsed"}},
        {R"({"plugin":"ready","checksettings":{"status":"start"},"synchronizing":false})",
         {"Required field startdatetime could not be parsed", "Required field checksettings could not be parsed"}},
        {R"({"plugin":1,"checksettings":{"status":"start","startdatetime":""},"synchronizing":1})",
         {"Required field plugin could not be parsed"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        testsupport::LogCapture log;
        EXPECT_FALSE(structure::jsonobject::J4PluginMyvStatus::parse(jsonObject(c.json)).has_value());
        EXPECT_EQ(warnings(log), c.warnings);
    }
}

TEST(MyvStatusTest, LenientWhereTheFormAllows)
{
    testsupport::LogCapture log;
    const auto read = structure::jsonobject::J4PluginMyvStatus::parse(jsonObject(R"({"plugin":"ready","extra":1,
        "checksettings":{"status":"error","startdatetime":"yesterday","more":true},"synchronizing":true})"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pluginStatus, Plugin::Ready);
    EXPECT_EQ(read->checkSettingsStatus.taskStatus, Task::Error);
    EXPECT_FALSE(read->checkSettingsStatus.startDateTime.isValid());
    EXPECT_TRUE(read->synchronizing);

    EXPECT_FALSE(structure::jsondocument::J4PluginMyvStatus::parse(QJsonDocument(QJsonArray{})).has_value());
    EXPECT_TRUE(log.messages().isEmpty()) << log.dump().toStdString();
}

} // namespace
