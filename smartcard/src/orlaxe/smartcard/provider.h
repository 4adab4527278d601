#pragma once

#include "types.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace orlaxe {
namespace smartcard {

// The front of the library as the reader managers see it: managers report
// readers and cards here and the provider announces them. The managers only
// keep a weak pointer to it.
class Provider : public QObject
{
    Q_OBJECT

public:
    explicit Provider(QObject *parent = nullptr);
    ~Provider() override;

    // The cards that this manager serves, in reader-name order.
    virtual QList<SCardPtr> getCardList(AbstractManagerPtr manager) const = 0;
    virtual void newReader(AbstractManagerPtr manager, QString name) = 0;
    virtual void removeReader(AbstractManagerPtr manager, QString name) = 0;
    virtual void newCard(AbstractManagerPtr manager, const QString &readerName, const QByteArray &atr) = 0;
    virtual void removeCard(AbstractManagerPtr manager, const QString &readerName) = 0;
    virtual void removeManager(AbstractManagerPtr manager) = 0;

signals:
    void newStatus(qlonglong status);
    void log(int level, QString text);
    void cardReady(orlaxe::smartcard::SCardPtr card, bool ready);
    void readerReady(orlaxe::smartcard::SCardReaderPtr reader, bool ready);
    void keypadReady(orlaxe::smartcard::SCardPtr card);
    void keypadInput(orlaxe::smartcard::SCardPtr card, int count, int code);
};

} // namespace smartcard
} // namespace orlaxe
