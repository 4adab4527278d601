#pragma once

#include "fhir/stu3/address.h"
#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/contactpoint.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/resource.h"

#include <QMetaType>
#include <QVector>

namespace domain {

class Organization : public Resource
{
public:
    Organization();
    Organization(const Organization &other);
    Organization(Organization &&other) = default;
    Organization &operator=(const Organization &other) = default;
    Organization &operator=(Organization &&other) = default;
    ~Organization() override;

    Resource *clone() const override;

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(QVector<Identifier> identifier) { m_identifier = std::move(identifier); }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    const QVector<CodableConcept> &type() const { return m_type; }
    void setType(QVector<CodableConcept> type) { m_type = std::move(type); }
    const QString &name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }
    const QVector<ContactPoint> &telecom() const { return m_telecom; }
    void setTelecom(QVector<ContactPoint> telecom) { m_telecom = std::move(telecom); }
    const QVector<Address> &address() const { return m_address; }
    void setAddress(QVector<Address> address) { m_address = std::move(address); }

private:
    QVector<Identifier> m_identifier;
    bool m_active = true;
    QVector<CodableConcept> m_type;
    QString m_name;
    QVector<ContactPoint> m_telecom;
    QVector<Address> m_address;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Organization)
