#pragma once

#include "fhir/stu3/identifier.h"

#include <QString>

namespace domain {

// Data only: the referenced resource is never resolved.
class Reference
{
public:
    const QString &reference() const { return m_reference; }
    void setReference(QString reference) { m_reference = std::move(reference); }
    const Identifier &identifier() const { return m_identifier; }
    void setIdentifier(Identifier identifier) { m_identifier = std::move(identifier); }
    const QString &display() const { return m_display; }
    void setDisplay(QString display) { m_display = std::move(display); }

private:
    QString m_reference;
    Identifier m_identifier;
    QString m_display;
};

} // namespace domain
