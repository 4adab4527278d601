#pragma once

// The current patient's insurance coverages, one row each, in the order they
// were added.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(coveragesListModelLogging)

class CoveragesListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { CategoryRole = Qt::UserRole + 1, DescriptionRole = Qt::UserRole + 2 };

    struct CoverageItem
    {
        QString category;
        QString description;
    };

    explicit CoveragesListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // A range that reaches outside the list removes nothing and gives false.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    QHash<int, QByteArray> roleNames() const override;

    // {"category", "description"} of the row; an empty map outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;
    void addItem(const CoverageItem &item);
    void clear();

private:
    QList<CoverageItem> m_items;
    QHash<int, QByteArray> m_roles;
};
