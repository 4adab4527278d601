#include "searchlistmodel.h"

#include "VumoUILib/buildconstants.h"

#include <fhir/stu3/group.h>
#include <fhir/stu3/patient.h>

#include <QCoreApplication>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(searchListModelLogging, "ch.orlaxe.vumo.vumoui.searchlistmodel")

namespace {

// "given names family" into `name`, reusing its storage.
void writePatientDisplayName(const domain::Patient &patient, QString &name)
{
    if (patient.name().isEmpty()) {
        name = QStringLiteral("na");
        return;
    }
    const domain::HumanName &humanName = patient.name().first();
    const QVector<QString> &given = humanName.given();
    // A buffer that a row took over gets a new one, of the exact size.
    int length = std::max(1, given.size()) + humanName.family().size();
    for (const QString &part : given)
        length += part.size();
    if (name.isDetached() && name.capacity() >= length) {
        name.resize(0);
    } else {
        name = QString();
        name.reserve(length);
    }
    for (int part = 0; part < given.size(); ++part) {
        if (part > 0)
            name.append(QLatin1Char(' '));
        name.append(given.at(part));
    }
    name.append(QLatin1Char(' '));
    name.append(humanName.family());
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
    // Every marker ends in "_": one walk over the key's underscores finds
    // them all, in place of a search for each marker.
    const QString *ofPatient(const QString &key) const
    {
        bool myvMarker = false;
        bool cardMarker = false;
        bool vekaMarker = false;
        const QStringView view(key);
        for (qsizetype at = view.indexOf(QLatin1Char('_')); at >= 0; at = view.indexOf(QLatin1Char('_'), at + 1)) {
            const QStringView before = view.left(at);
            myvMarker = myvMarker || before.endsWith(QLatin1String("myv"));
            cardMarker = cardMarker || before.endsWith(QLatin1String("vumocard"));
            vekaMarker = vekaMarker || before.endsWith(QLatin1String("veka"));
        }
        if (myvMarker)
            return &myv;
        if (cardMarker)
            return &cardReader;
        if (vekaMarker)
            return &veka;
        return nullptr;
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

int SearchListModel::rowOfOid(const QString &oid) const
{
    if (m_inOidOrder) {
        const auto found = std::lower_bound(m_items.cbegin(), m_items.cend(), oid,
                                            [](const SearchItem &item, const QString &key) { return item.oid < key; });
        return found != m_items.cend() && found->oid == oid ? static_cast<int>(found - m_items.cbegin()) : -1;
    }
    if (!m_indexCurrent) {
        m_rowOfOid.clear();
        m_rowOfOid.reserve(m_items.size());
        for (int row = 0; row < m_items.size(); ++row)
            m_rowOfOid.insert(m_items.at(row).oid, row);
        m_indexCurrent = true;
    }
    return m_rowOfOid.value(oid, -1);
}

void SearchListModel::appendRow(SearchItem item)
{
    const int row = m_items.size();
    if (m_inOidOrder && row > 0 && !(m_items.last().oid < item.oid))
        m_inOidOrder = false;
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(std::move(item));
    m_indexCurrent = false;
    endInsertRows();
    emit rowCountChanged(rowCount());
}

void SearchListModel::addSearchItem(const SearchItem &item)
{
    const int row = rowOfOid(item.oid);
    if (row < 0) {
        appendRow(item);
        return;
    }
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
    m_items.erase(m_items.begin() + row, m_items.begin() + row + count);
    m_indexCurrent = false;
    // Removing rows keeps an order; an empty list is in every order.
    if (m_items.isEmpty())
        m_inOidOrder = true;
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

    // One walk over the map in key order finds each entry's row and builds
    // its item only where the row differs. A list in key order (what one map
    // gives) is walked beside the map; names are only built where they
    // differ, so an unchanged map costs no allocation per row. The
    // announcements follow afterwards, in the order the rows change: absent
    // ids one by one from the highest row, then the map's entries in key
    // order, each changed row and each new id on its own.
    const Sources sources;
    const QString icon = QStringLiteral("png/patient.png");
    const QStringList patientTags{QStringLiteral("patient")};
    const QStringList userTags{QStringLiteral("user")};
    QVector<bool> kept(m_items.size(), false);
    // In key order: a changed row (its row before the removals) or a new id (-1).
    QVector<std::pair<int, SearchItem>> steps;
    QString name;
    int cursor = 0;
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        const QString &key = entry.key();
        int row = -1;
        if (m_inOidOrder) {
            while (cursor < m_items.size() && m_items.at(cursor).oid < key)
                ++cursor;
            if (cursor < m_items.size() && m_items.at(cursor).oid == key)
                row = cursor++;
        } else {
            row = rowOfOid(key);
        }
        // Rows under a key of the map stay, even when the entry is no longer listed.
        if (row >= 0)
            kept[row] = true;
        const domain::Resource *resource = entry.value();
        const QString *source = nullptr;
        const QStringList *tags = nullptr;
        if (const auto *patient = dynamic_cast<const domain::Patient *>(resource)) {
            source = sources.ofPatient(key);
            if (!source)
                continue;
            writePatientDisplayName(*patient, name);
            tags = &patientTags;
        } else if (const auto *group = dynamic_cast<const domain::Group *>(resource)) {
            name = group->name();
            source = &sources.profile;
            tags = &userTags;
        } else if (resource) {
            qCDebug(searchListModelLogging) << "Unhandled resource in matching item list with id:" << resource->id();
            continue;
        } else {
            qCDebug(searchListModelLogging) << "Empty resource in matching item list under key:" << key;
            continue;
        }
        if (row >= 0) {
            const SearchItem &stored = m_items.at(row);
            if (stored.displayName == name && stored.icon == icon && stored.source == *source && stored.tags == *tags)
                continue;
        }
        steps.append({row, SearchItem{name, icon, *tags, key, *source}});
    }

    // Rows whose id the map no longer holds go one at a time, highest first.
    QVector<int> removedBefore;
    for (int row = kept.size() - 1; row >= 0; --row) {
        if (kept.at(row))
            continue;
        if (removedBefore.isEmpty())
            removedBefore.resize(kept.size() + 1);
        removeRows(row, 1, QModelIndex());
    }
    if (!removedBefore.isEmpty()) {
        // Rows behind a removed one moved up, and the changes found above with them.
        for (int row = 0; row < kept.size(); ++row)
            removedBefore[row + 1] = removedBefore.at(row) + (kept.at(row) ? 0 : 1);
    }

    // The map's entries in key order: a changed row in place, a new id at the end.
    for (auto &step : steps) {
        if (step.first < 0) {
            appendRow(std::move(step.second));
            continue;
        }
        const int row = removedBefore.isEmpty() ? step.first : step.first - removedBefore.at(step.first);
        m_items[row] = std::move(step.second);
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, {});
    }
}
