#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(ContextCreatedLogging)

namespace structure {
namespace chunk {

// The "context-created" exchange with the id under "data"/"contextId".
// As a reader: parse(), then find() when parse() succeeded.
class ContextCreated
{
public:
    static QJsonValue create(const QString &contextId);

    // True when the exchange matches exactly and "data" is an object, which
    // is then kept; a failed parse leaves what an earlier one kept.
    bool parse(const QJsonValue &chunk);
    // False, leaving the id untouched, when "contextId" is not a string.
    bool find(QString &contextId) const;

private:
    QJsonObject m_data;
};

} // namespace chunk
} // namespace structure
