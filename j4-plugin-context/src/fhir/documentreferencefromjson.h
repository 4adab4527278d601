#pragma once

#include "fhir/stu3/documentreference.h"

#include <QJsonObject>

namespace domain {

// Reads identifiers, status, type and content of any resource object;
// identifiers, status and content are always set, empty when malformed.
class DocumentReferenceFromJson
{
public:
    class ContentFromJson
    {
    public:
        ContentFromJson(DocumentReference::Content &target, const QJsonObject &source)
            : m_target(target), m_source(source)
        {
        }
        void parse();

    private:
        DocumentReference::Content &m_target;
        const QJsonObject &m_source;
    };

    DocumentReferenceFromJson(DocumentReference &target, const QJsonObject &source)
        : m_target(target), m_source(source)
    {
    }
    void parse();

private:
    DocumentReference &m_target;
    const QJsonObject &m_source;
};

} // namespace domain
