#include "rpcgetfilebehaviour.h"

#include "chunkserviceproxy.h"
#include "constants.h"
#include "contextservice.h"
#include "exchangereply.h"
#include "fhir/documentreferencefromjson.h"
#include "fhir/stu3/documentreference.h"

#include <QJsonArray>
#include <QUrl>

Q_LOGGING_CATEGORY(rpcGetFileContextBehaviourLogging, "ch.orlaxe.vumo-service.context.rpcgetfilebehaviour")

namespace {

const QString attachmentsKey = QStringLiteral("attachments");
const QString contentKey = QStringLiteral("content");
const QString attachmentKey = QStringLiteral("attachment");

// The store writes an entry's type as {"coding": [one coding]}, the reader
// takes one coding object: read the first element so a pattern can name a type.
QJsonObject withSingleTypeCoding(QJsonObject entry)
{
    QJsonObject type = entry.value(QStringLiteral("type")).toObject();
    const QJsonValue coding = type.value(QStringLiteral("coding"));
    if (coding.isArray()) {
        type.insert(QStringLiteral("coding"), coding.toArray().at(0).toObject());
        entry.insert(QStringLiteral("type"), type);
    }
    return entry;
}

} // namespace

RpcGetFileBehaviour::RpcGetFileBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService)
    : m_chunkServiceProxy(chunkServiceProxy), m_contextService(contextService)
{
}

void RpcGetFileBehaviour::onChunk(const QJsonValue &chunk)
{
    // Without a bus there is nobody to answer.
    if (!m_chunkServiceProxy.getChunkService())
        return;
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, constants::structure::chunk::getfile::exchangeValue(), accepted);
    if (!accepted)
        return;
    const QJsonObject body = exchange::body(request);
    const QString id = exchange::text(body.value(constants::structure::chunk::getfile::contextIdKeyName()));
    const QJsonObject context = m_contextService.getContext(id).toObject();

    domain::DocumentReference pattern;
    const QJsonValue reference = body.value(constants::structure::chunk::getfile::referenceKeyName());
    if (reference.isObject()) {
        const QJsonObject referenceObject = withSingleTypeCoding(reference.toObject());
        domain::DocumentReferenceFromJson(pattern, referenceObject).parse();
    }

    QJsonArray result;
    for (const QJsonValue &element : context.value(attachmentsKey).toArray()) {
        const QJsonObject entry = element.toObject();
        domain::DocumentReference candidate;
        const QJsonObject candidateSource = withSingleTypeCoding(entry);
        domain::DocumentReferenceFromJson(candidate, candidateSource).parse();
        if (!fitsReference(candidate, pattern))
            continue;

        QJsonObject copy = entry;
        QJsonObject content = copy.value(contentKey).toObject();
        QJsonObject attachment = content.value(attachmentKey).toObject();
        const QString url = exchange::text(attachment.value(QStringLiteral("url")));
        const QString fileName = QUrl::fromUserInput(url).fileName(QUrl::FullyDecoded);
        const QByteArray bytes = m_contextService.getFile(id, fileName);
        attachment.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
        content.insert(attachmentKey, attachment);
        copy.insert(contentKey, content);
        result.append(copy);
    }
    exchange::reply(m_chunkServiceProxy, request, result);
}

bool RpcGetFileBehaviour::fitsReference(const domain::DocumentReference &candidate,
                                        const domain::DocumentReference &pattern)
{
    if (!pattern.status().isEmpty() && pattern.status() != candidate.status())
        return false;

    const auto &patternContents = pattern.content();
    const auto &candidateContents = candidate.content();
    for (int i = 0; i < patternContents.size(); ++i) {
        if (i >= candidateContents.size())
            return false;
        const QString &url = patternContents.at(i).attachment().url();
        if (!url.isEmpty() && url != candidateContents.at(i).attachment().url())
            return false;
    }

    const domain::Coding &patternType = pattern.type().coding();
    const domain::Coding &candidateType = candidate.type().coding();
    if (!patternType.system().isEmpty() && patternType.system() != candidateType.system())
        return false;
    if (!patternType.code().isEmpty() && patternType.code() != candidateType.code())
        return false;
    return true;
}
