#include "fhir/stu3/metatypes.h"

#include "fhir/stu3/consent.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/group.h"
#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/operationoutcome.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/resource.h"

#include <QList>
#include <QMetaType>
#include <QVector>

namespace domain {

namespace {

template <typename T>
void registerWithLists(const char *name)
{
    qRegisterMetaType<T>(name);
    qRegisterMetaType<QVector<T>>(QByteArray("QVector<").append(name).append('>').constData());
    qRegisterMetaType<QList<T>>(QByteArray("QList<").append(name).append('>').constData());
}

} // namespace

void registerMetaTypes()
{
    registerWithLists<Consent>("domain::Consent");
    registerWithLists<Coverage>("domain::Coverage");
    registerWithLists<Group>("domain::Group");
    registerWithLists<ImmunizationRecommendation>("domain::ImmunizationRecommendation");
    qRegisterMetaType<OperationOutcome>("domain::OperationOutcome");
    registerWithLists<Organization>("domain::Organization");
    registerWithLists<Patient>("domain::Patient");
    registerWithLists<Practitioner>("domain::Practitioner");
    qRegisterMetaType<Resource *>("domain::Resource*");
}

} // namespace domain
