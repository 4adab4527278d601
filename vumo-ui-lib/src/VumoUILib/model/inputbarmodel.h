#pragma once

// The search-bar input line: the typed text, the insurance-card number of the
// card in the reader and the card holder's name.

#include <QObject>
#include <QString>

class InputBarModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString vekaNumber READ vekaNumber WRITE setVekaNumber NOTIFY vekaNumberChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString cardHolderName READ cardHolderName WRITE setCardHolderName NOTIFY cardHolderNameChanged)

public:
    explicit InputBarModel(QObject *parent = nullptr);

    QString input() const;
    void setInput(const QString &input);
    QString vekaNumber() const;
    void setVekaNumber(const QString &vekaNumber);
    QString cardHolderName() const;
    void setCardHolderName(const QString &cardHolderName);

    // Empties the input and the holder's name; the card number stays.
    void reset();

signals:
    void cardHolderNameChanged(QString);
    void vekaNumberChanged(QString vekaNumber);
    void inputChanged(QString input);

private:
    QString m_cardHolderName;
    QString m_vekaNumber;
    QString m_input;
};
