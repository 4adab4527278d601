/*
 * Holds three texts for the input line; a setter passes the new text to updateValue and emits its
 * signal only when that returns true.
 */
#include "inputbarmodel.h"

#include "valueupdate.h"

using model::updateValue;

InputBarModel::InputBarModel(QObject *parent) : QObject(parent) {}

QString InputBarModel::input() const
{
    return m_input;
}

void InputBarModel::setInput(const QString &input)
{
    if (updateValue(m_input, input))
        emit inputChanged(m_input);
}

QString InputBarModel::vekaNumber() const
{
    return m_vekaNumber;
}

void InputBarModel::setVekaNumber(const QString &vekaNumber)
{
    if (updateValue(m_vekaNumber, vekaNumber))
        emit vekaNumberChanged(m_vekaNumber);
}

QString InputBarModel::cardHolderName() const
{
    return m_cardHolderName;
}

void InputBarModel::setCardHolderName(const QString &cardHolderName)
{
    if (updateValue(m_cardHolderName, cardHolderName))
        emit cardHolderNameChanged(m_cardHolderName);
}

void InputBarModel::reset()
{
    // Going through the setters lets bound QML follow the reset. The two signals come one after
    // the other, so a handler of inputChanged still sees the old holder's name.
    setInput(QString());
    setCardHolderName(QString());
}
