#pragma once

#include <orlaxe/smartcard/scard.h>
#include <orlaxe/smartcard/scardreader.h>
#include <orlaxe/smartcard/types.h>

#include <google/protobuf/message.h>

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(cardReaderLogging)
Q_DECLARE_METATYPE(QSharedPointer<google::protobuf::Message>)

// Bridge from the smart-card provider to the rest of the plug-in: card
// insertions and removals become CrmEvent messages on crmEvent. Lives in the
// plug-in's main thread while the provider runs in its worker thread, so the
// provider's signals arrive queued and every event leaves from this thread.
class CardReader : public QObject
{
    Q_OBJECT

public:
    CardReader(QSharedPointer<orlaxe::smartcard::Provider> provider, QObject *parent = nullptr);
    ~CardReader() override;

    QList<orlaxe::smartcard::SCardReaderPtr> getReaderList() const;
    // Null when the reader holds no card or does not exist.
    orlaxe::smartcard::SCardPtr GetCard(const QString &readerName) const;
    QSharedPointer<orlaxe::smartcard::Provider> getProvider() const;

signals:
    void newStatus(uint32_t status);
    // Always a CrmEvent, shared by every receiver.
    void crmEvent(QSharedPointer<google::protobuf::Message> event);

protected slots:
    virtual void scardNewStatus(qlonglong status);
    virtual void scardLog(int level, QString text);
    virtual void scardCardReady(orlaxe::smartcard::SCardPtr card, bool bReady);
    virtual void scardReaderReady(orlaxe::smartcard::SCardReaderPtr reader, bool ready);
    virtual void scardKeypadReady(orlaxe::smartcard::SCardPtr card);
    virtual void scardKeypadInput(orlaxe::smartcard::SCardPtr card, int count, int code);

    // The initial-data reader reports here once the card's data is read.
    void initialDataAvailable(orlaxe::smartcard::SCardPtr card);

private:
    friend class SCardReadInitalDataVisitor;

    void emitCardEvent(const orlaxe::smartcard::SCardPtr &card, bool inserted);

    QSharedPointer<orlaxe::smartcard::Provider> m_provider;
    int32_t m_lastKeypadCode = 0;
    int32_t m_lastKeypadCount = 0;
};
