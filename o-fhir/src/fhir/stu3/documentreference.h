#pragma once

#include "fhir/stu3/attachment.h"
#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/coding.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/resource.h"

#include <QLoggingCategory>
#include <QString>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(DocumentReferenceLogging)

namespace domain {

// Written in the form the context plug-in reads; there is no reader here.
class DocumentReference : public Resource
{
public:
    // A view on the status text.
    enum Status : qint32 {
        InvalidStatus = 0,
        Current = 1,
        Superseded = 2,
        EnteredInError = 3
    };

    class Content
    {
    public:
        Content() = default;
        Content(const Content &) = default;
        Content &operator=(const Content &) = default;

        const Attachment &attachment() const { return m_attachment; }
        void setAttachment(Attachment attachment) { m_attachment = attachment; }
        // The document's format; written as "format".
        const Coding &coding() const { return m_coding; }
        void setCoding(Coding coding) { m_coding = coding; }

    private:
        Attachment m_attachment;
        Coding m_coding;
    };

    DocumentReference();
    DocumentReference(const DocumentReference &other);
    DocumentReference &operator=(const DocumentReference &other);
    ~DocumentReference() override;

    Resource *clone() const override;

    const QVector<Identifier> &identifier() const { return m_identifier; }
    void setIdentifier(QVector<Identifier> identifier) { m_identifier = std::move(identifier); }
    const QString &status() const { return m_status; }
    void setStatus(QString status) { m_status = std::move(status); }
    // Stores the status text; "invalid" for anything outside the table.
    void setStatus(Status status);
    Status statusResolved() const;
    const CodableConcept &type() const { return m_type; }
    void setType(CodableConcept type) { m_type = std::move(type); }
    const QVector<Content> &content() const { return m_content; }
    void setContent(QVector<Content> content) { m_content = std::move(content); }

private:
    QVector<Identifier> m_identifier;
    QString m_status;
    CodableConcept m_type;
    QVector<Content> m_content;
};

} // namespace domain
