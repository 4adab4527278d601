#pragma once

// The current patient's side at the vaccination-record service: the person
// as its dossier gives it, the immunization recommendations, the
// organisations, and, while no dossier is known, the matching dossiers with
// the flags that tell whether the search is still running, found matches or
// found nothing.

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <fhir/stu3/resource.h>

#include "searchlistmodel.h"

Q_DECLARE_LOGGING_CATEGORY(myVaccinesModelLogging)

class MyVaccinesModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available WRITE setAvailable NOTIFY availableChanged)
    Q_PROPERTY(bool matchesAvailable READ matchesAvailable WRITE setMatchesAvailable NOTIFY matchesAvailableChanged)
    Q_PROPERTY(bool isSearching READ isSearching WRITE setIsSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(int statusCode READ statusCode WRITE setStatusCode NOTIFY statusCodeChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString birthDate READ birthDate WRITE setBirthDate NOTIFY birthDateChanged)
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY genderChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString zipCode READ zipCode WRITE setZipCode NOTIFY zipCodeChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QString ahv READ ahv WRITE setAhv NOTIFY ahvChanged)
    Q_PROPERTY(QString card READ card WRITE setCard NOTIFY cardChanged)
    Q_PROPERTY(QVariantList recommendations READ recommendations WRITE setRecommendations NOTIFY
                   recommendationsChanged)
    Q_PROPERTY(SearchListModel *matchingPatients READ matchingPatients CONSTANT)
    Q_PROPERTY(bool serviceAbsent READ serviceAbsent NOTIFY serviceAbsentChanged)
    Q_PROPERTY(QVariantList possibleOrgs READ possibleOrgs WRITE setPossibleOrgs NOTIFY possibleOrgsChanged)
    Q_PROPERTY(QVariantList grantedOrgs READ grantedOrgs WRITE setGrantedOrgs NOTIFY grantedOrgsChanged)

public:
    explicit MyVaccinesModel(QObject *parent = nullptr);

    // A dossier is known: name and birth date are both set.
    bool available() const;
    // Writes only decide whether the write is announced; reads stay computed.
    void setAvailable(bool available);
    bool matchesAvailable() const;
    void setMatchesAvailable(bool matchesAvailable);
    bool nothingFound() const;
    void setNothingFound(bool nothingFound);
    // No dossier known and no search result yet.
    bool isSearching() const;
    void setIsSearching(bool searching);
    int statusCode() const;
    void setStatusCode(const int &statusCode);
    QString description() const;
    void setDescription(const QString &description);
    QString name() const;
    void setName(const QString &name);
    QString birthDate() const;
    void setBirthDate(const QString &birthDate);
    QString gender() const;
    void setGender(const QString &gender);
    QString address() const;
    void setAddress(const QString &address);
    QString zipCode() const;
    void setZipCode(const QString &zipCode);
    QString city() const;
    void setCity(const QString &city);
    QString ahv() const;
    void setAhv(const QString &ahv);
    QString card() const;
    void setCard(const QString &card);
    QVariantList recommendations() const;
    void setRecommendations(const QVariantList &recommendations);
    SearchListModel *matchingPatients() const;
    QVariantList possibleOrgs() const;
    void setPossibleOrgs(const QVariantList &possibleOrgs);
    QVariantList grantedOrgs() const;
    void setGrantedOrgs(const QVariantList &grantedOrgs);

    // Empties the person, the recommendations, the granted organisations and
    // the list; the AHV number, the card, the possible organisations and the
    // nothing-found flag stay.
    Q_INVOKABLE void reset();
    // The local service has no vaccination-record plug-in (or no answer):
    // no search runs, so none is shown as running. Kept across reset.
    bool serviceAbsent() const { return m_serviceAbsent; }
    void setServiceAbsent(bool absent);
    // Refills the matching dossiers from the context's matching items; the
    // resources are only read during the call.
    void updateMatchingItems(const QMap<QString, domain::Resource *> &items);

signals:
    void availableChanged(bool);
    void matchesAvailableChanged(bool);
    void nothingFoundChanged(bool);
    void isSearchingChanged(bool);
    void serviceAbsentChanged(bool);
    void statusCodeChanged(int);
    void descriptionChanged(QString);
    void nameChanged(QString);
    void birthDateChanged(QString);
    void genderChanged(QString);
    void addressChanged(QString);
    void zipCodeChanged(QString);
    void cityChanged(QString);
    void ahvChanged(QString);
    void cardChanged(QString);
    void recommendationsChanged(QVariantList);
    void possibleOrgsChanged(QVariantList);
    void grantedOrgsChanged(QVariantList);

private:
    bool m_availableFlag = false;
    bool m_searchingFlag = true;
    bool m_matchesAvailable = false;
    bool m_nothingFound = false;
    bool m_serviceAbsent = false;
    int m_statusCode = 0;
    QString m_description;
    QString m_name;
    QString m_birthDate;
    QString m_gender;
    QString m_address;
    QString m_zipCode;
    QString m_city;
    QString m_ahv;
    QString m_card;
    QVariantList m_recommendations;
    SearchListModel *m_matchingPatients;
    QVariantList m_possibleOrgs;
    QVariantList m_grantedOrgs;
};
