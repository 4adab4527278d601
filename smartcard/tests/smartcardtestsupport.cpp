#include "smartcardtestsupport.h"

namespace smartcardtest {

QList<SCardPtr> RecordingProvider::getCardList(AbstractManagerPtr manager) const
{
    QList<SCardPtr> result;
    for (const SCardPtr &card : cards) {
        if (card->getManager() == manager)
            result.append(card);
    }
    return result;
}

void RecordingProvider::newReader(AbstractManagerPtr, QString name)
{
    calls.append({Kind::NewReader, name, {}});
}

void RecordingProvider::removeReader(AbstractManagerPtr, QString name)
{
    calls.append({Kind::RemoveReader, name, {}});
}

void RecordingProvider::newCard(AbstractManagerPtr, const QString &readerName, const QByteArray &atr)
{
    calls.append({Kind::NewCard, readerName, atr});
    if (onNewCard)
        onNewCard();
}

void RecordingProvider::removeCard(AbstractManagerPtr, const QString &readerName)
{
    calls.append({Kind::RemoveCard, readerName, {}});
}

void RecordingProvider::removeManager(AbstractManagerPtr)
{
    calls.append({Kind::RemoveManager, {}, {}});
}

QList<RecordingProvider::Call> RecordingProvider::callsFor(const QString &reader) const
{
    QList<Call> result;
    for (const Call &call : calls) {
        if (call.reader == reader)
            result.append(call);
    }
    return result;
}

int RecordingProvider::count(Kind kind, const QString &reader) const
{
    int n = 0;
    for (const Call &call : calls) {
        if (call.kind == kind && (reader.isNull() || call.reader == reader))
            ++n;
    }
    return n;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace smartcardtest
