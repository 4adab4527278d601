/*
 * Backs a dialog with a state and a text, where a signal goes out only if updateValue returns
 * true; the state is "InProgress" from construction on.
 */
#include "myvaccinesgrantaccessdialogmodel.h"

#include "valueupdate.h"

using model::updateValue;

MyVaccinesGrantAccessDialogModel::MyVaccinesGrantAccessDialogModel(QObject *parent) : QObject(parent), m_state(QStringLiteral("InProgress")) {}

QString MyVaccinesGrantAccessDialogModel::state() const
{
    return m_state;
}

void MyVaccinesGrantAccessDialogModel::setState(const QString &state)
{
    if (updateValue(m_state, state))
        emit stateChanged(m_state);
}

QString MyVaccinesGrantAccessDialogModel::statusMessage() const
{
    return m_statusMessage;
}

void MyVaccinesGrantAccessDialogModel::setStatusMessage(const QString &message)
{
    if (updateValue(m_statusMessage, message))
        emit statusMessageChanged(m_statusMessage);
}

void MyVaccinesGrantAccessDialogModel::reset()
{
    // Both setters are used so that bound views are notified, the state before the message.
    setState(QStringLiteral("InProgress"));
    setStatusMessage(QString());
}
