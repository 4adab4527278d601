#pragma once

#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/extension.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/reference.h"
#include "fhir/stu3/resource.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QVector>

namespace domain {

class ImmunizationRecommendation : public Resource
{
public:
    class Recommendation
    {
    public:
        // One criterion, read and written as one object.
        class DateCriterion
        {
        public:
            CodableConcept code() const { return m_code; }
            void setCode(const CodableConcept &code) { m_code = code; }
            QDateTime value() const { return m_value; }
            void setValue(const QDateTime &value) { m_value = value; }

        private:
            CodableConcept m_code;
            QDateTime m_value;
        };

        QDateTime date() const { return m_date; }
        void setDate(const QDateTime &date) { m_date = date; }
        CodableConcept vaccineCode() const { return m_vaccineCode; }
        void setVaccineCode(const CodableConcept &vaccineCode) { m_vaccineCode = vaccineCode; }
        CodableConcept targetDisease() const { return m_targetDisease; }
        void setTargetDisease(const CodableConcept &targetDisease) { m_targetDisease = targetDisease; }
        // 0: no dose number.
        unsigned int doseNumber() const { return m_doseNumber; }
        void setDoseNumber(const unsigned int &doseNumber) { m_doseNumber = doseNumber; }
        CodableConcept forecastStatus() const { return m_forecastStatus; }
        void setForecastStatus(const CodableConcept &forecastStatus) { m_forecastStatus = forecastStatus; }
        DateCriterion dateCriterion() const { return m_dateCriterion; }
        void setDateCriterion(const DateCriterion &dateCriterion) { m_dateCriterion = dateCriterion; }

    private:
        QDateTime m_date;
        CodableConcept m_vaccineCode;
        CodableConcept m_targetDisease;
        unsigned int m_doseNumber = 0;
        CodableConcept m_forecastStatus;
        DateCriterion m_dateCriterion;
    };

    ImmunizationRecommendation();
    ImmunizationRecommendation(const ImmunizationRecommendation &) = default;
    ImmunizationRecommendation(ImmunizationRecommendation &&) = default;
    ImmunizationRecommendation &operator=(const ImmunizationRecommendation &) = default;
    ImmunizationRecommendation &operator=(ImmunizationRecommendation &&) = default;
    ~ImmunizationRecommendation() override;

    Resource *clone() const override;

    QVector<Identifier> identifier() const { return m_identifier; }
    void setIdentifier(QVector<Identifier> identifier) { m_identifier = std::move(identifier); }
    Reference patient() const { return m_patient; }
    void setPatient(const Reference &patient) { m_patient = patient; }
    QVector<Recommendation> recommendation() const { return m_recommendation; }
    void setRecommendation(const QVector<Recommendation> &recommendation) { m_recommendation = recommendation; }
    const QVector<Extension> &extension() const { return m_extension; }
    void setExtension(const QVector<Extension> &extension) { m_extension = extension; }

private:
    QVector<Identifier> m_identifier;
    Reference m_patient;
    QVector<Recommendation> m_recommendation;
    QVector<Extension> m_extension;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::ImmunizationRecommendation)
