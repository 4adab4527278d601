#include "contextfilecontrollers.h"

#include "contextservice.h"
#include "multipartfiles.h"

#include <logvalue.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(contextFileGetControllerLogging, "ch.orlaxe.vumo-service.context.file.get.controller")
Q_LOGGING_CATEGORY(contextFilePostControllerLogging, "ch.orlaxe.vumo-service.context.file.post.controller")

namespace {

// A quoted-string of a header parameter.
QString quoted(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void ContextFileGetController::onNewRequest()
{
    if (m_id.isEmpty())
        throw std::runtime_error("Context id required.");
    if (m_fileName.isEmpty())
        throw std::runtime_error("Filename required.");
    qCDebug(contextFileGetControllerLogging).noquote()
        << "Accessing file" << logvalue::text(m_fileName, 256) << "within context" << logvalue::text(m_id, 256) << ".";

    if (m_contextService.getContext(m_id).isNull()) {
        answer(404, "Context not found.");
        return;
    }
    const QByteArray content = m_contextService.getFile(m_id, m_fileName);
    if (content.isNull()) {
        answer(404, "File not found.");
        return;
    }
    if (m_request->header(QStringLiteral("Accept")).contains(QLatin1String("application/fhir+json"))) {
        answer(501, "Fhir file reprensentation not implemented.");
        return;
    }
    if (m_request->header(QStringLiteral("Accept-Encoding")).contains(QLatin1String("base64"))) {
        m_response->setHeader(QStringLiteral("Content-Encoding"), QStringLiteral("base64"));
        setFileHeaders();
        answer(200, content.toBase64());
        return;
    }
    if (m_download) {
        // A header value cannot carry a line break: such a name would start a header of its own.
        if (m_desiredFileName.contains(QLatin1Char('\r')) || m_desiredFileName.contains(QLatin1Char('\n'))) {
            answer(400, "Invalid file name.", QStringLiteral("text/plain"));
            return;
        }
        m_response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
        qCDebug(contextFileGetControllerLogging).noquote() << "m_desiredFileName: " << logvalue::text(m_desiredFileName, 256);
        m_response->setHeader(QStringLiteral("Content-Disposition"),
                              m_desiredFileName.isEmpty()
                                  ? QStringLiteral("attachment")
                                  : QStringLiteral("attachment; filename=%1;").arg(quoted(m_desiredFileName)));
    } else {
        // Served inline: as the type it was stored with, a PDF by its name,
        // anything else as bytes that a browser does not run.
        QString type = m_contextService.getFileContentType(m_id, m_fileName);
        if (type.isEmpty())
            type = m_fileName.endsWith(QLatin1String(".pdf")) ? QStringLiteral("application/pdf")
                                                             : QStringLiteral("application/octet-stream");
        m_response->setHeader(QStringLiteral("Content-Type"), type);
    }
    setFileHeaders();
    answer(200, content);
}

void ContextFileGetController::setFileHeaders()
{
    // A stored file is shown, never run as part of the service's origin.
    m_response->setHeader(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    m_response->setHeader(QStringLiteral("Content-Security-Policy"), QStringLiteral("sandbox"));
}

void ContextFilePostController::onNewRequest()
{
    if (m_id.isEmpty())
        throw std::runtime_error("Context id required.");
    qCDebug(contextFilePostControllerLogging).noquote() << "Uploading file to context" << logvalue::text(m_id, 256) << ".";

    domain::Coding type;
    type.setSystem(QStringLiteral("http://hl7.org/fhir/ValueSet/c80-doc-typecodes"));
    type.setCode(QStringLiteral("55107-7"));
    type.setDisplay(QStringLiteral("Addendum Document"));

    const QString delimiter = MultipartFiles::delimiterFromContentType(m_request->header(QStringLiteral("Content-Type")));
    MultipartFiles parser(delimiter, m_request->body());
    const QMap<QString, QByteArray> files = parser.getFiles();
    if (files.isEmpty()) {
        qCDebug(contextFilePostControllerLogging) << parser.errorString();
        answer(400, parser.errorString().toUtf8(), QStringLiteral("text/plain"));
        return;
    }
    // All of the upload is stored, or none of it.
    qint64 bytes = 0;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        bytes += it.value().size() - m_contextService.getFile(m_id, it.key()).size();
    if (!m_contextService.hasRoomForFiles(bytes)) {
        answer(413, "Too many file bytes stored.", QStringLiteral("text/plain"));
        return;
    }
    if (m_contextService.getContext(m_id).isNull() && m_contextService.isFull()) {
        answer(503, "Too many contexts.", QStringLiteral("text/plain"));
        return;
    }
    const QMap<QString, QString> contentTypes = parser.contentTypes();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        m_contextService.addFile(m_id, it.key(), it.value(), type, contentTypes.value(it.key()));
    answer(204);
}
