#include "searchlistmodel.h"

#include "VumoUILib/buildconstants.h"

#include <fhir/stu3/group.h>
#include <fhir/stu3/patient.h>

#include <QCoreApplication>

#include <algorithm>

Q_LOGGING_CATEGORY(searchListModelLogging, "ch.orlaxe.vumo.vumoui.searchlistmodel")

namespace {

QString patientDisplayName(const domain::Patient &patient)
{
    if (patient.name().isEmpty())
        return QStringLiteral("na");
    const domain::HumanName &name = patient.name().first();
    return QStringLiteral("%1 %2").arg(QStringList(name.given().toList()).join(QLatin1Char(' ')), name.family());
}

// Where a patient hit comes from, told by the marker in its key; none: not listed.
QString patientSource(const QString &key)
{
    if (key.contains(QLatin1String("myv_")))
        return QCoreApplication::translate("SearchListModel",
                                           VumoUILib::buildconstants::myvServiceDisplayName().toUtf8().constData());
    if (key.contains(QLatin1String("vumocard_")))
        return SearchListModel::tr("Vumo Card Reader");
    if (key.contains(QLatin1String("veka_")))
        return SearchListModel::tr("VeKa Service");
    return QString();
}

} // namespace

SearchListModel::SearchListModel(QObject *parent)
    : QAbstractListModel(parent),
      m_roles{{DisplayNameRole, "displayName"},
              {IconRole, "icon"},
              {TagsRole, "tags"},
              {OidRole, "oid"},
              {SourceRole, "source"}}
{
}

int SearchListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children: a list model that gives its rows as children of
    // every row sends item views and the model checker into endless trees.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant SearchListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return QVariant();
    const SearchItem &item = m_items.at(row);
    switch (role) {
    case DisplayNameRole:
        return item.displayName;
    case IconRole:
        return item.icon;
    case TagsRole:
        return item.tags;
    case OidRole:
        return item.oid;
    case SourceRole:
        return item.source;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> SearchListModel::roleNames() const
{
    return m_roles;
}

void SearchListModel::addSearchItem(const SearchItem &item)
{
    const auto found = m_rowOfOid.constFind(item.oid);
    if (found == m_rowOfOid.constEnd()) {
        const int row = m_items.size();
        beginInsertRows(QModelIndex(), row, row);
        m_items.append(item);
        m_rowOfOid.insert(item.oid, row);
        endInsertRows();
        emit rowCountChanged(rowCount());
        return;
    }
    const int row = found.value();
    SearchItem &stored = m_items[row];
    if (stored.displayName == item.displayName && stored.icon == item.icon && stored.source == item.source
        && stored.tags == item.tags)
        return;
    stored = item;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {});
}

bool SearchListModel::removeRows(int row, int count, const QModelIndex &)
{
    if (count <= 0 || row < 0 || row > m_items.size() - count)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int i = row; i < row + count; ++i)
        m_rowOfOid.remove(m_items.at(i).oid);
    m_items.erase(m_items.begin() + row, m_items.begin() + row + count);
    for (int i = row; i < m_items.size(); ++i)
        m_rowOfOid[m_items.at(i).oid] = i;
    endRemoveRows();
    emit rowCountChanged(rowCount());
    return true;
}

void SearchListModel::clear()
{
    removeRows(0, rowCount(), QModelIndex());
}

void SearchListModel::updateItems(QMap<QString, domain::Resource *> map)
{
    if (map.isEmpty()) {
        clear();
        return;
    }

    QVector<int> absent;
    for (int row = 0; row < m_items.size(); ++row) {
        if (!map.contains(m_items.at(row).oid))
            absent.append(row);
    }
    std::for_each(absent.crbegin(), absent.crend(), [this](int row) { removeRows(row, 1, QModelIndex()); });

    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        const domain::Resource *resource = entry.value();
        SearchItem item;
        if (const auto *patient = dynamic_cast<const domain::Patient *>(resource)) {
            item.source = patientSource(entry.key());
            if (item.source.isEmpty())
                continue;
            item.displayName = patientDisplayName(*patient);
            item.tags = QStringList{QStringLiteral("patient")};
        } else if (const auto *group = dynamic_cast<const domain::Group *>(resource)) {
            item.displayName = group->name();
            item.tags = QStringList{QStringLiteral("user")};
            item.source = tr("Profile");
        } else if (resource) {
            qCDebug(searchListModelLogging) << "Unhandled resource in matching item list with id:" << resource->id();
            continue;
        } else {
            qCDebug(searchListModelLogging) << "Empty resource in matching item list under key:" << entry.key();
            continue;
        }
        item.icon = QStringLiteral("png/patient.png");
        item.oid = entry.key();
        addSearchItem(item);
    }
}
