/*
 * Keeps a profile's name and credential list, each announced when updateValue returns true;
 * reset() goes through setName, so clearing the name emits nameChanged under the same condition as
 * setting it.
 */
#include "profilepreviewmodel.h"

#include "valueupdate.h"

using model::updateValue;

ProfilePreviewModel::ProfilePreviewModel(QObject *parent) : QObject(parent) {}

QString ProfilePreviewModel::name() const
{
    return m_name;
}

void ProfilePreviewModel::setName(const QString &name)
{
    if (updateValue(m_name, name))
        emit nameChanged(m_name);
}

QVariantList ProfilePreviewModel::credentials() const
{
    return m_credentials;
}

void ProfilePreviewModel::setCredentials(const QVariantList &credentials)
{
    if (updateValue(m_credentials, credentials))
        emit credentialsChanged(m_credentials);
}

void ProfilePreviewModel::reset()
{
    setName(QString());
}
