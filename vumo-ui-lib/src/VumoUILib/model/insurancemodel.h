/*
 * Offers QML a view of the card data that C++ code fills in through the setters. Of the properties
 * only cardNumber can be written from QML; the others are read and followed through their signals.
 * The coverages are a list model of their own, reached through a pointer that stays the same for
 * the life of this object.
 */
#pragma once

// The current patient's insurance-card data: the person, the address, the
// insurer and the coverages. Its name and availability are computed on every
// read.

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "coverageslistmodel.h"

Q_DECLARE_LOGGING_CATEGORY(insuranceModelLogging)

class InsuranceModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged STORED false)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged STORED false)
    Q_PROPERTY(QString firstName READ firstName NOTIFY firstNameChanged)
    Q_PROPERTY(QString lastName READ lastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString birthdate READ birthdate NOTIFY birthdateChanged)
    Q_PROPERTY(QString gender READ gender NOTIFY genderChanged)
    Q_PROPERTY(QString ahv READ ahv NOTIFY ahvChanged)
    Q_PROPERTY(QString cardNumber READ cardNumber WRITE setCardNumber NOTIFY cardNumberChanged)
    Q_PROPERTY(QVariantMap address READ address NOTIFY addressChanged)
    Q_PROPERTY(QVariantMap insurer READ insurer NOTIFY insurerChanged)
    Q_PROPERTY(CoveragesListModel *coverages READ coverages CONSTANT)

public:
    explicit InsuranceModel(QObject *parent = nullptr);

    QString firstName() const;
    void setFirstName(const QString &firstName);
    QString lastName() const;
    void setLastName(const QString &lastName);
    QString birthdate() const;
    void setBirthdate(const QString &birthdate);
    QString gender() const;
    void setGender(const QString &gender);
    QString ahv() const;
    void setAhv(const QString &ahv);
    QString cardNumber() const;
    void setCardNumber(const QString &cardNumber);
    QVariantMap address() const;
    void setAddress(const QVariantMap &address);
    QVariantMap insurer() const;
    void setInsurer(const QVariantMap &insurer);
    // Never null. The list is a child of this object and is destroyed with it, so callers must not
    // delete it.
    CoveragesListModel *coverages() const;

    // "<first> <last>", empty when both are empty.
    QString name() const;
    // True as soon as there is a name, a street address, an insurer's name or at least one
    // coverage.
    bool available() const;

    // Everything back to the defaults but the gender; announces the
    // availability once more in any case.
    void reset();

signals:
    // The argument is just the first or last name that changed; read name() for the composed text.
    void nameChanged(QString name);
    void firstNameChanged(QString);
    void lastNameChanged(QString);
    void birthdateChanged(QString birthdate);
    void genderChanged(QString gender);
    void ahvChanged(QString ahv);
    void cardNumberChanged(QString);
    void addressChanged(QVariantMap address);
    void insurerChanged(QVariantMap insurer);
    // Can repeat the value sent before, so a handler must not take it for a switch.
    void availableChanged(bool);

private:
    QString m_firstName;
    QString m_lastName;
    QString m_birthdate;
    QString m_gender;
    QString m_ahv;
    QString m_cardNumber;
    // Starts with the keys address, zipCode and city. A setter replaces the whole map, and a
    // missing key reads as empty text in available().
    QVariantMap m_address;
    // Starts with the keys name, address, zipCode, city and phone, of which only name counts for
    // the availability.
    QVariantMap m_insurer;
    CoveragesListModel *m_coverages;
};
