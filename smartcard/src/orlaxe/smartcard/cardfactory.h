#pragma once

#include "types.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMap>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(scardCardFactoryLogging)

namespace orlaxe {
namespace smartcard {

// Makes the card object of the right class for an answer to reset. Cards
// the table does not know become an AnyCard.
class CardFactory
{
public:
    static SCardPtr create(AbstractManagerPtr manager, SCardReaderPtr reader, const QByteArray &atr);
    static void init();
    // The class needs an invokable constructor (AbstractManagerPtr, SCardReaderPtr).
    static void addCardType(const QByteArray &atr, const QMetaObject *metaObject);

private:
    static const QMetaObject *lookUp(const QByteArray &atr);

    static QMap<QByteArray, const QMetaObject *> metaObjectsByAtr;
    static bool init_;
    // Managers may report cards from more than one thread.
    static std::mutex lock_;
};

} // namespace smartcard
} // namespace orlaxe
