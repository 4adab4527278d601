#include <updater/updatefeed.h>

#include <gtest/gtest.h>

using updater::UpdateItem;

namespace {

TEST(UpdateFeedTest, versionsCompareByWholeNumberParts)
{
    struct Case
    {
        const char *a;
        const char *b;
        int sign;
    };
    const Case cases[] = {
        {"4.2", "4.2.0", 0},      {"4.10.0", "4.9.9", 1}, {"4.1.15", "4.1.16", -1},
        {"10", "9.99", 1},        {"4.01", "4.1", 0},     {"4.1.15.1", "4.1.15", 1},
        {"", "0", 0},             {"4.x", "4.0", 0},
        // The build's own version carries the commit count after "+": the
        // same release as its x.y.z.
        {"4.1.15+634", "4.1.15", 0}, {"4.1.15+634", "4.1.16", -1}, {"4.1.15", "4.1.14+900", 1},
    };
    for (const Case &c : cases) {
        const int result = updater::compareVersions(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(updater::isValidVersion("4.2.0"));
    for (const char *bad : {"", "4.", ".4", "4..2", "4.2-beta", "v4", "4.2 ", "\xd9\xa4.2"})
        EXPECT_FALSE(updater::isValidVersion(QString::fromUtf8(bad))) << bad;
}

TEST(UpdateFeedTest, itemsWithVersionAndWebLinkAreReadInOrder)
{
    const QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:vumo="urn:ch.orlaxe.vumo:update" xmlns:other="urn:other">
  <channel>
    <title>Vumo</title>
    <link>https://www.orlaxe.test/</link>
    <item>
      <title>Vumo 4.2.0</title>
      <description><![CDATA[<p>Notes</p>]]></description>
      <vumo:version>4.2.0</vumo:version>
      <link>https://www.orlaxe.test/vumo/4.2.0</link>
    </item>
    <item>
      <other:version>9.0</other:version>
      <vumo:version>4.3</vumo:version>
      <link> http://www.orlaxe.test/vumo/4.3 </link>
    </item>
    <item><version>9.9.9</version><link>https://www.orlaxe.test/no-namespace</link></item>
    <item><vumo:version>9.9</vumo:version><link>file:///etc/passwd</link></item>
    <item><vumo:version>9.8</vumo:version><link>javascript:alert(1)</link></item>
    <item><vumo:version>9.7-rc1</vumo:version><link>https://www.orlaxe.test/rc</link></item>
    <item><vumo:version>9.6</vumo:version></item>
  </channel>
</rss>)";
    QList<UpdateItem> items;
    QString error;
    ASSERT_TRUE(updater::parseUpdateFeed(feed, &items, &error)) << qPrintable(error);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).version, "4.2.0");
    EXPECT_EQ(items.at(0).link, QUrl("https://www.orlaxe.test/vumo/4.2.0"));
    EXPECT_EQ(items.at(1).version, "4.3");
    EXPECT_EQ(items.at(1).link, QUrl("http://www.orlaxe.test/vumo/4.3"));
}

TEST(UpdateFeedTest, documentsThatAreNotRssAreRefused)
{
    const QByteArray documents[] = {
        "",
        "<html><body>Not found</body></html>",
        "<rss version=\"2.0\"><channel><item>",
        "{\"version\": \"4.2\"}",
    };
    for (const QByteArray &document : documents) {
        QList<UpdateItem> items{{"1", QUrl("https://x.test")}};
        QString error;
        EXPECT_FALSE(updater::parseUpdateFeed(document, &items, &error)) << document.constData();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(items.isEmpty());
    }
}

} // namespace
