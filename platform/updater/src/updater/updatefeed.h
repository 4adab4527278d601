#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace updater {

// The update feed is RSS 2.0. Each item offers one version: the element
// "version" in the namespace "urn:ch.orlaxe.vumo:update" gives its number
// (dot-separated whole numbers, e.g. 4.2.0) and "link" the web page where it
// is described and downloaded (http or https). Other elements are ignored, and
// so are items without a valid version or link (they are logged):
//
//   <rss version="2.0" xmlns:vumo="urn:ch.orlaxe.vumo:update">
//     <channel>
//       <title>Vumo</title>
//       <item>
//         <title>Vumo 4.2.0</title>
//         <vumo:version>4.2.0</vumo:version>
//         <link>https://www.example.org/vumo/4.2.0</link>
//       </item>
//     </channel>
//   </rss>
struct UpdateItem
{
    QString version;
    QUrl link;
};

// The items of the feed in document order; false with the reason when the
// text is not an RSS 2.0 document.
bool parseUpdateFeed(const QByteArray &text, QList<UpdateItem> *items, QString *error);

// Compares version numbers part by part as whole numbers; missing parts
// count as 0, so 4.2 equals 4.2.0, and a build's "+count" is left out, so
// 4.1.15+634 equals 4.1.15. Negative, zero or positive as a is older,
// equal or newer than b.
int compareVersions(const QString &a, const QString &b);
// Dot-separated whole numbers.
bool isValidVersion(const QString &version);

} // namespace updater
