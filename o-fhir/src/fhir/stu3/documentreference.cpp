#include "fhir/stu3/documentreference.h"

Q_LOGGING_CATEGORY(DocumentReferenceLogging, "ch.orlaxe.fhir.documentreference")

namespace domain {

DocumentReference::DocumentReference()
{
    setResourceType(Resource::DocumentReference);
}

DocumentReference::DocumentReference(const DocumentReference &other)
    : Resource(other),
      m_identifier(other.m_identifier),
      m_status(other.m_status),
      m_type(other.m_type),
      m_content(other.m_content)
{
    setResourceType(Resource::DocumentReference);
}

DocumentReference &DocumentReference::operator=(const DocumentReference &other)
{
    qCDebug(DocumentReferenceLogging) << "Calling assignment operator";
    Resource::operator=(other);
    setResourceType(Resource::DocumentReference);
    m_identifier = other.m_identifier;
    m_status = other.m_status;
    m_type = other.m_type;
    m_content = other.m_content;
    return *this;
}

DocumentReference::~DocumentReference() = default;

Resource *DocumentReference::clone() const
{
    return new DocumentReference(*this);
}

void DocumentReference::setStatus(Status status)
{
    switch (status) {
    case Current: m_status = QStringLiteral("current"); return;
    case Superseded: m_status = QStringLiteral("superseded"); return;
    case EnteredInError: m_status = QStringLiteral("entered-in-error"); return;
    default: break;
    }
    m_status = QStringLiteral("invalid");
}

DocumentReference::Status DocumentReference::statusResolved() const
{
    if (m_status == QLatin1String("current"))
        return Current;
    if (m_status == QLatin1String("superseded"))
        return Superseded;
    if (m_status == QLatin1String("entered-in-error"))
        return EnteredInError;
    return InvalidStatus;
}

} // namespace domain
