#pragma once

// What the user does in the search-bar window, turned into store actions:
// each slot builds one action and dispatches it at once. The controller keeps
// no state and reads nothing back; the results reach the window through the
// store's signals and the view models.

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ApplicationStore;

Q_DECLARE_LOGGING_CATEGORY(searchBarControllerLogging)

class SearchBarController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    SearchBarController(ApplicationStore &store, QObject *parent);

public slots:
    void setInput(const QString &input);
    void setCardNumber(const QString &cardNumber);
    void setPatientFromCard();
    void selectItem(const QString &id);
    void setItem(const QString &id);
    // The patient as FHIR JSON text; anything else dispatches an empty patient.
    void setPatient(const QString &patient);
    void resetUser();
    void resetPatient();
    void resetLastContextSetting();
    void openDossier();
    void openDossierAs(const QString &gln, const QString &organization);
    void addMatchingItemToPatient(const QString &oid);
    void grantAccessForOrgToPatient(const QString &patientId, const QString &orgId);
    // The birth date comes as "dd.MM.yyyy" and leaves as "yyyy-MM-dd"; any
    // other form leaves as an empty text.
    void createDossierForOrg(const QString &selectedOrgId, const QString &firstName, const QString &lastName,
                             const QString &birthDate, const QString &gender, const QString &cardNumber,
                             const QString &ahvNumber, const QString &address, const QString &zipCode,
                             const QString &city);

private:
    ApplicationStore &m_store;
};
