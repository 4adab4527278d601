#pragma once

#include <fhir/stu3/coverage.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// One card event (the JSON form of a CrmEvent) as FHIR resources: the card
// holder as Patient, the insurer as Organization and the insurance as
// Coverage, read from the insurance card's administrative data. Everything
// happens in the constructor; missing or malformed input only leaves fields
// unset.
class InsuranceCardToFhir
{
public:
    enum EventCode { CardInserted = 1, CardRemoved = 2, Unknown = 3 };

    // An empty id makes a new one ("vumocard_" and a braced UUID).
    InsuranceCardToFhir(const QString &id, const QJsonDocument &cardEvent);

    const domain::Patient &getPatient() const { return m_patient; }
    const domain::Organization &getOrganization() const { return m_organization; }
    const domain::Coverage &getCoverage() const { return m_coverage; }
    // A collection of Patient, Organization and Coverage; empty when the
    // event is.
    QJsonObject getJsonBundle() const;
    int getEventCode() const { return m_eventCode; }
    QString getReaderName() const { return m_readerName; }

private:
    void extractData();
    void extractPatient(const QString &adminData);
    void extractInsurer(const QString &adminData);
    void extractCoverage();

    QString m_id;
    QJsonDocument m_cardEvent;
    QString m_readerName;
    int m_eventCode = Unknown;
    domain::Patient m_patient;
    domain::Organization m_organization;
    domain::Coverage m_coverage;
};
