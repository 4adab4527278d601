#pragma once

#include "fhir/stu3/meta.h"

#include <QLoggingCategory>
#include <QMetaType>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(resourceLogging)

namespace domain {

// Base of every resource. Holders own resources through base pointers and
// copy them with clone(), so every concrete class overrides it.
class Resource
{
public:
    enum Type : int {
        Bundle = 0,
        Consent = 1,
        Coverage = 2,
        DocumentReference = 3,
        Group = 4,
        ImmunizationRecommendation = 5,
        Organization = 6,
        Parameters = 7,
        Patient = 8,
        Practitioner = 9,
        Questionnaire = 10,
        QuestionnaireResponse = 11,
        Unknown = 12
    };

    Resource() = default;
    Resource(const Resource &) = default;
    Resource(Resource &&) = default;
    Resource &operator=(const Resource &) = default;
    Resource &operator=(Resource &&) = default;
    virtual ~Resource();

    // A new heap copy owned by the caller.
    virtual Resource *clone() const;

    Type resourceType() const { return m_resourceType; }
    void setResourceType(Type type) { m_resourceType = type; }

    QString id() const { return m_id; }
    void setId(QString id) { m_id = std::move(id); }

    const Meta &meta() const { return m_meta; }
    void setMeta(Meta meta) { m_meta = std::move(meta); }

    QString implicitRules() const { return m_implicitRules; }
    void setImplicitRules(QString implicitRules) { m_implicitRules = std::move(implicitRules); }

    QString language() const { return m_language; }
    void setLanguage(QString language) { m_language = std::move(language); }

private:
    Type m_resourceType = Unknown;
    QString m_id;
    Meta m_meta;
    QString m_implicitRules;
    QString m_language;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Resource *)
