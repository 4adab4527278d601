/*
 * Holds a connected flag and a dossier name as two independent values, each with its own change
 * signal.
 */
#include "myvpreviewmodel.h"

#include "valueupdate.h"

using model::updateValue;

MyvPreviewModel::MyvPreviewModel(QObject *parent) : QObject(parent) {}

bool MyvPreviewModel::connected() const
{
    return m_connected;
}

void MyvPreviewModel::setConnected(bool connected)
{
    if (updateValue(m_connected, connected))
        emit connectedChanged(m_connected);
}

QString MyvPreviewModel::dossierName() const
{
    return m_dossierName;
}

void MyvPreviewModel::setDossierName(const QString &dossierName)
{
    if (updateValue(m_dossierName, dossierName))
        emit dossierNameChanged(m_dossierName);
}

// A name read while connected() is false may belong to an earlier patient, so check the flag
// first.
void MyvPreviewModel::reset()
{
    setConnected(false);
}
