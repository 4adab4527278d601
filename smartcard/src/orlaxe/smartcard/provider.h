#pragma once

#include "types.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <mutex>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(scardProviderLogging)

namespace orlaxe {
namespace smartcard {

// The front of the library: owns the reader managers, keeps the readers
// and cards they report, announces them and keeps each manager's polling
// going. Managers only keep a weak pointer to it.
//
// The provider lives in one thread while the managers call it from theirs,
// so the manager list and both maps are guarded by one lock. The lock is
// never held while a signal is emitted, a card is made or a manager runs.
class Provider : public QObject
{
    Q_OBJECT

public:
    explicit Provider(QObject *parent = nullptr);
    ~Provider() override;

    void addManager(AbstractManagerPtr manager);
    virtual void removeManager(AbstractManagerPtr manager);
    QList<AbstractManagerPtr> getManagers() const;

    bool haveReaders() const;
    // In ascending order of reader name.
    QList<SCardReaderPtr> getReaderList() const;
    QList<SCardPtr> getCardList() const;
    // The cards that this manager serves, in reader-name order.
    virtual QList<SCardPtr> getCardList(AbstractManagerPtr manager) const;
    SCardPtr getCardInReader(const QString &readerName) const;
    SCardPtr getCardInReader(SCardReaderPtr reader) const;

    // Called by the managers, in their own thread.
    virtual void newReader(AbstractManagerPtr manager, QString name);
    virtual void removeReader(AbstractManagerPtr manager, QString name);
    virtual void newCard(AbstractManagerPtr manager, const QString &readerName, const QByteArray &atr);
    virtual void removeCard(AbstractManagerPtr manager, const QString &readerName);

    void resetManagers();

signals:
    void newStatus(qlonglong status);
    void log(int level, QString text);
    void cardReady(orlaxe::smartcard::SCardPtr card, bool ready);
    void readerReady(orlaxe::smartcard::SCardReaderPtr reader, bool ready);
    void keypadReady(orlaxe::smartcard::SCardPtr card);
    void keypadInput(orlaxe::smartcard::SCardPtr card, int count, int code);

public slots:
    void start();
    void stop();

protected slots:
    // Re-arm the sending manager's next pass.
    void checkReaderStatusFinished();
    void noReaderFoundHandler();
    void removeCard(orlaxe::smartcard::SCardPtr card);

private:
    mutable std::mutex m_lock;
    QList<AbstractManagerPtr> m_managers;
    QMap<QString, SCardReaderPtr> m_readers;
    QMap<QString, SCardPtr> m_cards;
    bool m_stopped = false;
};

} // namespace smartcard
} // namespace orlaxe
