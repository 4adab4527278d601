#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(NewContextLogging)

namespace structure {
namespace chunk {

// The event chunk by which another plug-in asks for a context with the given
// content. As a reader: parse(), then find() when parse() succeeded.
class NewContext
{
public:
    static QJsonValue create(const QJsonObject &context);

    // True when "data" is an object whose "event" is "new-context" and whose
    // own "data" is an object, which is then kept.
    bool parse(const QJsonValue &chunk);
    bool find(QJsonObject &context) const;

private:
    QJsonObject m_context;
};

} // namespace chunk
} // namespace structure
