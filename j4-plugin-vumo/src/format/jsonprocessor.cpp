#include "format/jsonprocessor.h"

#include <pbjson/pbjson.h>

#include <stdexcept>
#include <string>

Q_LOGGING_CATEGORY(jsonProcessorLogging, "ch.orlaxe.vumo-service.jsonprocessor")

QString JsonProcessor::getContentType()
{
    return QStringLiteral("application/json");
}

void JsonProcessor::parse(QByteArray &body)
{
    if (!m_parseDestination) {
        qCWarning(jsonProcessorLogging) << "Parsing without any destination model.";
        return;
    }
    const std::string text(body.constData(), size_t(body.size()));
    std::string error;
    try {
        pbjson::json2pb(text, m_parseDestination, error);
    } catch (const std::runtime_error &) {
        // Bad Base64 in a bytes field: like any other bad input, the
        // destination keeps what was read before it.
    }
}

void JsonProcessor::format(QByteArray &body)
{
    if (!m_formatSource) {
        qCWarning(jsonProcessorLogging) << "Formatting without any source model.";
        return;
    }
    std::string text;
    pbjson::pb2json(m_formatSource, text);
    body = QByteArray(text.data(), int(text.size()));
}
