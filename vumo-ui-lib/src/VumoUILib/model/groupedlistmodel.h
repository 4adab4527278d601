#pragma once

// The rows of a source list, gathered under ascending values of one role
// (plain comparison of the texts); rows of one value stand in the order in
// which they arrived. The search bar shows its matches this way, one section
// per source.
//
// A row keeps its place when its data change; a reset of the source places
// every row anew. Only new rows are placed, by their value at arrival, so a
// keystroke that brings thousands of rows costs one read of the role per row
// and a few announcements, not one per row.

#include <QAbstractListModel>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(groupedListModelLogging)

class GroupedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)
    // The name of the role whose values group the rows, as in roleNames().
    Q_PROPERTY(QString groupRole READ groupRole WRITE setGroupRole NOTIFY groupRoleChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit GroupedListModel(QObject *parent = nullptr);

    QAbstractItemModel *sourceModel() const;
    void setSourceModel(QAbstractItemModel *source);
    QString groupRole() const;
    void setGroupRole(const QString &role);
    int count() const;
    // The source row shown in `row`, -1 for none.
    int sourceRow(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceModelChanged();
    void groupRoleChanged();
    void countChanged();

private:
    void rebuild();
    void placeAll();
    QString valueOf(int sourceRow) const;
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);

    QPointer<QAbstractItemModel> m_source;
    QVector<QMetaObject::Connection> m_connections;
    QString m_groupRole;
    int m_role = -1;
    // Per row: the source row it shows, and its value at arrival, the rows
    // being in ascending order of that value. Two vectors of movable types,
    // so removals move memory in one piece.
    QVector<int> m_sourceRows;
    QVector<QString> m_values;
};
