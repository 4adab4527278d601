#pragma once

#include <deque>

#include <QLoggingCategory>
#include <QString>
#include <QXmlDefaultHandler>

namespace google::protobuf {
class FieldDescriptor;
class Message;
} // namespace google::protobuf

Q_DECLARE_LOGGING_CATEGORY(qtpbxmlHandler)

namespace pbxml {

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// SAX handler that fills a message from a document named after its fields.
// Lives for one parse; owns nothing.
class PbxmlHandler : public QXmlDefaultHandler
{
public:
    // Deeper documents stop the parse: the reader descends recursively per
    // element, and recursive schemas (XML-RPC values) must not grow without
    // bound.
    static constexpr int maxElementDepth = 1000;
    static constexpr int maxMessageDepth = 100;

    explicit PbxmlHandler(google::protobuf::Message &root);
    ~PbxmlHandler() override;

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &atts) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;
    bool characters(const QString &ch) override;
    QString errorString() const override;
    bool fatalError(const QXmlParseException &exception) override;

private:
    struct Entry
    {
        google::protobuf::Message *message;
        QString name;
    };

    google::protobuf::Message &rootMessage;
    std::deque<Entry> messageStack;
    const google::protobuf::FieldDescriptor *currentField = nullptr;
    int elementDepth = 0;
};

QT_WARNING_POP

} // namespace pbxml
