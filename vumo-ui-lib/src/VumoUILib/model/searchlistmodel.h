#pragma once

// The flat list of search hits: the matching items of the current context
// (patients and practitioner profiles) or the matching dossiers of the
// vaccination-record service. Kept in step with each new map row by row, so
// views keep their place and highlight.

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
    // Item id to resource; the resources are only read during the call.
    void updateItems(QMap<QString, domain::Resource *> map);

private:
    QVector<SearchItem> m_items;
    QHash<int, QByteArray> m_roles;
    // oid to row; oids are unique within the list.
    QHash<QString, int> m_rowOfOid;
};
