#include "cardfactory.h"

#include "anycard.h"
#include "healthprofcard.h"
#include "patientdatacard.h"
#include "scardreader.h"

Q_LOGGING_CATEGORY(scardCardFactoryLogging, "ch.orlaxe.scard.cardfactory")

namespace orlaxe {
namespace smartcard {

QMap<QByteArray, const QMetaObject *> CardFactory::metaObjectsByAtr;
bool CardFactory::init_ = false;
std::mutex CardFactory::lock_;

namespace {

void registerLocked(QMap<QByteArray, const QMetaObject *> &table, const QByteArray &atr, const QMetaObject *metaObject)
{
    table.insert(atr.toHex(), metaObject);
}

} // namespace

void CardFactory::init()
{
    std::lock_guard<std::mutex> locker(lock_);
    const struct
    {
        const char *atr;
        const QMetaObject *metaObject;
    } table[] = {
        {"3B9D13813160378031C0694D54434F537302010245", &Elena1Card::staticMetaObject},
        {"3BF2180002C10A31FE58C80874", &HealthProfCard::staticMetaObject},
        {"3B9F1381B180371F038031F8694D54434F5370020102810786", &PatientDataCard::staticMetaObject},
        {"3BD896FF8131FE458064041BB42A81055B", &PatientDataCard2::staticMetaObject},
        {"3BD818FF8131FE458064041BB42A8105D5", &PatientDataCard2::staticMetaObject},
    };
    for (const auto &entry : table)
        registerLocked(metaObjectsByAtr, QByteArray::fromHex(entry.atr), entry.metaObject);
    init_ = true;
}

void CardFactory::addCardType(const QByteArray &atr, const QMetaObject *metaObject)
{
    std::lock_guard<std::mutex> locker(lock_);
    registerLocked(metaObjectsByAtr, atr, metaObject);
}

const QMetaObject *CardFactory::lookUp(const QByteArray &atr)
{
    {
        std::lock_guard<std::mutex> locker(lock_);
        if (init_)
            return metaObjectsByAtr.value(atr.toHex());
    }
    qCDebug(scardCardFactoryLogging) << "Initialising the card factory.";
    init();
    std::lock_guard<std::mutex> locker(lock_);
    return metaObjectsByAtr.value(atr.toHex());
}

SCardPtr CardFactory::create(AbstractManagerPtr manager, SCardReaderPtr reader, const QByteArray &atr)
{
    const QMetaObject *metaObject = lookUp(atr);
    if (!reader) {
        qCDebug(scardCardFactoryLogging) << "No reader while requesting a card creation, returning a null card.";
        return SCardPtr();
    }

    SCard *card = nullptr;
    if (metaObject) {
        QObject *instance =
            metaObject->newInstance(Q_ARG(AbstractManagerPtr, manager), Q_ARG(SCardReaderPtr, reader));
        card = qobject_cast<SCard *>(instance);
        if (!card)
            delete instance;
    } else {
        card = new AnyCard(manager, reader, atr.isEmpty() ? QStringLiteral("OPERATE") : QStringLiteral("UNKNOWN"));
    }
    if (!card)
        return SCardPtr();

    qCDebug(scardCardFactoryLogging).noquote()
        << QStringLiteral("  ATR: %1\n  Reader: %2\n  Type: %3")
               .arg(QString::fromLatin1(atr.toHex()), reader->getName(), card->type());

    if (card->type() == QLatin1String("OPERATE") && card->lastError() == 0x80100069u) {
        delete card;
        return SCardPtr();
    }
    return SCardPtr(card);
}

} // namespace smartcard
} // namespace orlaxe
