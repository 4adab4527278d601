/*
 * Declares one object through which views reach a patient's texts, card map and two sub-models.
 * Texts and map are replaced through setters and announced by signals that carry the new value.
 * The sub-models are constant properties: their pointers never change, and their content is
 * announced by their own signals.
 */
#pragma once

// The current patient as the search bar shows it: summary texts, the data of
// the card in the reader, and the patient's insurance-card and
// vaccination-record sides as sub-models.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "insurancemodel.h"
#include "myvaccinesmodel.h"

// The parts are not kept in step with each other: setName changes neither the "name" entry of the
// card map nor the name in the vaccination sub-model. Whoever fills the model must set each part.
class PatientModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString birthdate READ birthdate WRITE setBirthdate NOTIFY birthdateChanged)
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY genderChanged)
    Q_PROPERTY(QString ahv READ ahv WRITE setAhv NOTIFY ahvChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString zipCode READ zipCode WRITE setZipCode NOTIFY zipCodeChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QVariantMap cardData READ cardData WRITE setCardData NOTIFY cardDataChanged)
    Q_PROPERTY(InsuranceModel *veka READ veka CONSTANT)
    Q_PROPERTY(MyVaccinesModel *myvaccines READ myvaccines CONSTANT)

public:
    explicit PatientModel(QObject *parent = nullptr);

    QString name() const;
    void setName(const QString &name);
    QString birthdate() const;
    // The date is plain text, stored without parsing or a format check.
    void setBirthdate(const QString &birthdate);
    QString gender() const;
    void setGender(const QString &gender);
    QString ahv() const;
    void setAhv(const QString &ahv);
    QString address() const;
    void setAddress(const QString &address);
    QString zipCode() const;
    void setZipCode(const QString &zipCode);
    QString city() const;
    void setCity(const QString &city);
    // Stored as given: keys are neither added nor dropped.
    QVariantMap cardData() const;
    void setCardData(const QVariantMap &cardData);
    // The model keeps ownership of both returned sub-models; callers must not delete them or use
    // them after it is gone.
    InsuranceModel *veka() const;
    MyVaccinesModel *myvaccines() const;

    Q_INVOKABLE void reset();
    // Empties the seven summary texts only.
    Q_INVOKABLE void resetFields();

signals:
    void nameChanged(QString name);
    // The argument is the new birthdate() text, not a computed age.
    void birthdateChanged(QString age);
    void genderChanged(QString gender);
    void ahvChanged(QString ahv);
    void addressChanged(QString);
    void zipCodeChanged(QString);
    void cityChanged(QString);
    void cardDataChanged(QVariantMap cardData);

private:
    QString m_name;
    QString m_birthdate;
    QString m_gender;
    QString m_ahv;
    QString m_address;
    QString m_zipCode;
    QString m_city;
    // Starts as the no-card map, not as an empty one.
    QVariantMap m_cardData;
    // Both pointers are set once in the constructor, which the CONSTANT properties rely on.
    InsuranceModel *m_veka;
    MyVaccinesModel *m_myvaccines;
};
