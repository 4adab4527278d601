#pragma once

#include "format/bodyformatter.h"
#include "format/bodyparser.h"

#include <QLoggingCategory>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

Q_DECLARE_LOGGING_CATEGORY(jsonProcessorLogging)

// Message bodies as JSON. Borrows the messages it is pointed at.
class JsonProcessor : public BodyFormatter, public BodyParser
{
public:
    QString getContentType() override;
    // Invalid input leaves the destination as far as it was read.
    void parse(QByteArray &body) override;
    // Replaces the whole body.
    void format(QByteArray &body) override;

    void setParseDestination(google::protobuf::Message *destination) { m_parseDestination = destination; }
    void setFormatSource(google::protobuf::Message *source) { m_formatSource = source; }

private:
    google::protobuf::Message *m_parseDestination = nullptr;
    google::protobuf::Message *m_formatSource = nullptr;
};
