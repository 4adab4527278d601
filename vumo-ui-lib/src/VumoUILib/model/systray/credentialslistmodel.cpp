/*
 * Holds credential rows in a list and offers each field by role number to views and by role name
 * to pages that call get. Both ways read through value(), so they cannot disagree. Rows are
 * appended or removed, not edited in place. Each change is enclosed in the begin and end calls of
 * the Qt model and then announced with rowCountChanged, which keeps attached views and the count
 * property in step.
 */
#include <VumoUILib/model/systray/credentialslistmodel.h>

CredentialsListModel::CredentialsListModel(QObject *parent) : QAbstractListModel(parent)
{
    // A new role needs an entry here and a case in value(). Without the entry, delegates and get()
    // do not know it; without the case it reads as an invalid QVariant.
    m_roleNames = {
        {ServiceRole, "service"},
        {CredentialIdRole, "credentialId"},
        {IdentifierRole, "identifier"},
        {SecondaryIdentifierRole, "secondaryIdentifier"},
        {SecondaryNameRole, "secondaryName"},
        {SecretRole, "secret"},
        {NameRole, "name"},
        {ExpirationDateRole, "expirationDate"},
        {ExpiredRole, "expired"},
        {AboutToExpireRole, "aboutToExpire"},
        {BrokenRole, "broken"},
        {BrokenMessageRole, "brokenMessage"},
    };
}

CredentialsListModel::~CredentialsListModel() = default;

int CredentialsListModel::rowCount(const QModelIndex &parent) const
{
    // Rows hang only under the root; views would otherwise nest the list in
    // every row.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant CredentialsListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1 and ends here too.
    if (row < 0 || row >= m_items.size())
        return QVariant();
    return value(m_items.at(row), role);
}

QHash<int, QByteArray> CredentialsListModel::roleNames() const
{
    return m_roleNames;
}

bool CredentialsListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Comparing with size minus count avoids adding row and count, which could overflow. With 5
    // rows and count 2 the limit is 3: row 3 is accepted, row 4 refused.
    if (parent.isValid() || count < 1 || row < 0 || row > m_items.size() - count)
        return false;
    // Qt expects the last row inclusive: row 1 with count 3 announces rows 1 to 3.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // The same index is removed each time because the following rows move up.
    for (int i = 0; i < count; ++i)
        m_items.removeAt(row);
    endRemoveRows();
    emit rowCountChanged(m_items.size());
    return true;
}

int CredentialsListModel::count() const
{
    return m_items.size();
}

QVariantMap CredentialsListModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= m_items.size())
        return map;
    const CredentialItem &item = m_items.at(row);
    for (auto it = m_roleNames.cbegin(); it != m_roleNames.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), value(item, it.key()));
    return map;
}

void CredentialsListModel::addItem(const CredentialItem &item)
{
    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
    emit rowCountChanged(m_items.size());
}

void CredentialsListModel::clear()
{
    // On an empty list the count is 0, which removeRows refuses, so no signal is sent.
    removeRows(0, m_items.size());
}

QVariant CredentialsListModel::value(const CredentialItem &item, int role)
{
    switch (role) {
    case ServiceRole:
        return item.service;
    case CredentialIdRole:
        return item.credentialId;
    case IdentifierRole:
        return item.identifier;
    case SecondaryIdentifierRole:
        return item.secondaryIdentifier;
    case SecondaryNameRole:
        return item.secondaryName;
    case SecretRole:
        // Secrets never enter the tray's lists.
        return QString(QLatin1String(""));
    case NameRole:
        return item.name;
    case ExpirationDateRole:
        return item.expirationDate;
    case ExpiredRole:
        return item.expired;
    case AboutToExpireRole:
        return item.aboutToExpire;
    case BrokenRole:
        return item.broken;
    case BrokenMessageRole:
        return item.brokenMessage;
    default:
        // Standard roles such as Qt::DisplayRole end here, so a view must ask for the named roles.
        return QVariant();
    }
}
