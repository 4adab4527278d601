#pragma once

#include "fhir/stu3/address.h"
#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/containedresources.h"
#include "fhir/stu3/contactpoint.h"
#include "fhir/stu3/humanname.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/resource.h"

#include <QMetaType>
#include <QVector>

#include <memory>

namespace domain {

class Practitioner : public Resource
{
public:
    Practitioner();
    Practitioner(const Practitioner &other);
    Practitioner(Practitioner &&other) noexcept;
    Practitioner &operator=(const Practitioner &other);
    Practitioner &operator=(Practitioner &&other) noexcept;
    ~Practitioner() override;

    Resource *clone() const override;

    QVector<Resource *> contained() const { return m_contained.pointers(); }
    void addContained(const Resource &resource) { m_contained.add(resource); }
    void addContained(std::unique_ptr<Resource> &&resource) { m_contained.add(std::move(resource)); }

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(QVector<Identifier> identifier) { m_identifier = std::move(identifier); }
    void addIdentifier(Identifier identifier) { m_identifier.append(std::move(identifier)); }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    const QVector<HumanName> &name() const { return m_name; }
    void setName(QVector<HumanName> name) { m_name = std::move(name); }
    const QVector<ContactPoint> &telecom() const { return m_telecom; }
    void setTelecom(QVector<ContactPoint> telecom) { m_telecom = std::move(telecom); }
    const QVector<Address> &address() const { return m_address; }
    void setAddress(QVector<Address> address) { m_address = std::move(address); }
    // Read from JSON but never written.
    const QVector<CodableConcept> &communication() const { return m_communication; }
    void setCommunication(QVector<CodableConcept> communication) { m_communication = std::move(communication); }

private:
    ContainedResources m_contained;
    QVector<Identifier> m_identifier;
    bool m_active = true;
    QVector<HumanName> m_name;
    QVector<ContactPoint> m_telecom;
    QVector<Address> m_address;
    QVector<CodableConcept> m_communication;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Practitioner)
