/*
 * Translates the calls of the search-bar window into store actions. The slots mostly pass their
 * texts on unchanged and unchecked, so an empty or unknown id reaches the store as it is. Two of
 * them convert first: setPatient parses JSON into a patient, and createDossierForOrg rewrites the
 * birth date. Bad input to either does not stop the dispatch.
 */
#include "searchbarcontroller.h"

#include "VumoUILib/actions.h"
#include "VumoUILib/applicationstore.h"

#include <fhir/stu3/patient.h>
#include <fhir/stu3/serialization/patientfromjson.h>

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(searchBarControllerLogging, "ch.orlaxe.vumo.vumoui.searchbarcontroller")

SearchBarController::SearchBarController(ApplicationStore &store, QObject *parent) : QObject(parent), m_store(store) {}

void SearchBarController::setInput(const QString &input)
{
    m_store.dispatch(Actions::setInput(input));
}

void SearchBarController::setCardNumber(const QString &cardNumber)
{
    m_store.dispatch(Actions::setCardNumber(cardNumber));
}

void SearchBarController::setPatientFromCard()
{
    m_store.dispatch(Actions::setPatientFromCard());
}

void SearchBarController::selectItem(const QString &id)
{
    // Dispatches a preview, a different action from the one setItem sends for the same id, so the
    // two slots are not interchangeable.
    m_store.dispatch(Actions::previewItem(id));
}

void SearchBarController::setItem(const QString &id)
{
    m_store.dispatch(Actions::setItem(id));
}

void SearchBarController::setPatient(const QString &patient)
{
    // Not JSON, or not an object: an empty object, so an empty patient.
    const QJsonObject object = QJsonDocument::fromJson(patient.toUtf8()).object();
    domain::Patient parsed;
    // The parser is given parsed to fill in, so the patient has to exist before this line and be
    // dispatched only after it.
    fhir::stu3::PatientFromJson(parsed, object).parse();
    m_store.dispatch(Actions::setPatient(parsed));
}

void SearchBarController::resetUser()
{
    m_store.dispatch(Actions::clearUser());
}

void SearchBarController::resetPatient()
{
    m_store.dispatch(Actions::clearPatient());
}

void SearchBarController::resetLastContextSetting()
{
    m_store.dispatch(Actions::resetLastContextSetting());
}

void SearchBarController::openDossier()
{
    m_store.dispatch(Actions::openDossier());
}

void SearchBarController::openDossierAs(const QString &gln, const QString &organization)
{
    // Both values are plain texts, so the compiler would not notice if they were swapped.
    m_store.dispatch(Actions::openDossierAsOrg(gln, organization));
}

void SearchBarController::addMatchingItemToPatient(const QString &oid)
{
    m_store.dispatch(Actions::addMatchingItemToPatient(oid));
}

void SearchBarController::grantAccessForOrgToPatient(const QString &patientId, const QString &orgId)
{
    m_store.dispatch(Actions::grantAccessToMyvOrg(patientId, orgId));
}

void SearchBarController::createDossierForOrg(const QString &selectedOrgId, const QString &firstName,
                                              const QString &lastName, const QString &birthDate,
                                              const QString &gender, const QString &cardNumber,
                                              const QString &ahvNumber, const QString &address,
                                              const QString &zipCode, const QString &city)
{
    // The pattern is fixed and does not depend on the user's locale. A date that does not exist,
    // such as 31.02.1980, is invalid just like text in another form.
    const QDate date = QDate::fromString(birthDate, QStringLiteral("dd.MM.yyyy"));
    // For example 05.03.1980 becomes 1980-03-05, while 31.02.1980 becomes an empty text.
    const QString isoDate = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("");
    // The action is sent even when the date was unusable; the empty text is the only sign of it.
    m_store.dispatch(Actions::createDossierForOrg(selectedOrgId, firstName, lastName, isoDate, gender, cardNumber,
                                                  ahvNumber, address, zipCode, city));
}
