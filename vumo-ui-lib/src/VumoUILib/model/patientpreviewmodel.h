/*
 * Exposes the preview to QML as properties without a WRITE accessor, so values come in through the
 * C++ setters and go out through the NOTIFY signals. The two nested models are handed out as
 * pointers that stay the same for the object's lifetime, while their contents may change. The
 * object's own fields read alike when new and after reset(): empty texts and no card available.
 */
#pragma once

// The highlighted patient hit: its texts, whether the card in the reader is
// the source, and where else the patient is known.

#include <QObject>
#include <QString>

#include "myvpreviewmodel.h"
#include "vekapreviewmodel.h"

class PatientPreviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString birthdate READ birthdate NOTIFY birthdateChanged)
    Q_PROPERTY(QString gender READ gender NOTIFY genderChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString postalCode READ postalCode NOTIFY postalCodeChanged)
    Q_PROPERTY(QString city READ city NOTIFY cityChanged)
    Q_PROPERTY(QString ahv READ ahv NOTIFY ahvChanged)
    Q_PROPERTY(QString card READ card NOTIFY cardChanged)
    Q_PROPERTY(VekaPreviewModel *vekaPreviewModel READ vekaPreviewModel CONSTANT)
    Q_PROPERTY(MyvPreviewModel *myvPreviewModel READ myvPreviewModel CONSTANT)
    Q_PROPERTY(bool vumoCardAvailable READ vumoCardAvailable NOTIFY vumoCardAvailableChanged)

public:
    explicit PatientPreviewModel(QObject *parent = nullptr);

    QString displayName() const;
    void setDisplayName(const QString &displayName);
    QString birthdate() const;
    void setBirthdate(const QString &birthdate);
    QString gender() const;
    void setGender(const QString &gender);
    QString address() const;
    void setAddress(const QString &address);
    QString postalCode() const;
    void setPostalCode(const QString &postalCode);
    QString city() const;
    void setCity(const QString &city);
    QString ahv() const;
    void setAhv(const QString &ahv);
    QString card() const;
    void setCard(const QString &card);
    VekaPreviewModel *vekaPreviewModel() const;
    MyvPreviewModel *myvPreviewModel() const;
    bool vumoCardAvailable() const;
    void setVumoCardAvailable(bool available);

    void reset();

signals:
    // Each of these signals carries the value just stored, so a slot needs no call back to the
    // getter.
    void displayNameChanged(QString name);
    void birthdateChanged(QString birthdate);
    void genderChanged(QString gender);
    void addressChanged(QString address);
    void postalCodeChanged(QString postalCode);
    void cityChanged(QString city);
    void ahvChanged(QString ahv);
    void cardChanged(QString card);
    void vumoCardAvailableChanged(bool);

private:
    QString m_displayName;
    QString m_birthdate;
    QString m_gender;
    QString m_address;
    QString m_postalCode;
    QString m_city;
    QString m_ahv;
    QString m_card;
    // Owned through the QObject parent set in the constructor. Don't reassign them: CONSTANT
    // promises QML a fixed pointer, and no signal would announce a new one.
    VekaPreviewModel *m_vekaPreviewModel;
    MyvPreviewModel *m_myvPreviewModel;
    // Needs its initializer: unlike the QString members, a bool has no defined starting value of
    // its own.
    bool m_vumoCardAvailable = false;
};
