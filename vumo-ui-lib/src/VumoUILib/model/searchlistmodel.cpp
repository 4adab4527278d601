#include "searchlistmodel.h"

#include "VumoUILib/buildconstants.h"

#include <fhir/stu3/group.h>
#include <fhir/stu3/patient.h>

#include <QCoreApplication>

Q_LOGGING_CATEGORY(searchListModelLogging, "ch.orlaxe.vumo.vumoui.searchlistmodel")

namespace {

QString patientDisplayName(const domain::Patient &patient)
{
    if (patient.name().isEmpty())
        return QStringLiteral("na");
    const domain::HumanName &name = patient.name().first();
    return QStringLiteral("%1 %2").arg(QStringList(name.given().toList()).join(QLatin1Char(' ')), name.family());
}

// The translated source texts, looked up once per update.
struct Sources
{
    QString myv = QCoreApplication::translate("SearchListModel",
                                              VumoUILib::buildconstants::myvServiceDisplayName().toUtf8().constData());
    QString cardReader = SearchListModel::tr("Vumo Card Reader");
    QString veka = SearchListModel::tr("VeKa Service");
    QString profile = SearchListModel::tr("Profile");

    // Where a patient hit comes from, told by the marker in its key; none: not listed.
    QString ofPatient(const QString &key) const
    {
        if (key.contains(QLatin1String("myv_")))
            return myv;
        if (key.contains(QLatin1String("vumocard_")))
            return cardReader;
        if (key.contains(QLatin1String("veka_")))
            return veka;
        return QString();
    }
};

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

    // Rows whose id the map no longer holds go, one by one, highest first.
    QVector<bool> kept(m_items.size(), false);
    for (auto key = map.keyBegin(); key != map.keyEnd(); ++key) {
        const auto found = m_rowOfOid.constFind(*key);
        if (found != m_rowOfOid.constEnd())
            kept[found.value()] = true;
    }
    for (int row = kept.size() - 1; row >= 0; --row) {
        if (!kept.at(row))
            removeRows(row, 1, QModelIndex());
    }

    const Sources sources;
    const QString icon = QStringLiteral("png/patient.png");
    const QStringList patientTags{QStringLiteral("patient")};
    const QStringList userTags{QStringLiteral("user")};
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        const domain::Resource *resource = entry.value();
        SearchItem item;
        if (const auto *patient = dynamic_cast<const domain::Patient *>(resource)) {
            item.source = sources.ofPatient(entry.key());
            if (item.source.isEmpty())
                continue;
            item.displayName = patientDisplayName(*patient);
            item.tags = patientTags;
        } else if (const auto *group = dynamic_cast<const domain::Group *>(resource)) {
            item.displayName = group->name();
            item.tags = userTags;
            item.source = sources.profile;
        } else if (resource) {
            qCDebug(searchListModelLogging) << "Unhandled resource in matching item list with id:" << resource->id();
            continue;
        } else {
            qCDebug(searchListModelLogging) << "Empty resource in matching item list under key:" << entry.key();
            continue;
        }
        item.icon = icon;
        item.oid = entry.key();
        addSearchItem(item);
    }
}
