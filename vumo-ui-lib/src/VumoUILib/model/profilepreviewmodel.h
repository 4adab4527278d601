#pragma once

// The highlighted practitioner profile: its name and its credential entries.

#include <QObject>
#include <QString>
#include <QVariantList>

class ProfilePreviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QVariantList credentials READ credentials NOTIFY credentialsChanged)

public:
    explicit ProfilePreviewModel(QObject *parent = nullptr);

    QString name() const;
    void setName(const QString &name);
    // Entries are kept as given and never looked into.
    QVariantList credentials() const;
    void setCredentials(const QVariantList &credentials);
    // The credential list stays.
    void reset();

signals:
    void nameChanged(QString name);
    void credentialsChanged(QVariantList credentials);

private:
    QString m_name;
    QVariantList m_credentials;
};
