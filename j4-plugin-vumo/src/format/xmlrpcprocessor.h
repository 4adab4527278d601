#pragma once

#include "format/bodyformatter.h"
#include "format/bodyparser.h"

#include <QLoggingCategory>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

Q_DECLARE_LOGGING_CATEGORY(xmlRpcProcessorLogging)

// Message bodies as XML-RPC documents. Borrows the messages it is pointed at.
class XmlRpcProcessor : public BodyFormatter, public BodyParser
{
public:
    QString getContentType() override;
    // Malformed XML leaves the destination as far as it was read.
    void parse(QByteArray &body) override;
    // Writes from the start of body; callers pass an empty array.
    void format(QByteArray &body) override;

    void setParseDestination(google::protobuf::Message *destination) { m_parseDestination = destination; }
    void setFormatSource(google::protobuf::Message *source) { m_formatSource = source; }

private:
    google::protobuf::Message *m_parseDestination = nullptr;
    google::protobuf::Message *m_formatSource = nullptr;
};
