#pragma once

#include "fhir/stu3/coding.h"

#include <QString>

namespace domain {

// A codeable concept of this model holds exactly one coding.
class CodableConcept
{
public:
    CodableConcept() = default;

    const Coding &coding() const { return m_coding; }
    void setCoding(Coding coding) { m_coding = std::move(coding); }
    const QString &text() const { return m_text; }
    void setText(QString text) { m_text = std::move(text); }

    bool isEmpty() const { return m_coding.isEmpty() && m_text.isEmpty(); }

private:
    Coding m_coding;
    QString m_text;
};

} // namespace domain
