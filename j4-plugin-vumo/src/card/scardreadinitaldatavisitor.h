#pragma once

#include <orlaxe/smartcard/scardvisitor.h>
#include <orlaxe/smartcard/types.h>

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

class CardReader;

Q_DECLARE_LOGGING_CATEGORY(initialDataLogging)

// Reads what a newly inserted card's event needs and then reports the card
// to the bridge. Insurance cards report once their administrative data has
// been read (or the read has failed: the card is announced all the same);
// the other classes never report. Created with new for one card; it
// deletes itself when done.
class SCardReadInitalDataVisitor : public QObject, public orlaxe::smartcard::SCardVisitor
{
    Q_OBJECT

public:
    explicit SCardReadInitalDataVisitor(CardReader *cardReader);
    ~SCardReadInitalDataVisitor() override;

    void visit(QSharedPointer<orlaxe::smartcard::PatientDataCard> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::PatientDataCard2> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::AnyCard> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::HealthProfCard> card) override;
    void visit(QSharedPointer<orlaxe::smartcard::Elena1Card> card) override;

public slots:
    void adminDataAvailable();

private slots:
    // Runs once the card's read has returned, whatever its outcome.
    void readFinished();

private:
    void readInsuranceCard(const QSharedPointer<orlaxe::smartcard::PatientDataCard> &card);
    void report();

    QPointer<CardReader> m_cardReader;
    orlaxe::smartcard::SCardPtr m_card;
    bool m_reported = false;
};
