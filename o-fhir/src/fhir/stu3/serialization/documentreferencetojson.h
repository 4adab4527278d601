#pragma once

#include "fhir/stu3/documentreference.h"

#include <QJsonObject>

namespace domain {

class DocumentReferenceToJson
{
public:
    class ContentToJson
    {
    public:
        explicit ContentToJson(const DocumentReference::Content &value) : m_value(value) {}
        QJsonObject toJson() const;

    private:
        const DocumentReference::Content &m_value;
    };

    explicit DocumentReferenceToJson(const DocumentReference &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const DocumentReference &m_value;
};

} // namespace domain
