#pragma once

#include "fhir/stu3/resource.h"

#include <QString>

#include <memory>
#include <vector>

namespace domain {

class Parameters : public Resource
{
public:
    // Carries a string value or a whole resource. It always owns a resource:
    // a plain Resource of type Unknown stands for none.
    class Parameter
    {
    public:
        Parameter();
        Parameter(const Parameter &other);
        Parameter &operator=(const Parameter &other);
        ~Parameter();

        const QString &name() const { return m_name; }
        void setName(const QString &name) { m_name = name; }
        const QString &valueString() const { return m_valueString; }
        void setValueString(const QString &valueString) { m_valueString = valueString; }

        const Resource &resource() const { return *m_resource; }
        // An empty pointer puts a plain Resource in its place.
        void setResource(std::unique_ptr<Resource> resource);
        // Stores resource.clone().
        void setResource(const Resource &resource);

    private:
        QString m_name;
        QString m_valueString;
        std::unique_ptr<Resource> m_resource;
    };

    Parameters();
    Parameters(const Parameters &) = default;
    Parameters(Parameters &&) = default;
    Parameters &operator=(const Parameters &) = default;
    Parameters &operator=(Parameters &&) = default;
    ~Parameters() override;

    Resource *clone() const override;

    const std::vector<Parameter> &parameter() const { return m_parameter; }
    void setParameter(const std::vector<Parameter> &parameter);

private:
    std::vector<Parameter> m_parameter;
};

} // namespace domain
