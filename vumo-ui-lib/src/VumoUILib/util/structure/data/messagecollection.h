#pragma once

#include <VumoUILib/util/messagestorage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(messageCollectionLogging)

namespace structure {
namespace data {

// The inbox document: a JSON array of stored messages.
// As a reader: parse(), then find() when parse() succeeded.
class MessageCollection
{
public:
    static QJsonDocument create(const QList<VumoUILib::MessageStorage> &storages);

    // True when the document holds an array, which is then kept.
    bool parse(const QJsonDocument &document);
    // Appends the stored messages; elements without storage data are skipped,
    // ones that fail later are appended with what was read. Always true.
    bool find(QList<VumoUILib::MessageStorage> &storages) const;

private:
    QJsonArray m_array;
};

} // namespace data
} // namespace structure
