/*
 * Implements a flat list model of profiles for QML views and for direct calls by row number.
 * Profiles enter through addOrUpdateItem or addItem, and the removing methods all end in
 * removeRows, so the row signals that views depend on are sent in few places. Reads go through
 * itemAt or data to value, which maps a role to a field. The credential lists are handled as bare
 * pointers and are never deleted here.
 */
#include <VumoUILib/model/systray/profileslistmodel.h>

Q_LOGGING_CATEGORY(profilesListModelLogging, "ch.orlaxe.vumo.vumoui.profileslistmodel")

ProfilesListModel::ProfilesListModel(QObject *parent) : QAbstractListModel(parent)
{
    // QML receives the credential lists from the getters without the class
    // being a QML type; the pointer type must still be known.
    qRegisterMetaType<CredentialsListModel *>();
    // This table decides which roles exist: data() refuses a role that is not in it, and get()
    // uses its names as the map's keys. A new role needs an entry here and a case in value().
    m_roleNames = {
        {NameRole, "name"},
        {OidRole, "oid"},
        {MyvCredentialsRole, "myvCredentials"},
        {VekaCredentialsRole, "vekaCredentials"},
        {AdswissCredentialsRole, "adswissCredentials"},
        {IsDefaultRole, "isDefault"},
    };
}

ProfilesListModel::~ProfilesListModel() = default;

int ProfilesListModel::rowCount(const QModelIndex &parent) const
{
    // Rows hang only under the root; views would otherwise nest the list in
    // every row.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant ProfilesListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1 and ends here as well.
    if (row < 0 || row >= m_items.size() || !m_roleNames.contains(role))
        return QVariant();
    return value(m_items.at(row), role);
}

QHash<int, QByteArray> ProfilesListModel::roleNames() const
{
    return m_roleNames;
}

bool ProfilesListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The last test compares with size minus count, so a huge row cannot overflow a sum. With 3
    // rows, row 2 and count 2 give 2 > 1 and are refused, while row 1 and count 2 pass.
    if (parent.isValid() || count < 1 || row < 0 || row > m_items.size() - count)
        return false;
    // Qt expects the last row inclusive: row 1 with count 2 announces rows 1 to 2.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // The index stays the same because the following rows move up after each removal.
    for (int i = 0; i < count; ++i)
        m_items.removeAt(row);
    endRemoveRows();
    return true;
}

CredentialsListModel *ProfilesListModel::getMyvCredentials(int row) const
{
    return itemAt(row).myvCredentials;
}

CredentialsListModel *ProfilesListModel::getVekaCredentials(int row) const
{
    return itemAt(row).vekaCredentials;
}

CredentialsListModel *ProfilesListModel::getAdswissCredentials(int row) const
{
    return itemAt(row).adswissCredentials;
}

QVariantMap ProfilesListModel::get(int row) const
{
    // Works on a copy; for a row outside the list it is a default item, so the map still has all
    // its keys.
    const ListItem item = itemAt(row);
    QVariantMap map;
    for (auto it = m_roleNames.cbegin(); it != m_roleNames.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), value(item, it.key()));
    return map;
}

void ProfilesListModel::addOrUpdateItem(const QString &oid, const QString &name,
                                        CredentialsListModel *myvCredentials,
                                        CredentialsListModel *vekaCredentials,
                                        CredentialsListModel *adswissCredentials, bool isDefault)
{
    for (int row = 0; row < m_items.size(); ++row) {
        ListItem &item = m_items[row];
        if (item.oid != oid)
            continue;
        item.name = name;
        item.myvCredentials = myvCredentials;
        item.vekaCredentials = vekaCredentials;
        item.adswissCredentials = adswissCredentials;
        item.isDefault = isDefault;
        const QModelIndex changed = index(row, 0);
        // An empty role list tells views that all roles of the row may have changed.
        emit dataChanged(changed, changed, {});
        return;
    }

    qCDebug(profilesListModelLogging) << "Add item...";
    // The values follow the member order of ListItem; oid and name are both strings, so swapping
    // them would still compile.
    addItem({oid, name, myvCredentials, vekaCredentials, adswissCredentials, isDefault});
}

void ProfilesListModel::addItem(const ListItem &item)
{
    const int row = m_items.size();
    // The announcement has to come before the append and endInsertRows after it, or attached views
    // lose track of the row count.
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
}

void ProfilesListModel::updateItem(const ListItem &) {}

void ProfilesListModel::removeItem(const ListItem &item)
{
    // Finds the first row with the same id and name; if there is none, indexOf gives -1 and
    // nothing is removed.
    const int row = m_items.indexOf(item);
    qCDebug(profilesListModelLogging) << "Remove item (index:" << row << ")";
    if (row >= 0)
        removeRows(row, 1);
}

void ProfilesListModel::removeItemById(const QString &id)
{
    qCDebug(profilesListModelLogging) << "removeItemById: id:" << id;
    qCDebug(profilesListModelLogging) << "removeItemById: Current list count:" << m_items.size();

    int found = -1;
    for (const ListItem &item : qAsConst(m_items)) {
        if (item.oid == id)
            found = m_items.indexOf(item);
    }
    if (found >= 0)
        removeRows(found, 1);
}

void ProfilesListModel::clear()
{
    // On an empty list the count is 0, which removeRows refuses, so no signals are sent.
    removeRows(0, m_items.size());
}

ProfilesListModel::ListItem ProfilesListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_items.size())
        return ListItem();
    return m_items.at(row);
}

QVariant ProfilesListModel::value(const ListItem &item, int role)
{
    switch (role) {
    case NameRole:
        return item.name;
    case OidRole:
        return item.oid;
    case MyvCredentialsRole:
        // Stored as QObject pointer, the type QML handles as an object; a null list stays a null
        // pointer.
        return QVariant::fromValue<QObject *>(item.myvCredentials);
    case VekaCredentialsRole:
        return QVariant::fromValue<QObject *>(item.vekaCredentials);
    case AdswissCredentialsRole:
        return QVariant::fromValue<QObject *>(item.adswissCredentials);
    case IsDefaultRole:
        return item.isDefault;
    default:
        return QVariant();
    }
}
