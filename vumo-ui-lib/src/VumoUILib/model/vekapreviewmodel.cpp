/*
 * Keeps one flag and emits connectedChanged only when it flips; reset() clears it through the same
 * setter.
 */
#include "vekapreviewmodel.h"

#include "valueupdate.h"

VekaPreviewModel::VekaPreviewModel(QObject *parent) : QObject(parent) {}

bool VekaPreviewModel::connected() const
{
    return m_connected;
}

void VekaPreviewModel::setConnected(bool connected)
{
    if (model::updateValue(m_connected, connected))
        emit connectedChanged(m_connected);
}

void VekaPreviewModel::reset()
{
    setConnected(false);
}
