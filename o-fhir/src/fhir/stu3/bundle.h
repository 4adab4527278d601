#pragma once

#include "fhir/stu3/resource.h"

#include <QString>
#include <QVector>

#include <memory>

namespace domain {

class Bundle : public Resource
{
public:
    enum Type : int {
        Document = 0,
        Message = 1,
        Transaction = 2,
        TransactionResponse = 3,
        Batch = 4,
        BatchResponse = 5,
        History = 6,
        Searchset = 7,
        Collection = 8,
        // A bundle whose type was never set.
        UnknownType = 9
    };

    // Owns its resource; copies clone it, so two entries never share one.
    class Entry
    {
    public:
        Entry() = default;
        Entry(const Entry &other);
        Entry &operator=(const Entry &other);
        // Moves hand the resource over: nothing is cloned.
        Entry(Entry &&other) noexcept = default;
        Entry &operator=(Entry &&other) noexcept = default;
        ~Entry();

        const QString &fullUrl() const { return m_fullUrl; }
        void setFullUrl(QString fullUrl) { m_fullUrl = std::move(fullUrl); }

        // Null when the entry has none; the entry keeps ownership.
        Resource *resource() const { return m_resource.get(); }
        void setResource(std::unique_ptr<Resource> &&resource);
        // Stores resource.clone(); the caller keeps its object.
        void setResource(const Resource &resource);

    private:
        QString m_fullUrl;
        std::unique_ptr<Resource> m_resource;
    };

    Bundle();
    ~Bundle() override;

    // A full copy with type and entries.
    Resource *clone() const override;

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    const QVector<Entry> &entry() const { return m_entry; }
    void setEntry(QVector<Entry> entry) { m_entry = std::move(entry); }
    int total() const { return m_entry.size(); }

private:
    Type m_type = UnknownType;
    QVector<Entry> m_entry;
};

} // namespace domain
