#include "documentreferencefromjson.h"

#include "attachmentfromjson.h"
#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/codingfromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QJsonArray>

namespace domain {

void DocumentReferenceFromJson::ContentFromJson::parse()
{
    const QJsonValue attachment = m_source.value(QLatin1String("attachment"));
    if (attachment.isObject()) {
        Attachment value;
        const QJsonObject object = attachment.toObject();
        AttachmentFromJson(value, object).parse();
        m_target.setAttachment(value);
    }
    const QJsonValue format = m_source.value(QLatin1String("format"));
    if (format.isObject()) {
        Coding value;
        const QJsonObject object = format.toObject();
        fhir::stu3::CodingFromJson(value, object).parse();
        m_target.setCoding(value);
    }
}

void DocumentReferenceFromJson::parse()
{
    fhir::stu3::ResourceFromJson(m_target, m_source).parse();

    QVector<Identifier> identifiers;
    for (const QJsonValue &element : m_source.value(QLatin1String("identifier")).toArray()) {
        if (!element.isObject())
            continue;
        Identifier identifier;
        const QJsonObject object = element.toObject();
        fhir::stu3::IdentifierFromJson(identifier, object).parse();
        identifiers.append(identifier);
    }
    m_target.setIdentifier(identifiers);

    m_target.setStatus(m_source.value(QLatin1String("status")).toString());

    const QJsonValue type = m_source.value(QLatin1String("type"));
    if (type.isObject()) {
        CodableConcept concept;
        const QJsonObject object = type.toObject();
        fhir::stu3::CodableConceptFromJson(concept, object).parse();
        m_target.setType(concept);
    }

    QVector<DocumentReference::Content> contents;
    const auto readContent = [&contents](const QJsonObject &object) {
        DocumentReference::Content content;
        ContentFromJson(content, object).parse();
        contents.append(content);
    };
    const QJsonValue content = m_source.value(QLatin1String("content"));
    if (content.isObject()) {
        readContent(content.toObject());
    } else if (content.isArray()) {
        for (const QJsonValue &element : content.toArray()) {
            if (element.isObject())
                readContent(element.toObject());
        }
    }
    m_target.setContent(contents);
}

} // namespace domain
