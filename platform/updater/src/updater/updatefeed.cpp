/*
 * Turns the feed's XML into a list of usable items and orders version numbers. parseUpdateFeed()
 * walks rss, channel and item, lets readItem() collect the two fields and keeps an item only if
 * both pass their checks. compareVersions() works on the number lists that versionParts() makes.
 */
#include "updater/updatefeed.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

Q_LOGGING_CATEGORY(updateFeedLogging, "ch.orlaxe.vumo.platform.updater.feed")

namespace updater {

namespace {

const QString versionNamespace = QStringLiteral("urn:ch.orlaxe.vumo:update");

// "4.1.15+634" gives 4, 1, 15; an empty text gives a single 0.
QVector<qulonglong> versionParts(const QString &version)
{
    QVector<qulonglong> parts;
    // What follows "+" names the build (the commit count), not the release.
    for (const QString &part : version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.')))
        parts.append(part.toULongLong()); // not a number: 0
    return parts;
}

UpdateItem readItem(QXmlStreamReader &reader)
{
    UpdateItem item;
    // Each branch must consume its whole element, or that element's end tag would end the loop
    // early. If an element is repeated, the last one counts.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("link") && reader.namespaceUri().isEmpty())
            item.link = QUrl(reader.readElementText().trimmed(), QUrl::StrictMode);
        else if (reader.name() == QLatin1String("version") && reader.namespaceUri() == versionNamespace)
            item.version = reader.readElementText().trimmed();
        else
            reader.skipCurrentElement();
    }
    return item;
}

bool isWebLink(const QUrl &link)
{
    return link.isValid() && !link.host().isEmpty()
           && (link.scheme() == QLatin1String("https") || link.scheme() == QLatin1String("http"));
}

} // namespace

bool parseUpdateFeed(const QByteArray &text, QList<UpdateItem> *items, QString *error)
{
    items->clear();
    QXmlStreamReader reader(text);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("not an RSS document");
        return false;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("channel")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item")) {
                reader.skipCurrentElement();
                continue;
            }
            const UpdateItem item = readItem(reader);
            if (!isValidVersion(item.version) || !isWebLink(item.link)) {
                qCWarning(updateFeedLogging) << "Feed item without a valid version and web link skipped:"
                                             << item.version << item.link;
                continue;
            }
            items->append(item);
        }
    }
    // The loops end alike at the document's end and at a parse error, so only this tells them
    // apart. Items read before the error are dropped.
    if (reader.hasError()) {
        *error = reader.errorString();
        items->clear();
        return false;
    }
    return true;
}

int compareVersions(const QString &a, const QString &b)
{
    QVector<qulonglong> left = versionParts(a);
    QVector<qulonglong> right = versionParts(b);
    const int size = std::max(left.size(), right.size());
    // Growing fills with zeros: 4.2 becomes 4, 2, 0 beside 4.2.0.
    left.resize(size);
    right.resize(size);
    for (int i = 0; i < size; ++i) {
        // The first difference decides, as numbers: 4.10 is newer than 4.9.
        if (left.at(i) != right.at(i))
            return left.at(i) < right.at(i) ? -1 : 1;
    }
    return 0;
}

bool isValidVersion(const QString &version)
{
    // Nine digits fit easily in versionParts()' 64-bit numbers. A "+count" is refused here,
    // although compareVersions() accepts it.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    return form.match(version).hasMatch();
}

} // namespace updater
