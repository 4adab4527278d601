/*
 * Keeps category and description pairs in a flat list and serves them to views through two named
 * roles. Items enter at the end through addItem and leave through removeRows, which clear uses as
 * well. Each change to the list is wrapped in the begin and end calls that keep attached views in
 * step.
 */
#include "coverageslistmodel.h"

Q_LOGGING_CATEGORY(coveragesListModelLogging, "ch.orlaxe.vumo.vumoui.coverageslistmodel")

CoveragesListModel::CoveragesListModel(QObject *parent)
    : QAbstractListModel(parent), m_roles{{CategoryRole, "category"}, {DescriptionRole, "description"}}
{
}

int CoveragesListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children: a list model that gives its rows as children of
    // every row sends item views and the model checker into endless trees.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant CoveragesListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return QVariant();
    switch (role) {
    case CategoryRole:
        return m_items.at(row).category;
    case DescriptionRole:
        return m_items.at(row).description;
    default:
        return QVariant();
    }
}

bool CoveragesListModel::removeRows(int row, int count, const QModelIndex &)
{
    // Comparing with the size minus count keeps row + count from overflowing. With 3 items, row 2
    // and count 2 give 2 > 1, so the call is refused before a view hears of it.
    if (count < 1 || row < 0 || row > m_items.size() - count)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_items.erase(m_items.begin() + row, m_items.begin() + row + count);
    endRemoveRows();
    return true;
}

QHash<int, QByteArray> CoveragesListModel::roleNames() const
{
    return m_roles;
}

QVariantMap CoveragesListModel::get(int row) const
{
    if (row < 0 || row >= m_items.size())
        return QVariantMap();
    const CoverageItem &item = m_items.at(row);
    return QVariantMap{{QStringLiteral("category"), item.category}, {QStringLiteral("description"), item.description}};
}

void CoveragesListModel::addItem(const CoverageItem &item)
{
    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
}

void CoveragesListModel::clear()
{
    // On an empty list the count is 0, which removeRows refuses, so no signal goes out.
    removeRows(0, rowCount());
}
