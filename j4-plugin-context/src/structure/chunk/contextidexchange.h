#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace structure {
namespace chunk {

// An exchange that names one context: {"exchange", "data": {<key>: id}}.
// As a reader: parse(), then find() when parse() succeeded.
class ContextIdExchange
{
public:
    // True when the exchange matches exactly and "data" is an object, which
    // is then kept; a failed parse leaves what an earlier one kept.
    bool parse(const QJsonValue &chunk);
    // False, leaving the id untouched, when the id is not a string.
    bool find(QString &contextId) const;

protected:
    ContextIdExchange(QString exchange, QString idKey);
    static QJsonValue create(const QString &exchange, const QString &idKey, const QString &contextId);

private:
    QString m_exchange;
    QString m_idKey;
    QJsonObject m_data;
};

} // namespace chunk
} // namespace structure
