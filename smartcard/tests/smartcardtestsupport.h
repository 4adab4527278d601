#pragma once

#include <orlaxe/smartcard/provider.h>
#include <orlaxe/smartcard/scard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace smartcardtest {

using namespace orlaxe::smartcard;

// A provider that records what the managers report.
class RecordingProvider : public Provider
{
    Q_OBJECT

public:
    enum class Kind { NewReader, RemoveReader, NewCard, RemoveCard, RemoveManager };
    struct Call
    {
        Kind kind;
        QString reader;
        QByteArray atr;
    };

    QList<SCardPtr> getCardList(AbstractManagerPtr manager) const override;
    void newReader(AbstractManagerPtr manager, QString name) override;
    void removeReader(AbstractManagerPtr manager, QString name) override;
    void newCard(AbstractManagerPtr manager, const QString &readerName, const QByteArray &atr) override;
    void removeCard(AbstractManagerPtr manager, const QString &readerName) override;
    void removeManager(AbstractManagerPtr manager) override;

    QList<Call> calls;
    QList<SCardPtr> cards;
    // Runs inside newCard, e.g. to throw from within a pass.
    std::function<void()> onNewCard;

    QList<Call> callsFor(const QString &reader) const;
    int count(Kind kind, const QString &reader = QString()) const;
};

// The smallest concrete card.
class TestCard : public SCard
{
    Q_OBJECT

public:
    using SCard::SCard;
    QString type() const override { return QStringLiteral("TEST"); }
    void accept(SCardVisitor &) override {}
    void verifyPIN1(const QString &) override {}
    void resetPIN1(const QString &) override {}
    void verifyPUK(const QString &) override {}
    void changePIN1(const QString &) override {}
};

QByteArray hex(const char *text);

} // namespace smartcardtest
