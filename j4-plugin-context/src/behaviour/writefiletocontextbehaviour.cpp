#include "writefiletocontextbehaviour.h"

#include "contextservice.h"
#include "exchangereply.h"
#include "fhir/stu3/serialization/codingfromjson.h"

WriteFileToContextBehaviour::WriteFileToContextBehaviour(ContextService &contextService)
    : m_contextService(contextService)
{
}

void WriteFileToContextBehaviour::onChunk(const QJsonValue &chunk)
{
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, QStringLiteral("vumo-context-add-file"), accepted);
    if (!accepted)
        return;
    const QJsonObject body = exchange::body(request);
    // Lenient on purpose: characters outside the alphabet are skipped.
    const QByteArray content =
        QByteArray::fromBase64(exchange::text(body.value(QStringLiteral("content"))).toLocal8Bit());
    domain::Coding type;
    const QJsonObject typeObject = body.value(QStringLiteral("type")).toObject();
    fhir::stu3::CodingFromJson(type, typeObject).parse();
    m_contextService.addFile(exchange::text(body.value(QStringLiteral("context"))),
                             exchange::text(body.value(QStringLiteral("filename"))), content, type);
}
