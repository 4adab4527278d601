#pragma once

#include "fhir/stu3/address.h"
#include "fhir/stu3/containedresources.h"
#include "fhir/stu3/contactpoint.h"
#include "fhir/stu3/humanname.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/patientcommunication.h"
#include "fhir/stu3/reference.h"
#include "fhir/stu3/resource.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QVector>

#include <memory>

namespace domain {

class Patient : public Resource
{
public:
    Patient();
    Patient(const Patient &other);
    Patient(Patient &&other) noexcept;
    Patient &operator=(const Patient &other);
    Patient &operator=(Patient &&other) noexcept;
    ~Patient() override;

    Resource *clone() const override;

    // Borrowed pointers, valid while the patient lives and its list is unchanged.
    QVector<Resource *> contained() const;
    // Stores resource.clone().
    void addContained(const Resource &resource);
    void addContained(std::unique_ptr<Resource> &&resource);

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(QVector<Identifier> identifier) { m_identifier = std::move(identifier); }
    void addIdentifier(Identifier identifier) { m_identifier.append(std::move(identifier)); }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    const QVector<HumanName> &name() const { return m_name; }
    void setName(QVector<HumanName> name) { m_name = std::move(name); }
    const QVector<ContactPoint> &telecom() const { return m_telecom; }
    void setTelecom(QVector<ContactPoint> telecom) { m_telecom = std::move(telecom); }
    const QString &gender() const { return m_gender; }
    void setGender(QString gender) { m_gender = std::move(gender); }
    const QDate &birthDate() const { return m_birthDate; }
    void setBirthDate(QDate birthDate) { m_birthDate = birthDate; }
    bool deceased() const { return m_deceased; }
    void setDeceased(bool deceased) { m_deceased = deceased; }
    const QDateTime &deceasedDateTime() const { return m_deceasedDateTime; }
    void setDeceasedDateTime(QDateTime deceasedDateTime) { m_deceasedDateTime = std::move(deceasedDateTime); }
    const QVector<Address> &address() const { return m_address; }
    void setAddress(QVector<Address> address) { m_address = std::move(address); }
    const QVector<PatientCommunication> &communication() const { return m_communication; }
    void setCommunication(QVector<PatientCommunication> communication) { m_communication = std::move(communication); }
    const Reference &managingOrganization() const { return m_managingOrganization; }
    void setManagingOrganization(Reference managingOrganization) { m_managingOrganization = std::move(managingOrganization); }

private:
    ContainedResources m_contained;
    QVector<Identifier> m_identifier;
    bool m_active = true;
    QVector<HumanName> m_name;
    QVector<ContactPoint> m_telecom;
    QString m_gender;
    QDate m_birthDate;
    bool m_deceased = false;
    QDateTime m_deceasedDateTime;
    QVector<Address> m_address;
    QVector<PatientCommunication> m_communication;
    Reference m_managingOrganization;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Patient)
