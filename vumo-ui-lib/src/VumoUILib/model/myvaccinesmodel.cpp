/*
 * Gathers what a patient's dossier says together with a list of dossiers that might match, and
 * derives from them whether a dossier is known and whether a search is still open. The
 * constructor's connections turn changes of the name, the birth date, the nothing-found flag and
 * the list size into availableChanged and isSearchingChanged. updateMatchingItems fills the list
 * and sets the result flags. The two derived getters compute their answer on each read, so the
 * flags written by setAvailable and setIsSearching do not alter it.
 */
#include "myvaccinesmodel.h"

#include "valueupdate.h"

#include "VumoUILib/buildconstants.h"

#include <fhir/stu3/patient.h>
#include <fhir/stu3/util/identifier.h>

#include <QStringList>

using model::updateValue;

Q_LOGGING_CATEGORY(myVaccinesModelLogging, "ch.orlaxe.vumo.vumoui.patient.myvaccinesmodel")

namespace {

const char *text(bool value)
{
    return value ? "true" : "false";
}

// Builds a two-line label from the first name entry only. Given names "Anna" and "Maria", family
// "Muster", born 5 March 1980, with name text "X1" give "Anna Maria Muster, 05.03.1980 " and, on
// the second line, "Dossier: X1".
QString dossierDisplayText(const domain::Patient &patient)
{
    // A patient without a name gets an empty label, but updateMatchingItems still adds its row and
    // counts it as a match.
    if (patient.name().isEmpty())
        return QString();
    const domain::HumanName &name = patient.name().first();
    const QString birthDate =
        patient.birthDate().isValid() ? patient.birthDate().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    // The four-argument arg() replaces its places in one pass, so a name that itself contains "%1"
    // is not expanded again.
    return MyVaccinesModel::tr("%1 %2, %3 \nDossier: %4")
        .arg(QStringList(name.given().toList()).join(QLatin1Char(' ')), name.family(), birthDate, name.text());
}

} // namespace

// The list model is a child of this object and is deleted with it; the pointer stays the same for
// the life of the model.
MyVaccinesModel::MyVaccinesModel(QObject *parent) : QObject(parent), m_matchingPatients(new SearchListModel(this))
{
    // available() is computed, so a change of either input has to be announced from here. The
    // signal also goes out when the result is unchanged: setting the name first sends
    // availableChanged(false), and the birth date after it sends availableChanged(true).
    connect(this, &MyVaccinesModel::birthDateChanged, this, [this] {
        const bool value = available();
        qCDebug(myVaccinesModelLogging).noquote().nospace()
            << "birthDateChanged() -> emit availableChanged(" << text(value) << ")";
        emit availableChanged(value);
    });
    connect(this, &MyVaccinesModel::nameChanged, this, [this] {
        const bool value = available();
        qCDebug(myVaccinesModelLogging).noquote().nospace()
            << "nameChanged() -> emit availableChanged(" << text(value) << ")";
        emit availableChanged(value);
    });
    connect(this, &MyVaccinesModel::nothingFoundChanged, this, [this] {
        const bool value = isSearching();
        qCDebug(myVaccinesModelLogging).noquote().nospace()
            << "nothingFoundChanged() -> emit isSearchingChanged(" << text(value) << ")";
        emit isSearchingChanged(value);
    });
    // Availability is an input of isSearching(), so one new name runs through nameChanged,
    // availableChanged and isSearchingChanged in turn.
    connect(this, &MyVaccinesModel::availableChanged, this, [this] {
        const bool value = isSearching();
        qCDebug(myVaccinesModelLogging).noquote().nospace()
            << "availableChanged() -> emit isSearchingChanged(" << text(value) << ")";
        emit isSearchingChanged(value);
    });
    // The row count is another input of isSearching(). During a refill this can fire for the
    // emptied list and again as rows arrive.
    connect(m_matchingPatients, &SearchListModel::rowCountChanged, this,
            [this] { emit isSearchingChanged(isSearching()); });
}

bool MyVaccinesModel::available() const
{
    return !m_name.isEmpty() && !m_birthDate.isEmpty();
}

void MyVaccinesModel::setAvailable(bool available)
{
    // The signal carries the written value, which can differ from what available() returns; the
    // constructor's connection then sends the computed isSearching().
    if (updateValue(m_availableFlag, available))
        emit availableChanged(available);
}

bool MyVaccinesModel::matchesAvailable() const
{
    return m_matchesAvailable;
}

void MyVaccinesModel::setMatchesAvailable(bool matchesAvailable)
{
    if (updateValue(m_matchesAvailable, matchesAvailable))
        emit matchesAvailableChanged(m_matchesAvailable);
}

bool MyVaccinesModel::nothingFound() const
{
    return m_nothingFound;
}

void MyVaccinesModel::setNothingFound(bool nothingFound)
{
    if (updateValue(m_nothingFound, nothingFound))
        emit nothingFoundChanged(m_nothingFound);
}

void MyVaccinesModel::setServiceAbsent(bool absent)
{
    if (!updateValue(m_serviceAbsent, absent))
        return;
    emit serviceAbsentChanged(m_serviceAbsent);
    // No connection derives this signal from the absent flag, so it is sent here. With no dossier,
    // no rows and nothing-found unset, setting the flag turns isSearching() from true to false.
    emit isSearchingChanged(isSearching());
}

// Any one of a known dossier, a nothing-found result or an absent service ends the search;
// otherwise an empty list means that it is still running. A single row is enough to make this
// false.
bool MyVaccinesModel::isSearching() const
{
    if (available() || m_nothingFound || m_serviceAbsent)
        return false;
    return m_matchingPatients->rowCount() == 0;
}

void MyVaccinesModel::setIsSearching(bool searching)
{
    // This flag is not read by isSearching(); it decides whether updateMatchingItems sends its own
    // isSearchingChanged(false).
    if (updateValue(m_searchingFlag, searching))
        emit isSearchingChanged(searching);
}

int MyVaccinesModel::statusCode() const
{
    return m_statusCode;
}

void MyVaccinesModel::setStatusCode(const int &statusCode)
{
    if (updateValue(m_statusCode, statusCode))
        emit statusCodeChanged(m_statusCode);
}

QString MyVaccinesModel::description() const
{
    return m_description;
}

void MyVaccinesModel::setDescription(const QString &description)
{
    if (updateValue(m_description, description))
        emit descriptionChanged(m_description);
}

QString MyVaccinesModel::name() const
{
    return m_name;
}

void MyVaccinesModel::setName(const QString &name)
{
    if (updateValue(m_name, name))
        emit nameChanged(m_name);
}

QString MyVaccinesModel::birthDate() const
{
    return m_birthDate;
}

void MyVaccinesModel::setBirthDate(const QString &birthDate)
{
    if (updateValue(m_birthDate, birthDate))
        emit birthDateChanged(m_birthDate);
}

QString MyVaccinesModel::gender() const
{
    return m_gender;
}

void MyVaccinesModel::setGender(const QString &gender)
{
    if (updateValue(m_gender, gender))
        emit genderChanged(m_gender);
}

QString MyVaccinesModel::address() const
{
    return m_address;
}

void MyVaccinesModel::setAddress(const QString &address)
{
    if (updateValue(m_address, address))
        emit addressChanged(m_address);
}

QString MyVaccinesModel::zipCode() const
{
    return m_zipCode;
}

void MyVaccinesModel::setZipCode(const QString &zipCode)
{
    if (updateValue(m_zipCode, zipCode))
        emit zipCodeChanged(m_zipCode);
}

QString MyVaccinesModel::city() const
{
    return m_city;
}

void MyVaccinesModel::setCity(const QString &city)
{
    if (updateValue(m_city, city))
        emit cityChanged(m_city);
}

QString MyVaccinesModel::ahv() const
{
    return m_ahv;
}

void MyVaccinesModel::setAhv(const QString &ahv)
{
    if (updateValue(m_ahv, ahv))
        emit ahvChanged(m_ahv);
}

QString MyVaccinesModel::card() const
{
    return m_card;
}

void MyVaccinesModel::setCard(const QString &card)
{
    if (updateValue(m_card, card))
        emit cardChanged(m_card);
}

QVariantList MyVaccinesModel::recommendations() const
{
    return m_recommendations;
}

void MyVaccinesModel::setRecommendations(const QVariantList &recommendations)
{
    if (updateValue(m_recommendations, recommendations))
        emit recommendationsChanged(m_recommendations);
}

SearchListModel *MyVaccinesModel::matchingPatients() const
{
    return m_matchingPatients;
}

QVariantList MyVaccinesModel::possibleOrgs() const
{
    return m_possibleOrgs;
}

void MyVaccinesModel::setPossibleOrgs(const QVariantList &possibleOrgs)
{
    if (updateValue(m_possibleOrgs, possibleOrgs))
        emit possibleOrgsChanged(m_possibleOrgs);
}

QVariantList MyVaccinesModel::grantedOrgs() const
{
    return m_grantedOrgs;
}

void MyVaccinesModel::setGrantedOrgs(const QVariantList &grantedOrgs)
{
    if (updateValue(m_grantedOrgs, grantedOrgs))
        emit grantedOrgsChanged(m_grantedOrgs);
}

void MyVaccinesModel::reset()
{
    setMatchesAvailable(false);
    setGrantedOrgs(QVariantList());
    setRecommendations(QVariantList());
    // The list is emptied while name and birth date are still set, so for a known dossier
    // isSearching() stays false here and can turn true only after setName below.
    m_matchingPatients->clear();
    setName(QString());
    setAddress(QString());
    setBirthDate(QString());
    setGender(QString());
    setCity(QString());
    setDescription(QString());
    setStatusCode(0);
    setZipCode(QString());
}

// Rebuilds the list from scratch, then sets the flags from two facts gathered in the loop: whether
// the nothing-found marker was seen and whether a real dossier was. Rows come in ascending key
// order, as QMap iterates.
void MyVaccinesModel::updateMatchingItems(const QMap<QString, domain::Resource *> &items)
{
    m_matchingPatients->clear();

    bool markerSeen = false;
    bool patientMatched = false;
    for (auto entry = items.constBegin(); entry != items.constEnd(); ++entry) {
        // The cast gives null for a null entry as well as for another resource type, so both are
        // skipped, as is a patient whose key lacks "myv_".
        const auto *patient = dynamic_cast<const domain::Patient *>(entry.value());
        if (!patient || !entry.key().contains(QLatin1String("myv_")))
            continue;
        SearchListModel::SearchItem item;
        // The marker is itself a patient resource, told apart by its key alone, for example
        // "myv_nothingfound". It gets a row with a fixed text and keeps its key as oid.
        if (entry.key().contains(QLatin1String("nothingfound"))) {
            item.displayName = QStringLiteral("Nothing found.");
            item.oid = entry.key();
            markerSeen = true;
        } else {
            item.displayName = dossierDisplayText(*patient);
            // Dossiers without the service's identifier share the empty oid.
            const bool known = !domain::util::findIdentifierValue(patient->identifier(),
                                                                   VumoUILib::buildconstants::myvPatientSystem())
                                    .isEmpty();
            // Only the oid depends on the identifier; a dossier without it is still listed and
            // still counts as a match.
            item.oid = known ? entry.key() : QString();
            patientMatched = true;
        }
        m_matchingPatients->addSearchItem(item);
    }

    // A real dossier outweighs the marker: marker alone gives true, marker plus one dossier gives
    // false, and an empty map gives false. This runs before the return below, so it is updated for
    // a known dossier too.
    setNothingFound(markerSeen && !patientMatched);
    // A known dossier keeps its flags.
    if (available())
        return;
    // An empty map is no result and leaves the flag up. Once lowered, it keeps this emit silent on
    // later calls until setIsSearching(true) raises it again.
    if ((markerSeen || patientMatched) && m_searchingFlag) {
        m_searchingFlag = false;
        emit isSearchingChanged(false);
    }
    setMatchesAvailable(patientMatched);
}
