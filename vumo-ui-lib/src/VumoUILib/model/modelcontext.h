#pragma once

// The search bar's view of the current patient, the current user and the
// search results: owns every search-bar view model and turns what the store
// (and the service-status repository) announces into writes on them. It keeps
// no state beyond its model pointers; what the window shows is what the
// models hold.

#include "VumoUILib/credential.h"
#include "VumoUILib/model/filteredsearchlistmodel.h"
#include "VumoUILib/model/inputbarmodel.h"
#include "VumoUILib/model/myvaccinescreatedossierdialogmodel.h"
#include "VumoUILib/model/myvaccinesgrantaccessdialogmodel.h"
#include "VumoUILib/model/patientmodel.h"
#include "VumoUILib/model/patientpreviewmodel.h"
#include "VumoUILib/model/profilepreviewmodel.h"
#include "VumoUILib/model/searchlistmodel.h"
#include "VumoUILib/model/userprofilemodel.h"

#include <fhir/stu3/coverage.h>
#include <fhir/stu3/group.h>
#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/operationoutcome.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/resource.h>

#include <QDate>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(modelContextLogging)

// An AHV number in its display form: the first run of thirteen digits as
// "756.1234.5678.97", else the first run of eleven as "123.45.678.901", else
// the text unchanged. Whatever stands around the run is dropped.
QString formatAHV(const QString &text);

class ModelContext : public QObject
{
    Q_OBJECT
    Q_PROPERTY(InputBarModel *inputBarModel READ inputBarModel CONSTANT)
    Q_PROPERTY(PatientModel *patientModel READ patientModel CONSTANT)
    Q_PROPERTY(PatientPreviewModel *patientPreviewModel READ patientPreviewModel CONSTANT)
    Q_PROPERTY(ProfilePreviewModel *profilePreviewModel READ profilePreviewModel CONSTANT)
    Q_PROPERTY(UserProfileModel *userModel READ userModel CONSTANT)
    Q_PROPERTY(SearchListModel *searchListModel READ searchListModel CONSTANT)
    Q_PROPERTY(FilteredSearchListModel *filteredSearchListModel READ filteredSearchListModel CONSTANT)
    Q_PROPERTY(MyVaccinesCreateDossierDialogModel *myVaccinesCreateDossierDialogModel READ
                   myVaccinesCreateDossierDialogModel CONSTANT)
    Q_PROPERTY(MyVaccinesGrantAccessDialogModel *myVaccinesGrantAccessDialogModel READ
                   myVaccinesGrantAccessDialogModel CONSTANT)

public:
    explicit ModelContext(QObject *parent = nullptr);

    InputBarModel *inputBarModel() const;
    PatientModel *patientModel() const;
    PatientPreviewModel *patientPreviewModel() const;
    ProfilePreviewModel *profilePreviewModel() const;
    UserProfileModel *userModel() const;
    SearchListModel *searchListModel() const;
    FilteredSearchListModel *filteredSearchListModel() const;
    MyVaccinesCreateDossierDialogModel *myVaccinesCreateDossierDialogModel() const;
    MyVaccinesGrantAccessDialogModel *myVaccinesGrantAccessDialogModel() const;

    // Where "today" comes from for the recommendation texts; the local date
    // unless set.
    void setToday(std::function<QDate()> today);

public slots:
    void setInput(const QString &input);
    void processMatchingItems(const QMap<QString, domain::Resource *> &map);
    void setUserProfile(const domain::Group &group);
    void clearUser();
    void setPossibleOrganizations(const QVector<Credential> &group);
    void onGrantedCredentialsChanged(const QList<Credential> &grantedCredentials);
    void setPatient(const domain::Patient &patient);
    void onPatientCoveragesChanged(const QList<domain::Coverage> &coverages);
    void onPatientDataChanged(const QList<domain::Patient> &patients);
    void onPatientInsurerChanged(const domain::Organization &organization);
    void onPatientImmunizationRecommendationsChanged(
        const QList<domain::ImmunizationRecommendation> &recommendations, const domain::Patient &patient);
    void clearPatient();
    // The store keeps the item; it is only read during the call.
    void previewItem(domain::Resource *item);
    void onCardContentChanged(const domain::Patient &cardPatient);
    void onCreateMyvDossierRequested();
    void onCreateMyvDossierError(const QString &message);
    // Whether the local service has a vaccination-record plug-in at all.
    void onMyvServicePresentChanged(bool present);
    void onCreateMyvDossierSuccess();
    void onRequestMyvAccessStarted();
    void onRequestMyvAccessSuccess();
    void onRequestMyvAccessError(int httpCode, const QString &message,
                                 const domain::OperationOutcome &operationOutcome);

private:
    void previewPatient(const domain::Patient &patient);
    void previewProfile(const domain::Group &group);
    void connectSummaryFields();
    void updateInsurancePatient(const domain::Patient &patient);
    void updateTypedCardPatient(const domain::Patient &patient);
    void updateReaderCardPatient(const domain::Patient &patient);
    void updateDossierPatient(const domain::Patient &patient);
    QString recommendationText(const domain::ImmunizationRecommendation::Recommendation &entry,
                               const QDate &birthDate, const QDate &today) const;

    InputBarModel *m_inputBarModel;
    PatientModel *m_patientModel;
    PatientPreviewModel *m_patientPreviewModel;
    ProfilePreviewModel *m_profilePreviewModel;
    UserProfileModel *m_userModel;
    SearchListModel *m_searchListModel;
    FilteredSearchListModel *m_filteredSearchListModel;
    MyVaccinesCreateDossierDialogModel *m_createDossierDialogModel;
    MyVaccinesGrantAccessDialogModel *m_grantAccessDialogModel;
    std::function<QDate()> m_today;
};
