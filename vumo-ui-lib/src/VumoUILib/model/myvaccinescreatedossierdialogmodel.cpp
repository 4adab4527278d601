/*
 * Keeps a state and a message for a dialog to bind to. Each setter takes the string unchecked and
 * signals only when updateValue returns true.
 */
#include "myvaccinescreatedossierdialogmodel.h"

#include "valueupdate.h"

using model::updateValue;

MyVaccinesCreateDossierDialogModel::MyVaccinesCreateDossierDialogModel(QObject *parent) : QObject(parent), m_state(QStringLiteral("InProgress")) {}

QString MyVaccinesCreateDossierDialogModel::state() const
{
    return m_state;
}

void MyVaccinesCreateDossierDialogModel::setState(const QString &state)
{
    if (updateValue(m_state, state))
        emit stateChanged(m_state);
}

QString MyVaccinesCreateDossierDialogModel::statusMessage() const
{
    return m_statusMessage;
}

void MyVaccinesCreateDossierDialogModel::setStatusMessage(const QString &message)
{
    if (updateValue(m_statusMessage, message))
        emit statusMessageChanged(m_statusMessage);
}

void MyVaccinesCreateDossierDialogModel::reset()
{
    // The state goes first, so a slot called directly by stateChanged still reads the previous
    // message.
    setState(QStringLiteral("InProgress"));
    setStatusMessage(QString());
}
