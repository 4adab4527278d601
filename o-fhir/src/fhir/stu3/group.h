#pragma once

#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/containedresources.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/period.h"
#include "fhir/stu3/quantity.h"
#include "fhir/stu3/reference.h"
#include "fhir/stu3/resource.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

namespace domain {

// The user profile: built in code and written, never read.
class Group : public Resource
{
public:
    enum GroupType : qint32 {
        Person = 0,
        Animal = 1,
        Practitioner = 2,
        Device = 3,
        Medication = 4,
        Substance = 5
    };

    class Characteristic
    {
    public:
        // Selects which of the value fields is the characteristic's value.
        enum ValueType : qint32 {
            CodeableConcept = 0,
            Boolean = 1,
            Quantity = 2,
            Range = 3
        };

        const domain::CodableConcept &code() const { return m_code; }
        void setCode(const domain::CodableConcept &code) { m_code = code; }
        ValueType valueType() const { return m_valueType; }
        void setValueType(ValueType valueType) { m_valueType = valueType; }
        const domain::CodableConcept &valueCodeableConcept() const { return m_valueCodeableConcept; }
        void setValueCodeableConcept(const domain::CodableConcept &value) { m_valueCodeableConcept = value; }
        bool valueBoolean() const { return m_valueBoolean; }
        void setValueBoolean(bool value) { m_valueBoolean = value; }
        const domain::Quantity &valueQuantity() const { return m_valueQuantity; }
        void setValueQuantity(const domain::Quantity &value) { m_valueQuantity = value; }
        const domain::Range &valueRange() const { return m_valueRange; }
        void setValueRange(const domain::Range &value) { m_valueRange = value; }
        bool exclude() const { return m_exclude; }
        void setExclude(bool exclude) { m_exclude = exclude; }
        const Period &period() const { return m_period; }
        void setPeriod(const Period &period) { m_period = period; }

    private:
        domain::CodableConcept m_code;
        ValueType m_valueType = Boolean;
        domain::CodableConcept m_valueCodeableConcept;
        bool m_valueBoolean = false;
        domain::Quantity m_valueQuantity;
        domain::Range m_valueRange;
        bool m_exclude = false;
        Period m_period;
    };

    class Member
    {
    public:
        const Reference &entity() const { return m_entity; }
        void setEntity(const Reference &entity) { m_entity = entity; }
        const Period &period() const { return m_period; }
        void setPeriod(const Period &period) { m_period = period; }
        bool inactive() const { return m_inactive; }
        void setInactive(bool inactive) { m_inactive = inactive; }

    private:
        Reference m_entity;
        Period m_period;
        bool m_inactive = false;
    };

    Group();
    Group(const Group &other);
    Group(Group &&other) noexcept;
    Group &operator=(const Group &other);
    Group &operator=(Group &&other) noexcept;
    ~Group() override;

    Resource *clone() const override;

    QVector<Resource *> contained() const { return m_contained.pointers(); }
    void addContained(const Resource &resource) { m_contained.add(resource); }
    void addContained(std::unique_ptr<Resource> &&resource) { m_contained.add(std::move(resource)); }

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(const QVector<Identifier> &identifier) { m_identifier = identifier; }
    bool active() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    GroupType type() const { return m_type; }
    void setType(GroupType type) { m_type = type; }
    bool actual() const { return m_actual; }
    void setActual(bool actual) { m_actual = actual; }
    const domain::CodableConcept &code() const { return m_code; }
    void setCode(const domain::CodableConcept &code) { m_code = code; }
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The stored quantity, or the number of contained resources while it is 0.
    quint32 quantity() const;
    void setQuantity(unsigned int quantity) { m_quantity = quantity; }
    const QVector<Characteristic> &characteristic() const { return m_characteristic; }
    void setCharacteristic(const QVector<Characteristic> &characteristic) { m_characteristic = characteristic; }
    const QVector<Member> &member() const { return m_member; }
    void setMember(const QVector<Member> &member) { m_member = member; }

private:
    ContainedResources m_contained;
    QVector<Identifier> m_identifier;
    bool m_active = false;
    GroupType m_type = Practitioner;
    bool m_actual = false;
    domain::CodableConcept m_code;
    QString m_name;
    quint32 m_quantity = 0;
    QVector<Characteristic> m_characteristic;
    QVector<Member> m_member;
};

} // namespace domain

Q_DECLARE_METATYPE(domain::Group)
