#pragma once

// The signals by which the context repository tells the library what arrived
// in its context on the local service. Every signal is emitted synchronously
// on the main thread; its arguments are valid for the call only, so
// listeners copy what they keep (the resource pointers included: the
// repository frees the resources that leave its item map once the signal
// announcing the change has returned).

#include <VumoUILib/actionrequest.h>

#include <fhir/stu3/consent.h>
#include <fhir/stu3/coverage.h>
#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/resource.h>

#include <QObject>
#include <QString>
#include <QVector>

namespace context {

class Provider : public QObject
{
    Q_OBJECT

signals:
    void itemDeleted(const QString &id);
    void itemUpdated(const QString &id, domain::Resource *item);
    void itemAdded(const QString &id, domain::Resource *item);
    void itemsAdded(const QVector<domain::Resource *> &items);
    void itemsCleared();
    // The patient of the card in the reader; an empty patient without a card.
    void cardContentChanged(const domain::Patient &patient);
    // What arrived for the current patient.
    void patientCoverageFound(const domain::Coverage &coverage);
    void patientDetailsFound(const domain::Patient &patient);
    void patientInsurerFound(const domain::Organization &organization);
    void patientConsentFound(const domain::Consent &consent);
    void patientImmunizationRecommendationFound(const domain::ImmunizationRecommendation &recommendation);
    // Whether the last answer of the local service was a success, and the
    // text that goes with it; emitted on changes only.
    void serviceAvailableChanged(bool available, const QString &message);
    void actionsChanged(const QVector<ActionRequest> &actions);
};

} // namespace context
