#include "format/xmlrpcprocessor.h"

#include <pbxml/pbxml.h>

#include <QBuffer>

Q_LOGGING_CATEGORY(xmlRpcProcessorLogging, "ch.orlaxe.vumo-service.xmlrpcprocessor")

QString XmlRpcProcessor::getContentType()
{
    return QStringLiteral("text/xml");
}

void XmlRpcProcessor::parse(QByteArray &body)
{
    if (!m_parseDestination) {
        qCWarning(xmlRpcProcessorLogging) << "Parsing without any destination model.";
        return;
    }
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    pbxml::xml2pb(*m_parseDestination, buffer);
}

void XmlRpcProcessor::format(QByteArray &body)
{
    if (!m_formatSource) {
        qCWarning(xmlRpcProcessorLogging) << "Formatting without any source model.";
        return;
    }
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly | QIODevice::Text);
    pbxml::pb2xml(*m_formatSource, buffer);
}
