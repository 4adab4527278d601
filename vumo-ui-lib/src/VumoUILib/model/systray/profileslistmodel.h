#pragma once

#include <VumoUILib/model/systray/credentialslistmodel.h>

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(profilesListModelLogging)

// One row per practitioner profile, in the order the profiles were first
// reported, each with its credential lists for the three tray services. The
// list does not own the credential lists: their creator keeps them alive as
// long as a page can hold them.
class ProfilesListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct ListItem
    {
        QString oid;
        QString name;
        CredentialsListModel *myvCredentials = nullptr;
        CredentialsListModel *vekaCredentials = nullptr;
        CredentialsListModel *adswissCredentials = nullptr;
        bool isDefault = false;

        // Rows are told apart by id and name.
        bool operator==(const ListItem &other) const { return name == other.name && oid == other.oid; }
        bool operator!=(const ListItem &other) const { return !(*this == other); }
    };

    enum Role {
        NameRole = Qt::DisplayRole,
        OidRole = Qt::UserRole + 1,
        MyvCredentialsRole = Qt::UserRole + 3,
        VekaCredentialsRole,
        AdswissCredentialsRole,
        IsDefaultRole,
    };

    explicit ProfilesListModel(QObject *parent = nullptr);
    ~ProfilesListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Rows outside the list, a count below 1 or a parent row remove nothing and give false.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Null for a row outside the list.
    Q_INVOKABLE CredentialsListModel *getMyvCredentials(int row) const;
    Q_INVOKABLE CredentialsListModel *getVekaCredentials(int row) const;
    Q_INVOKABLE CredentialsListModel *getAdswissCredentials(int row) const;
    // The row under its role names; a row outside the list gives the values
    // of an empty item (empty texts, null lists, false).
    Q_INVOKABLE QVariantMap get(int row) const;

    // Updates the row of that id in place, or appends a new row.
    void addOrUpdateItem(const QString &oid, const QString &name, CredentialsListModel *myvCredentials,
                         CredentialsListModel *vekaCredentials, CredentialsListModel *adswissCredentials,
                         bool isDefault);
    void addItem(const ListItem &item);
    // Rows change only through addOrUpdateItem; kept for callers that hold an item.
    void updateItem(const ListItem &item);
    void removeItem(const ListItem &item);
    void removeItemById(const QString &id);
    void clear();

private:
    ListItem itemAt(int row) const;
    static QVariant value(const ListItem &item, int role);

    QList<ListItem> m_items;
    QHash<int, QByteArray> m_roleNames;
};
