/*
 * Stores the patient's texts and card map and owns the two sub-models. Setters signal a change
 * only when updateValue returns true, and reset() goes through them and through the sub-models'
 * own resets, so bound views follow without further calls.
 */
#include "patientmodel.h"

#include "valueupdate.h"

using model::updateValue;

namespace {

// No card shown: "available" false and every text empty.
QVariantMap defaultCardData()
{
    const QString empty = QStringLiteral("");
    // All nine keys are present even without a card, so readers find each of them until
    // setCardData stores a map that has fewer.
    return QVariantMap{{QStringLiteral("available"), false},   {QStringLiteral("name"), empty},
                       {QStringLiteral("birthdate"), empty},   {QStringLiteral("address"), empty},
                       {QStringLiteral("zipCode"), empty},     {QStringLiteral("city"), empty},
                       {QStringLiteral("validUntil"), empty},  {QStringLiteral("cardNumber"), empty},
                       {QStringLiteral("ahv"), empty}};
}

} // namespace

// The card map is filled directly, without a signal. Both sub-models are children of this object
// and are deleted with it.
PatientModel::PatientModel(QObject *parent)
    : QObject(parent), m_cardData(defaultCardData()), m_veka(new InsuranceModel(this)),
      m_myvaccines(new MyVaccinesModel(this))
{
}

QString PatientModel::name() const
{
    return m_name;
}

void PatientModel::setName(const QString &name)
{
    if (updateValue(m_name, name))
        emit nameChanged(m_name);
}

QString PatientModel::birthdate() const
{
    return m_birthdate;
}

void PatientModel::setBirthdate(const QString &birthdate)
{
    if (updateValue(m_birthdate, birthdate))
        emit birthdateChanged(m_birthdate);
}

QString PatientModel::gender() const
{
    return m_gender;
}

void PatientModel::setGender(const QString &gender)
{
    if (updateValue(m_gender, gender))
        emit genderChanged(m_gender);
}

QString PatientModel::ahv() const
{
    return m_ahv;
}

void PatientModel::setAhv(const QString &ahv)
{
    if (updateValue(m_ahv, ahv))
        emit ahvChanged(m_ahv);
}

QString PatientModel::address() const
{
    return m_address;
}

void PatientModel::setAddress(const QString &address)
{
    if (updateValue(m_address, address))
        emit addressChanged(m_address);
}

QString PatientModel::zipCode() const
{
    return m_zipCode;
}

void PatientModel::setZipCode(const QString &zipCode)
{
    if (updateValue(m_zipCode, zipCode))
        emit zipCodeChanged(m_zipCode);
}

QString PatientModel::city() const
{
    return m_city;
}

void PatientModel::setCity(const QString &city)
{
    if (updateValue(m_city, city))
        emit cityChanged(m_city);
}

QVariantMap PatientModel::cardData() const
{
    return m_cardData;
}

// The whole map is replaced. To change one entry, take a copy from cardData(), alter it and pass
// it back, or the other keys are lost.
void PatientModel::setCardData(const QVariantMap &cardData)
{
    if (updateValue(m_cardData, cardData))
        emit cardDataChanged(m_cardData);
}

InsuranceModel *PatientModel::veka() const
{
    return m_veka;
}

MyVaccinesModel *PatientModel::myvaccines() const
{
    return m_myvaccines;
}

// Signals go out during the steps, so a slot called directly by nameChanged still sees the old
// card and sub-model data. The vaccination sub-model keeps what its own reset leaves, such as its
// AHV number.
void PatientModel::reset()
{
    resetFields();
    m_myvaccines->reset();
    setCardData(defaultCardData());
    m_veka->reset();
}

// Each text is emptied and signalled by itself, so a slot called directly in between can see a
// cleared name beside the old city.
void PatientModel::resetFields()
{
    setName(QString());
    setBirthdate(QString());
    setGender(QString());
    setAhv(QString());
    setAddress(QString());
    setZipCode(QString());
    setCity(QString());
}
