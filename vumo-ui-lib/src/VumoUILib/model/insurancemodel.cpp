/*
 * Stores one person's card data and tells listeners which part changed. A setter hands the new
 * value to updateValue and emits its own signal only when that returns true. Signals then run in a
 * chain: a first or last name sets off nameChanged, and that or a new insurer sets off
 * availableChanged with a freshly computed value. name and available keep no state of their own,
 * so they cannot fall out of step with the fields.
 */
#include "insurancemodel.h"

#include "valueupdate.h"

using model::updateValue;

Q_LOGGING_CATEGORY(insuranceModelLogging, "ch.orlaxe.vumo.vumoui.insurancemodel")

namespace {

// The maps' texts hold the empty string, not a null one.
QVariantMap defaultAddress()
{
    // The key "address" is the one available reads, so it must stay the same in both places. The
    // defaults serve the constructor and reset alike.
    return QVariantMap{{QStringLiteral("address"), QStringLiteral("")},
                       {QStringLiteral("zipCode"), QStringLiteral("")},
                       {QStringLiteral("city"), QStringLiteral("")}};
}

QVariantMap defaultInsurer()
{
    return QVariantMap{{QStringLiteral("name"), QStringLiteral("")},
                       {QStringLiteral("address"), QStringLiteral("")},
                       {QStringLiteral("zipCode"), QStringLiteral("")},
                       {QStringLiteral("city"), QStringLiteral("")},
                       {QStringLiteral("phone"), QStringLiteral("")}};
}

} // namespace

InsuranceModel::InsuranceModel(QObject *parent)
    : QObject(parent), m_address(defaultAddress()), m_insurer(defaultInsurer()),
      m_coverages(new CoveragesListModel(this))
{
    // The name signal carries the part that changed, not the composed name.
    connect(this, &InsuranceModel::firstNameChanged, this, &InsuranceModel::nameChanged);
    connect(this, &InsuranceModel::lastNameChanged, this, &InsuranceModel::nameChanged);
    // Computes the value at the moment of the signal and does not compare it with the last one, so
    // listeners can receive the same value repeatedly.
    const auto announceAvailable = [this] { emit availableChanged(available()); };
    connect(this, &InsuranceModel::nameChanged, this, announceAvailable);
    connect(this, &InsuranceModel::insurerChanged, this, announceAvailable);
    connect(m_coverages, &QAbstractItemModel::dataChanged, this, announceAvailable);
    // Logs each announcement, including those that repeat the previous value.
    connect(this, &InsuranceModel::availableChanged, this, [](bool available) {
        qCDebug(insuranceModelLogging).noquote() << "available changed to" << (available ? "true" : "false");
    });
}

QString InsuranceModel::firstName() const
{
    return m_firstName;
}

void InsuranceModel::setFirstName(const QString &firstName)
{
    if (updateValue(m_firstName, firstName))
        emit firstNameChanged(m_firstName);
}

QString InsuranceModel::lastName() const
{
    return m_lastName;
}

void InsuranceModel::setLastName(const QString &lastName)
{
    if (updateValue(m_lastName, lastName))
        emit lastNameChanged(m_lastName);
}

QString InsuranceModel::birthdate() const
{
    return m_birthdate;
}

void InsuranceModel::setBirthdate(const QString &birthdate)
{
    if (updateValue(m_birthdate, birthdate))
        emit birthdateChanged(m_birthdate);
}

QString InsuranceModel::gender() const
{
    return m_gender;
}

void InsuranceModel::setGender(const QString &gender)
{
    if (updateValue(m_gender, gender))
        emit genderChanged(m_gender);
}

QString InsuranceModel::ahv() const
{
    return m_ahv;
}

void InsuranceModel::setAhv(const QString &ahv)
{
    if (updateValue(m_ahv, ahv))
        emit ahvChanged(m_ahv);
}

QString InsuranceModel::cardNumber() const
{
    return m_cardNumber;
}

void InsuranceModel::setCardNumber(const QString &cardNumber)
{
    if (updateValue(m_cardNumber, cardNumber))
        emit cardNumberChanged(m_cardNumber);
}

QVariantMap InsuranceModel::address() const
{
    return m_address;
}

void InsuranceModel::setAddress(const QVariantMap &address)
{
    if (updateValue(m_address, address))
        emit addressChanged(m_address);
}

QVariantMap InsuranceModel::insurer() const
{
    return m_insurer;
}

void InsuranceModel::setInsurer(const QVariantMap &insurer)
{
    if (updateValue(m_insurer, insurer))
        emit insurerChanged(m_insurer);
}

CoveragesListModel *InsuranceModel::coverages() const
{
    return m_coverages;
}

QString InsuranceModel::name() const
{
    // Without this test two empty names would give a single space, and available would take that
    // for a name.
    if (m_firstName.isEmpty() && m_lastName.isEmpty())
        return QString();
    // Both names are filled in by one call, so a "%2" inside the first name is not replaced. The
    // space stays when one name is missing: "Anna" and an empty last name give "Anna ".
    return QStringLiteral("%1 %2").arg(m_firstName, m_lastName);
}

bool InsuranceModel::available() const
{
    // One of four things is enough: a name, a street address, an insurer's name or a coverage row.
    // A birthdate, a card number, or an address map with only a city does not count.
    return !name().isEmpty() || !m_address.value(QStringLiteral("address")).toString().isEmpty()
           || !m_insurer.value(QStringLiteral("name")).toString().isEmpty() || m_coverages->rowCount() > 0;
}

void InsuranceModel::reset()
{
    // Each setter announces its own change at once, so listeners see half-cleared states. With
    // both names set, clearing the first still announces an available model, because the last name
    // is there.
    setFirstName(QString());
    setLastName(QString());
    setBirthdate(QString());
    setAhv(QString());
    setCardNumber(QString());
    setAddress(defaultAddress());
    setInsurer(defaultInsurer());
    m_coverages->clear();
    // Comes after all the clearing, so the last value listeners receive describes the emptied
    // model and not a state in between.
    emit availableChanged(available());
}
