#pragma once

// The flat list of search hits: the matching items of the current context
// (patients and practitioner profiles) or the matching dossiers of the
// vaccination-record service. Kept in step with each new map in place, so
// views keep their place and highlight: rows that stay keep their position,
// and each removal, change and new row is announced on its own.

#include <QAbstractListModel>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <fhir/stu3/resource.h>

Q_DECLARE_LOGGING_CATEGORY(searchListModelLogging)

class SearchListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        DisplayNameRole = Qt::DisplayRole,
        IconRole = Qt::UserRole + 1,
        TagsRole = Qt::UserRole + 2,
        OidRole = Qt::UserRole + 3,
        SourceRole = Qt::UserRole + 4
    };

    struct SearchItem
    {
        QString displayName;
        QString icon;
        QStringList tags;
        QString oid;
        QString source;
    };

    explicit SearchListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends the item, or replaces the row of the same oid in place.
    void addSearchItem(const SearchItem &item);
    // A range that reaches outside the list removes nothing and gives false.
    Q_INVOKABLE bool removeRows(int row, int count, const QModelIndex &parent) override;
    void clear();

signals:
    void rowCountChanged(int rowCount);

public slots:
    // Item id to resource; the resources are only read during the call. Rows
    // whose id is gone are removed one by one, the highest first; then, in
    // key order, changed rows are announced and new ids appended behind the
    // kept rows.
    void updateItems(QMap<QString, domain::Resource *> map);

private:
    // The row of the oid, -1 for none.
    int rowOfOid(const QString &oid) const;
    // Appends one row and announces it.
    void appendRow(SearchItem item);

    QVector<SearchItem> m_items;
    QHash<int, QByteArray> m_roles;
    // Whether the rows stand in ascending oid order, as one map gives them:
    // then rows are found by binary search and maps are walked beside them.
    bool m_inOidOrder = true;
    // oid to row for the other lists (oids are unique within the list),
    // built when first asked after the rows changed.
    mutable QHash<QString, int> m_rowOfOid;
    mutable bool m_indexCurrent = true;
};
