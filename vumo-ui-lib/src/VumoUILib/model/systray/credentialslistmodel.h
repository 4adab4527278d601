#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// The credentials of one profile for one service, as the service pages show
// them. The rows are display data only: a row carries no secret, so the role
// "secret" always reads as an empty text; the token stays with the
// configuration repository.
class CredentialsListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY rowCountChanged)

public:
    struct CredentialItem
    {
        QString credentialId;
        QString service;
        QString identifier;
        QString name;
        QString secondaryIdentifier;
        QString secondaryName;
        QString expirationDate;
        bool expired = false;
        bool aboutToExpire = false;
        bool broken = false;
        QString brokenMessage;
    };

    enum Role {
        ServiceRole = Qt::UserRole + 1,
        CredentialIdRole,
        IdentifierRole,
        SecondaryIdentifierRole,
        SecondaryNameRole,
        SecretRole,
        NameRole,
        ExpirationDateRole,
        ExpiredRole,
        AboutToExpireRole,
        BrokenRole,
        BrokenMessageRole,
    };

    explicit CredentialsListModel(QObject *parent = nullptr);
    ~CredentialsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Rows outside the list, a count below 1 or a parent row remove nothing and give false.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    int count() const;
    // The row under its role names; an empty map for a row outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;

    void addItem(const CredentialItem &item);
    void clear();

signals:
    void rowCountChanged(int count);

private:
    static QVariant value(const CredentialItem &item, int role);

    QList<CredentialItem> m_items;
    QHash<int, QByteArray> m_roleNames;
};
