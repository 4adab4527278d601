#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>

// Remembers, from the device plug-in's card chunks, the insured-person number
// of every card holder seen since start-up.
class CardService
{
public:
    void pushChunk(const QJsonValue &chunk);
    // Empty when the card holder was never seen.
    QString getInitialCard(const QString &cardHolderIdentifier) const;

private:
    QMap<QString, QString> m_insuredPersonNumbers;
};
