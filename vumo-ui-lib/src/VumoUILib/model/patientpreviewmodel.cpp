/*
 * Holds display texts, a card flag and two nested preview models, and announces a value through
 * its signal when updateValue returns true for it. Every setter follows that pattern: updateValue
 * gets the member and the new value, and the signal carries the member as it stands afterwards.
 * reset() runs through the same setters, so clearing the preview reaches views by the same signals
 * as filling it.
 */
#include "patientpreviewmodel.h"

#include "valueupdate.h"

using model::updateValue;

// Both nested models get this object as parent, so Qt deletes them with it and no explicit delete
// is needed.
PatientPreviewModel::PatientPreviewModel(QObject *parent)
    : QObject(parent), m_vekaPreviewModel(new VekaPreviewModel(this)), m_myvPreviewModel(new MyvPreviewModel(this))
{
}

QString PatientPreviewModel::displayName() const
{
    return m_displayName;
}

void PatientPreviewModel::setDisplayName(const QString &displayName)
{
    if (updateValue(m_displayName, displayName))
        emit displayNameChanged(m_displayName);
}

QString PatientPreviewModel::birthdate() const
{
    return m_birthdate;
}

void PatientPreviewModel::setBirthdate(const QString &birthdate)
{
    if (updateValue(m_birthdate, birthdate))
        emit birthdateChanged(m_birthdate);
}

QString PatientPreviewModel::gender() const
{
    return m_gender;
}

void PatientPreviewModel::setGender(const QString &gender)
{
    if (updateValue(m_gender, gender))
        emit genderChanged(m_gender);
}

QString PatientPreviewModel::address() const
{
    return m_address;
}

void PatientPreviewModel::setAddress(const QString &address)
{
    if (updateValue(m_address, address))
        emit addressChanged(m_address);
}

QString PatientPreviewModel::postalCode() const
{
    return m_postalCode;
}

void PatientPreviewModel::setPostalCode(const QString &postalCode)
{
    if (updateValue(m_postalCode, postalCode))
        emit postalCodeChanged(m_postalCode);
}

QString PatientPreviewModel::city() const
{
    return m_city;
}

void PatientPreviewModel::setCity(const QString &city)
{
    if (updateValue(m_city, city))
        emit cityChanged(m_city);
}

QString PatientPreviewModel::ahv() const
{
    return m_ahv;
}

void PatientPreviewModel::setAhv(const QString &ahv)
{
    if (updateValue(m_ahv, ahv))
        emit ahvChanged(m_ahv);
}

QString PatientPreviewModel::card() const
{
    return m_card;
}

void PatientPreviewModel::setCard(const QString &card)
{
    if (updateValue(m_card, card))
        emit cardChanged(m_card);
}

VekaPreviewModel *PatientPreviewModel::vekaPreviewModel() const
{
    return m_vekaPreviewModel;
}

MyvPreviewModel *PatientPreviewModel::myvPreviewModel() const
{
    return m_myvPreviewModel;
}

bool PatientPreviewModel::vumoCardAvailable() const
{
    return m_vumoCardAvailable;
}

void PatientPreviewModel::setVumoCardAvailable(bool available)
{
    if (updateValue(m_vumoCardAvailable, available))
        emit vumoCardAvailableChanged(m_vumoCardAvailable);
}

// Signals go out one by one during the reset: with direct connections, a slot on birthdateChanged
// still reads the previous display name, because that is emptied after it.
void PatientPreviewModel::reset()
{
    setBirthdate(QString());
    setDisplayName(QString());
    setGender(QString());
    setAddress(QString());
    setPostalCode(QString());
    setCity(QString());
    setAhv(QString());
    setCard(QString());
    // The nested models are emptied in place, not replaced: their properties are CONSTANT, so a
    // binding would keep the old pointer.
    m_myvPreviewModel->reset();
    m_vekaPreviewModel->reset();
    setVumoCardAvailable(false);
}
