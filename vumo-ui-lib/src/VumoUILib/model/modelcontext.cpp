/*
 * Feeds the window's models from FHIR resources and credentials handed in by callers. Patient data
 * takes two steps: each source's values first go into its own part of the patient model (card
 * data, insurance-card service, vaccination record), and the handlers wired in the constructor
 * then derive the shared summary fields by rank of source. Search hits, previews, the user profile
 * and the two dialogs are written directly by their own slots. Selecting a patient or user hides
 * hits with that tag, and the matching clear method lifts this again. Null strings and invalid
 * dates become empty strings in most of the maps built here.
 */
#include "modelcontext.h"

#include "VumoUILib/buildconstants.h"

#include <fhir/stu3/practitioner.h>
#include <fhir/stu3/serialization/operationoutcometojson.h>
#include <fhir/stu3/util/identifier.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <VumoUILib/util/personallog.h>

// Category for the log lines of this class. The qCDebug macros evaluate their streamed arguments
// only while the category is enabled, so no needed work may sit inside them.
Q_LOGGING_CATEGORY(modelContextLogging, "ch.orlaxe.vumo.vumoui.modelContext")

namespace {

// Markers of a patient's source inside its resource id, in the order they are tested.
const QString VekaMarker = QStringLiteral("veka_");
const QString TypedCardMarker = QStringLiteral("manualcard_");
const QString ReaderCardMarker = QStringLiteral("vumocard_");
// onPatientDataChanged tests this marker last, previewPatient tests it first. An id holding more
// than one marker is handled by whichever test comes first.
const QString DossierMarker = QStringLiteral("myv_");

// Tags under which the filtered search list hides hits. They must be added and removed with the
// same text, so both sides use these constants.
const QString PatientTag = QStringLiteral("patient");
const QString UserTag = QStringLiteral("user");

// Builds an identifier with an empty value just to read its system, so comparisons use the same
// system text the identifier helper writes.
QString glnSystem()
{
    return domain::util::createGlnIdentifier(QString()).system();
}

// Same way as glnSystem(), for the ZSR system.
QString zsrSystem()
{
    return domain::util::createZsrIdentifier(QString()).system();
}

// Maps the window reads hold the empty string, never a null one.
QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Joins all given names with blanks, so "Anna" and "Maria" give "Anna Maria". No given names give
// an empty text, which callers use as the test for a missing name.
QString givenText(const domain::HumanName &name)
{
    return QStringList(name.given().toList()).join(QLatin1Char(' '));
}

// Given names and family name; an empty part keeps its blank.
QString fullName(const domain::HumanName &name)
{
    // The two-argument arg() fills both places in one pass, so a given name that itself contains
    // "%2" is not filled with the family name.
    return QStringLiteral("%1 %2").arg(givenText(name), name.family());
}

// A name that has only its text (a card's name without the comma between
// family and given names) shows that text.
QString shownName(const domain::HumanName &name)
{
    // Only when both parts are missing does the text count. With a family name alone, fullName()
    // is used and the result starts with a blank.
    return givenText(name).isEmpty() && name.family().isEmpty() ? name.text() : fullName(name);
}

// Formats 5 March 2024 as "05.03.2024". An invalid date, which is also what a missing one arrives
// as, gives the empty string, so callers need no check of their own.
QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("");
}

// Keeps every address line, one per row. An address without lines gives an empty text.
QString addressText(const domain::Address &address)
{
    return QStringList(address.line().toList()).join(QLatin1Char('\n'));
}

// Calendar distance between two dates, split the way people say it. All three parts stay zero when
// the second date lies before the first.
struct DateDifference
{
    int years = 0;
    int months = 0;
    int days = 0;
};

// Whole years, months and days from the first date to the second. A short
// day part borrows the length of the first date's month.
DateDifference dateDifference(const QDate &first, const QDate &second)
{
    DateDifference difference;
    // Reversed dates yield zeros rather than negative parts, so the borrowing below can rely on
    // the second date not being earlier.
    if (second < first)
        return difference;
    difference.years = second.year() - first.year();
    difference.months = second.month() - first.month();
    // The month has not come round yet in the last year, so one year is turned into twelve months.
    // From November 2023 to February 2024 the raw values 1 year and -9 months become 0 years and 3
    // months.
    if (difference.months < 0) {
        --difference.years;
        difference.months += 12;
    }
    difference.days = second.day() - first.day();
    if (difference.days < 0) {
        // With no month left to borrow from, a year has to give way. From 20 May 2023 to 10 May
        // 2024 the raw values are 1 year, 0 months and -10 days; the result is 0 years, 11 months
        // and 21 days, as May has 31 days. A year is there to take, because equal months with a
        // smaller day mean a later year.
        if (difference.months == 0) {
            --difference.years;
            difference.months = 11;
        } else {
            --difference.months;
        }
        // From 31 January to 1 March the raw values are 2 months and -30 days. One month is given
        // up and January's 31 days are added, which leaves 1 month and 1 day. The sum is at least
        // 1, since no day number exceeds the length of its own month.
        difference.days += first.daysInMonth();
    }
    return difference;
}

} // namespace

QString formatAHV(const QString &text)
{
    static const QRegularExpression thirteenDigits(QStringLiteral("([0-9]{3})([0-9]{4})([0-9]{4})([0-9]{2})"));
    static const QRegularExpression elevenDigits(QStringLiteral("([0-9]{3})([0-9]{2})([0-9]{3})([0-9]{3})"));
    // The longer form must be tried first. The patterns are not anchored, so the eleven-digit one
    // would also match inside a thirteen-digit number and cut it short.
    for (const QRegularExpression *form : {&thirteenDigits, &elevenDigits}) {
        const QRegularExpressionMatch match = form->match(text);
        if (match.hasMatch())
            return QStringLiteral("%1.%2.%3.%4")
                .arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
    }
    return text;
}

// Each model gets this object as parent, so Qt deletes it along with the context and the getters
// hand out pointers that callers must not delete. The filtered list takes the search list as an
// argument, and members are initialised in declaration order, so the search list has to be
// declared before it.
ModelContext::ModelContext(QObject *parent)
    : QObject(parent), m_inputBarModel(new InputBarModel(this)), m_patientModel(new PatientModel(this)),
      m_patientPreviewModel(new PatientPreviewModel(this)), m_profilePreviewModel(new ProfilePreviewModel(this)),
      m_userModel(new UserProfileModel(this)), m_searchListModel(new SearchListModel(this)),
      m_filteredSearchListModel(new FilteredSearchListModel(m_searchListModel, this)),
      m_createDossierDialogModel(new MyVaccinesCreateDossierDialogModel(this)),
      m_grantAccessDialogModel(new MyVaccinesGrantAccessDialogModel(this)),
      m_today([] { return QDate::currentDate(); })
{
    // Needs the patient model and its two service models, so it runs in the body, after the
    // members exist. It must run once only, as a second call would connect every handler twice.
    connectSummaryFields();
}

InputBarModel *ModelContext::inputBarModel() const
{
    return m_inputBarModel;
}

PatientModel *ModelContext::patientModel() const
{
    return m_patientModel;
}

PatientPreviewModel *ModelContext::patientPreviewModel() const
{
    return m_patientPreviewModel;
}

ProfilePreviewModel *ModelContext::profilePreviewModel() const
{
    return m_profilePreviewModel;
}

UserProfileModel *ModelContext::userModel() const
{
    return m_userModel;
}

SearchListModel *ModelContext::searchListModel() const
{
    return m_searchListModel;
}

FilteredSearchListModel *ModelContext::filteredSearchListModel() const
{
    return m_filteredSearchListModel;
}

MyVaccinesCreateDossierDialogModel *ModelContext::myVaccinesCreateDossierDialogModel() const
{
    return m_createDossierDialogModel;
}

MyVaccinesGrantAccessDialogModel *ModelContext::myVaccinesGrantAccessDialogModel() const
{
    return m_grantAccessDialogModel;
}

// Replaces the clock used for recommendation texts, for example with a fixed date. The function
// must hold a target, because calling an empty std::function throws.
void ModelContext::setToday(std::function<QDate()> today)
{
    m_today = std::move(today);
}

// PatientModel's own name, address, AHV number and gender follow its card
// data and its two services: for the AHV number the card goes first, then the
// insurance-card service, then the vaccination record; for address and gender
// the insurance-card service goes before the vaccination record; the name
// comes from the insurance-card service alone. No handler ever clears a field.
void ModelContext::connectSummaryFields()
{
    InsuranceModel *veka = m_patientModel->veka();
    MyVaccinesModel *myv = m_patientModel->myvaccines();
    PatientModel *patient = m_patientModel;
    // Reads the card's number at the time a handler runs, not when it was connected, so the
    // ranking follows the current card. A typed card stores an empty "ahv", which lets the
    // services supply the number.
    const auto cardAhv = [patient] { return patient->cardData().value(QStringLiteral("ahv")).toString(); };
    // Looks up one part of the insurance address when needed. A key that is not in the map reads
    // as empty, so each part is ranked by itself: an insurance address without a street still lets
    // the vaccination record give the street.
    const auto vekaAddressPart = [veka](const char *key) {
        return veka->address().value(QString::fromLatin1(key)).toString();
    };

    // Either half of the name may arrive first. Each of the two handlers takes the new half from
    // the signal and the other from the model, and writes only when both are there, so a half name
    // is never shown.
    connect(veka, &InsuranceModel::firstNameChanged, this, [veka, patient](const QString &firstName) {
        if (!firstName.isEmpty() && !veka->lastName().isEmpty())
            patient->setName(QStringLiteral("%1 %2").arg(firstName, veka->lastName()));
    });
    connect(veka, &InsuranceModel::lastNameChanged, this, [veka, patient](const QString &lastName) {
        if (!veka->firstName().isEmpty() && !lastName.isEmpty())
            patient->setName(QStringLiteral("%1 %2").arg(veka->firstName(), lastName));
    });
    // Highest rank for the address, so it overwrites without asking the other source. Empty parts
    // are skipped and leave what the vaccination record may have written.
    connect(veka, &InsuranceModel::addressChanged, this, [patient](const QVariantMap &address) {
        qCDebug(modelContextLogging).noquote() << "veka address changed to:" << personallog::masked(address);
        const QString street = address.value(QStringLiteral("address")).toString();
        const QString zipCode = address.value(QStringLiteral("zipCode")).toString();
        const QString city = address.value(QStringLiteral("city")).toString();
        if (!street.isEmpty())
            patient->setAddress(street);
        if (!zipCode.isEmpty())
            patient->setZipCode(zipCode);
        if (!city.isEmpty())
            patient->setCity(city);
    });
    // Lower rank: writes only while the insurance address has no such part. If insurance data
    // arrives later, its own handler overwrites the value, so the order of arrival does not decide
    // the result.
    connect(myv, &MyVaccinesModel::addressChanged, this, [patient, vekaAddressPart](const QString &address) {
        if (vekaAddressPart("address").isEmpty() && !address.isEmpty())
            patient->setAddress(address);
    });
    connect(myv, &MyVaccinesModel::zipCodeChanged, this, [patient, vekaAddressPart](const QString &zipCode) {
        if (vekaAddressPart("zipCode").isEmpty() && !zipCode.isEmpty())
            patient->setZipCode(zipCode);
    });
    connect(myv, &MyVaccinesModel::cityChanged, this, [patient, vekaAddressPart](const QString &city) {
        if (vekaAddressPart("city").isEmpty() && !city.isEmpty())
            patient->setCity(city);
    });
    // The card ranks first for the AHV number and therefore checks no other source. The two
    // handlers below yield as soon as the card has a number.
    connect(patient, &PatientModel::cardDataChanged, this, [patient](const QVariantMap &cardData) {
        const QString ahv = cardData.value(QStringLiteral("ahv")).toString();
        if (!ahv.isEmpty())
            patient->setAhv(formatAHV(ahv));
    });
    connect(veka, &InsuranceModel::ahvChanged, this, [patient, cardAhv](const QString &ahv) {
        if (!ahv.isEmpty() && cardAhv().isEmpty())
            patient->setAhv(formatAHV(ahv));
    });
    // Lowest rank, so both the card and the insurance-card service must be without a number. The
    // value comes in without dots and is formatted here.
    connect(myv, &MyVaccinesModel::ahvChanged, this, [patient, veka, cardAhv](const QString &ahv) {
        if (!ahv.isEmpty() && cardAhv().isEmpty() && veka->ahv().isEmpty())
            patient->setAhv(formatAHV(ahv));
    });
    connect(veka, &InsuranceModel::genderChanged, this, [patient](const QString &gender) {
        qCDebug(modelContextLogging).noquote() << "Veka gender changed to:" << gender;
        if (!gender.isEmpty())
            patient->setGender(gender);
    });
    connect(myv, &MyVaccinesModel::genderChanged, this, [patient, veka](const QString &gender) {
        if (!gender.isEmpty() && veka->gender().isEmpty())
            patient->setGender(gender);
    });
}

// Turns the typed text into the search filter. A hit must have a word that starts with the text,
// in any case: "mei" matches "Anna Meier" but not "Obermeier". For empty input the pattern asks
// for a character followed by the start of the text, which cannot occur, so nothing matches
// instead of everything.
void ModelContext::setInput(const QString &input)
{
    if (input.isEmpty())
        m_patientPreviewModel->reset();
    // The typed text counts literally: "Meier (" or "." are no patterns.
    const QString pattern = input.isEmpty() ? QStringLiteral(".\\A")
                                            : QStringLiteral("(^|\\s)") + QRegularExpression::escape(input);
    m_filteredSearchListModel->setFilterRegularExpression(
        QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    m_inputBarModel->setInput(input);
}

// Passes the hits to the search list, and also to the vaccination-record model once the patient
// has a name. Without a patient there is nothing those hits could belong to.
void ModelContext::processMatchingItems(const QMap<QString, domain::Resource *> &map)
{
    m_searchListModel->updateItems(map);
    if (!m_patientModel->name().isEmpty())
        m_patientModel->myvaccines()->updateMatchingItems(map);
}

// Takes over a user group, sorting its identifiers by system. The group named "default" stands for
// no user and only clears the current one. A number the group lacks is written as empty, so
// nothing of the previous user remains in these fields.
void ModelContext::setUserProfile(const domain::Group &group)
{
    if (group.name() == QLatin1String("default")) {
        clearUser();
        return;
    }
    const QString gln = glnSystem();
    const QString zsr = zsrSystem();
    const QString organization = VumoUILib::buildconstants::myvOrganizationSystem();
    QString userGln;
    QString userZsr;
    QString officialOrganization;
    QStringList organizations;
    for (const domain::Identifier &identifier : group.identifier()) {
        if (identifier.system() == gln) {
            userGln = identifier.value();
        } else if (identifier.system() == zsr) {
            userZsr = identifier.value();
        } else if (identifier.system() == organization) {
            // Each organisation id goes into the list, the official one included. That one is also
            // kept apart as the user's own; without an official id this stays empty even when the
            // list does not.
            organizations << identifier.value();
            if (identifier.use() == QLatin1String("official"))
                officialOrganization = identifier.value();
        }
    }
    m_userModel->setName(group.name());
    m_userModel->setGln(userGln);
    m_userModel->setZsr(userZsr);
    m_userModel->setMyvOrg(officialOrganization);
    m_userModel->setMyvOrgs(organizations);
    m_inputBarModel->reset();
    m_profilePreviewModel->reset();
    m_filteredSearchListModel->addExcludedTag(UserTag);
    qCDebug(modelContextLogging) << "set user profile to" << group.name();
}

// Counterpart of setUserProfile(): user hits may show up again and the profile is emptied.
void ModelContext::clearUser()
{
    m_filteredSearchListModel->removeExcludedTag(UserTag);
    m_userModel->reset();
}

// Builds the choice of organisations from the credentials of the vaccination-record service, each
// id once and in the order given. The list replaces the former one, also when no credential
// qualifies.
void ModelContext::setPossibleOrganizations(const QVector<Credential> &group)
{
    qCDebug(modelContextLogging) << "setPossibleOrganizations() list with" << group.size() << "credentials.";
    QVariantList organizations;
    QStringList knownIds;
    for (const Credential &credential : group) {
        if (!credential.service().contains(VumoUILib::buildconstants::myvServiceKey()))
            continue;
        // Only the first secondary id counts. Credentials without one all get the empty id, so
        // they share a single entry.
        const QString id = orEmpty(credential.secondaryIds().value(0));
        // The first credential of an organisation names it.
        if (knownIds.contains(id))
            continue;
        knownIds << id;
        organizations << QVariantMap{{QStringLiteral("orgName"), credential.secondaryName()},
                                     {QStringLiteral("orgId"), id}};
        qCDebug(modelContextLogging).noquote()
            << "setPossibleOrganizations() add" << credential.secondaryName() << ", id:" << id;
    }
    m_patientModel->myvaccines()->setPossibleOrgs(organizations);
}

void ModelContext::onGrantedCredentialsChanged(const QList<Credential> &grantedCredentials)
{
    qCDebug(modelContextLogging) << "onGrantedCredentialsChanged()";
    QVariantList granted;
    for (const Credential &credential : grantedCredentials) {
        QVariantMap entry{{QStringLiteral("gln"), credential.primaryId()},
                          {QStringLiteral("name"), credential.subjectName()},
                          {QStringLiteral("orgName"), credential.secondaryName()}};
        const QStringList secondaryIds = credential.secondaryIds();
        // The key is left out when there is no id, so readers of the entry must expect it to be
        // missing.
        if (!secondaryIds.isEmpty())
            entry.insert(QStringLiteral("orgId"), secondaryIds.first());
        // Compares the whole entry, not just the organisation. Two people of one organisation keep
        // an entry each, and only an exact repeat is dropped.
        if (granted.contains(entry))
            continue;
        granted << entry;
        qCDebug(modelContextLogging).noquote().nospace()
            << "onGrantedCredentialsChanged() " << credential.subjectName() << "-" << credential.secondaryName();
    }
    m_patientModel->myvaccines()->setGrantedOrgs(granted);
}

// Writes the selected patient straight into the summary fields, beside the handlers that fill them
// from the services. Only values the resource has are written, so a missing one leaves the field
// as it was. The search input and preview are reset because the choice has been made.
void ModelContext::setPatient(const domain::Patient &patient)
{
    if (!patient.name().isEmpty()) {
        m_patientModel->setName(shownName(patient.name().first()));
    }
    const QStringList ahv = domain::util::findAhv(patient.identifier());
    if (!ahv.isEmpty())
        m_patientModel->setAhv(formatAHV(ahv.first()));
    if (patient.birthDate().isValid())
        m_patientModel->setBirthdate(dateText(patient.birthDate()));
    if (!patient.gender().isEmpty())
        m_patientModel->setGender(patient.gender());
    m_inputBarModel->reset();
    m_patientPreviewModel->reset();
    // Patient hits stay hidden until the patient is cleared.
    const QStringList excluded = m_filteredSearchListModel->excludedTags();
    if (excluded.isEmpty() || excluded.last() != PatientTag)
        m_filteredSearchListModel->addExcludedTag(PatientTag);
    qCDebug(modelContextLogging) << "setPatient() general patient data updated";
}

// Replaces the list of coverages: it is cleared first, so an empty answer leaves it empty and
// repeated answers do not pile up.
void ModelContext::onPatientCoveragesChanged(const QList<domain::Coverage> &coverages)
{
    qCDebug(modelContextLogging).nospace() << "onPatientCoveragesChanged() count: " << coverages.size();
    CoveragesListModel *list = m_patientModel->veka()->coverages();
    list->clear();
    for (const domain::Coverage &coverage : coverages)
        list->addItem({coverage.type().coding().display(), coverage.type().text()});
}

// Sends each patient resource to the update method of its source, told by the marker in the id.
// One call may carry several sources for the same person. Resources with no known marker are
// ignored, and an empty list empties both service models.
void ModelContext::onPatientDataChanged(const QList<domain::Patient> &patients)
{
    if (patients.isEmpty()) {
        // The card data stays until the patient is cleared.
        m_patientModel->veka()->reset();
        m_patientModel->myvaccines()->reset();
        return;
    }
    for (const domain::Patient &patient : patients) {
        const QString id = patient.id();
        if (id.contains(VekaMarker))
            updateInsurancePatient(patient);
        else if (id.contains(TypedCardMarker))
            updateTypedCardPatient(patient);
        else if (id.contains(ReaderCardMarker))
            updateReaderCardPatient(patient);
        else if (id.contains(DossierMarker))
            updateDossierPatient(patient);
    }
}

// Fills the insurance-card model; the handlers carry name, address, AHV number and gender on to
// the summary. A missing name, address or AHV number leaves the old value, while birth date and
// gender are written even when empty.
void ModelContext::updateInsurancePatient(const domain::Patient &patient)
{
    qCDebug(modelContextLogging) << "onPatientDataChanged() update veka";
    InsuranceModel *veka = m_patientModel->veka();
    if (!patient.name().isEmpty()) {
        const domain::HumanName &name = patient.name().first();
        const QString given = givenText(name);
        if (!given.isEmpty())
            veka->setFirstName(given);
        if (!name.family().isEmpty())
            veka->setLastName(name.family());
    }
    veka->setBirthdate(dateText(patient.birthDate()));
    veka->setGender(patient.gender());
    if (!patient.address().isEmpty()) {
        const domain::Address &address = patient.address().first();
        QVariantMap map{{QStringLiteral("city"), orEmpty(address.city())},
                        {QStringLiteral("zipCode"), orEmpty(address.postalCode())}};
        // City and postal code are in the map even when empty, but the street key is added only
        // when the address has lines.
        if (!address.line().isEmpty())
            map.insert(QStringLiteral("address"), addressText(address));
        veka->setAddress(map);
    }
    const QStringList ahv = domain::util::findAhv(patient.identifier());
    if (!ahv.isEmpty())
        veka->setAhv(formatAHV(ahv.first()));
}

// A typed card supplies nothing but its number. The other keys are still set, to empty texts, so
// that the new map replaces all values of an earlier card and readers find each key.
void ModelContext::updateTypedCardPatient(const domain::Patient &patient)
{
    qCDebug(modelContextLogging) << "onPatientDataChanged() update (manual) card";
    const QString empty = QStringLiteral("");
    m_patientModel->setCardData(
        {{QStringLiteral("available"), true},
         {QStringLiteral("name"), empty},
         {QStringLiteral("birthdate"), empty},
         {QStringLiteral("address"), empty},
         {QStringLiteral("zipCode"), empty},
         {QStringLiteral("city"), empty},
         {QStringLiteral("validUntil"), empty},
         {QStringLiteral("cardNumber"), orEmpty(domain::util::findVekaNr(patient.identifier()).value(0))},
         {QStringLiteral("ahv"), empty}});
}

// Builds the card data from what a card reader delivered. The map is put together first and set in
// one step, so the AHV handler sees the finished card.
void ModelContext::updateReaderCardPatient(const domain::Patient &patient)
{
    qCDebug(modelContextLogging) << "onPatientDataChanged() update (reader) card";
    QVariantMap card{{QStringLiteral("available"), true}};
    if (!patient.name().isEmpty())
        card.insert(QStringLiteral("name"), shownName(patient.name().first()));
    card.insert(QStringLiteral("birthdate"), dateText(patient.birthDate()));
    // value(0) gives a default address when the list is empty, so the three entries below become
    // empty texts without a check.
    const domain::Address address = patient.address().value(0);
    card.insert(QStringLiteral("address"), addressText(address));
    card.insert(QStringLiteral("zipCode"), orEmpty(address.postalCode()));
    card.insert(QStringLiteral("city"), orEmpty(address.city()));
    // A card without VeKa identifier or AHV number shows empty texts there.
    const QVector<domain::Identifier> veka = domain::util::findVekaNrIdentifier(patient.identifier());
    card.insert(QStringLiteral("validUntil"),
                veka.isEmpty() ? QStringLiteral("") : dateText(veka.first().period().end().date()));
    card.insert(QStringLiteral("cardNumber"), orEmpty(domain::util::findVekaNr(patient.identifier()).value(0)));
    const QStringList ahv = domain::util::findAhv(patient.identifier());
    card.insert(QStringLiteral("ahv"), ahv.isEmpty() ? QStringLiteral("") : formatAHV(ahv.first()));
    m_patientModel->setCardData(card);
}

// Fills the vaccination-record model; its address parts, AHV number and gender reach the summary
// only where no higher-ranked source has a value. Postal code and city are passed on even when
// empty, which the handlers ignore.
void ModelContext::updateDossierPatient(const domain::Patient &patient)
{
    qCDebug(modelContextLogging) << "onPatientDataChanged() update myv";
    MyVaccinesModel *myv = m_patientModel->myvaccines();
    if (!patient.name().isEmpty())
        myv->setName(fullName(patient.name().first()));
    myv->setBirthDate(dateText(patient.birthDate()));
    myv->setGender(patient.gender());
    if (!patient.address().isEmpty()) {
        const domain::Address &address = patient.address().first();
        if (!address.line().isEmpty())
            myv->setAddress(addressText(address));
        myv->setZipCode(address.postalCode());
        myv->setCity(address.city());
    }
    const QStringList veka = domain::util::findVekaNr(patient.identifier());
    if (!veka.isEmpty())
        myv->setCard(veka.first());
    // Unformatted here; PatientModel formats it when it takes it over.
    const QStringList ahv = domain::util::findAhv(patient.identifier());
    if (!ahv.isEmpty())
        myv->setAhv(ahv.first());
}

// Starts with empty texts for all keys and overwrites those the organisation supplies, so an
// insurer without address or phone does not keep values of the former one.
void ModelContext::onPatientInsurerChanged(const domain::Organization &organization)
{
    QVariantMap insurer{{QStringLiteral("name"), orEmpty(organization.name())},
                        {QStringLiteral("address"), QStringLiteral("")},
                        {QStringLiteral("zipCode"), QStringLiteral("")},
                        {QStringLiteral("city"), QStringLiteral("")},
                        {QStringLiteral("phone"), QStringLiteral("")}};
    if (!organization.address().isEmpty()) {
        const domain::Address &address = organization.address().first();
        insurer.insert(QStringLiteral("address"), addressText(address));
        insurer.insert(QStringLiteral("zipCode"), orEmpty(address.postalCode()));
        insurer.insert(QStringLiteral("city"), orEmpty(address.city()));
    }
    // The first phone contact is taken, and the search stops there even if its value is empty.
    for (const domain::ContactPoint &contact : organization.telecom()) {
        if (contact.system() == QLatin1String("phone")) {
            insurer.insert(QStringLiteral("phone"), orEmpty(contact.value()));
            break;
        }
    }
    m_patientModel->veka()->setInsurer(insurer);
}

// Words one recommendation by how far off its due date is. Take 1 June 2024 as today: due on 10
// March 2026 is 1 year and 9 months ahead, so a patient born on 10 March 2020 gets "With 6 years:
// ..." and one with unknown birth date "In 1 year: ...". Due on 11 June 2024 gives "In 10 days:
// ...".
QString ModelContext::recommendationText(const domain::ImmunizationRecommendation::Recommendation &entry,
                                         const QDate &birthDate, const QDate &today) const
{
    const QString vaccine = entry.vaccineCode().text();
    const domain::ImmunizationRecommendation::Recommendation::DateCriterion criterion = entry.dateCriterion();
    const QString asSoonAsPossible = tr("As soon as possible: %2").arg(vaccine);
    // The code "earliest" outranks any date in the criterion, so the date is not even read.
    if (criterion.code().coding().code() == QLatin1String("earliest"))
        return asSoonAsPossible;
    const QDate due = criterion.value().date();
    // Without a due date there is no time to tell.
    if (!due.isValid())
        return vaccine;
    // Due today or overdue.
    if (due <= today)
        return asSoonAsPossible;

    const auto years = [](int count) { return QString::number(count) + (count < 2 ? tr(" year") : tr(" years")); };
    // The due date is later than today here, so at least one of the three parts is above zero and
    // the day text below never says 0.
    const DateDifference untilDue = dateDifference(today, due);
    if (untilDue.years >= 1) {
        if (birthDate.isValid())
            return tr("With %1: %2").arg(years(dateDifference(birthDate, due).years), vaccine);
        // Age unknown: the time until the due date.
        return tr("In %1: %2").arg(years(untilDue.years), vaccine);
    }
    // Under a year ahead: whole months once there is one, days below that.
    const QString duration =
        untilDue.months >= 1
            ? QString::number(untilDue.months) + (untilDue.months < 2 ? tr(" month") : tr(" months"))
            : QString::number(untilDue.days) + (untilDue.days < 2 ? tr(" day") : tr(" days"));
    return tr("In %1: %2").arg(duration, vaccine);
}

// Turns the recommendation resources into a status and a list of texts. The texts of all resources
// are collected into one list, while status code and description are set per resource, so those of
// the last one remain.
void ModelContext::onPatientImmunizationRecommendationsChanged(
    const QList<domain::ImmunizationRecommendation> &recommendations, const domain::Patient &patient)
{
    MyVaccinesModel *myv = m_patientModel->myvaccines();
    // The day is read once, so all texts of one call are measured from the same date even around
    // midnight.
    const QDate today = m_today();
    QVariantList texts;
    for (const domain::ImmunizationRecommendation &recommendation : recommendations) {
        qCDebug(modelContextLogging).noquote().nospace()
            << "onPatientImmunizationRecommendationsChanged() item: " << recommendation.id();
        // Without a "code" extension the value stays 0, which is worded as protection that cannot
        // be determined.
        int code = 0;
        QString description;
        for (const domain::Extension &extension : recommendation.extension()) {
            if (extension.url() == QLatin1String("description"))
                description = extension.valueString();
            else if (extension.url() == QLatin1String("code"))
                code = extension.valueInteger();
        }
        // The codes 0 to 3 have fixed, translatable texts that replace the description sent along.
        // For other codes that description is shown as received.
        switch (code) {
        case 0:
            description = tr("Unable to determine vaccination protection.");
            break;
        case 1:
            description = tr("Vaccination complete.");
            break;
        case 2:
            description = tr("There is a potential risk.");
            break;
        case 3:
            description = tr("Vaccination to be checked or completed.");
            break;
        default:
            break;
        }
        myv->setStatusCode(code);
        myv->setDescription(description);
        for (const auto &entry : recommendation.recommendation())
            texts << recommendationText(entry, patient.birthDate(), today);
    }
    myv->setRecommendations(texts);
}

// Counterpart of setPatient(): patient hits may appear again and the patient model is reset.
void ModelContext::clearPatient()
{
    m_filteredSearchListModel->removeExcludedTag(PatientTag);
    m_patientModel->reset();
}

// The type of the resource decides the preview. A null pointer or another type does nothing, so
// the preview shown before stays.
void ModelContext::previewItem(domain::Resource *item)
{
    if (!item)
        return;
    if (const auto *patient = dynamic_cast<const domain::Patient *>(item))
        previewPatient(*patient);
    else if (const auto *group = dynamic_cast<const domain::Group *>(item))
        previewProfile(*group);
}

// Fills the patient preview from a search hit. Both previews are reset first, so a profile shown
// before disappears and flags of the previous patient do not carry over.
void ModelContext::previewPatient(const domain::Patient &patient)
{
    qCDebug(modelContextLogging) << "previewPatient() id" << patient.id();
    m_profilePreviewModel->reset();
    m_patientPreviewModel->reset();

    QString displayName;
    QString address;
    QString postalCode;
    QString city;
    if (!patient.name().isEmpty())
        displayName = fullName(patient.name().first());
    if (!patient.address().isEmpty()) {
        const domain::Address &first = patient.address().first();
        // The preview takes just the first address line, unlike addressText(), which keeps them
        // all.
        address = first.line().value(0);
        postalCode = first.postalCode();
        city = QStringLiteral("%1 %2").arg(first.city(), first.state());
    }
    m_patientPreviewModel->setDisplayName(displayName);
    m_patientPreviewModel->setBirthdate(dateText(patient.birthDate()));
    m_patientPreviewModel->setGender(patient.gender());
    m_patientPreviewModel->setAddress(address);
    m_patientPreviewModel->setPostalCode(postalCode);
    m_patientPreviewModel->setCity(city);
    const QStringList ahv = domain::util::findAhv(patient.identifier());
    if (!ahv.isEmpty())
        m_patientPreviewModel->setAhv(ahv.first());
    // Must come before the source checks below, which read the card number back from the preview
    // to decide whether the insurance card counts as connected.
    const QStringList card = domain::util::findVekaNr(patient.identifier());
    if (!card.isEmpty())
        m_patientPreviewModel->setCard(card.first());

    // The id tells which sources the preview marks as available. A dossier hit marks the
    // vaccination record and, when it carries a card number, the insurance card too. A typed card
    // sets no mark.
    const QString id = patient.id();
    if (id.contains(DossierMarker)) {
        // A hit without a name must not show the previous hit's dossier name.
        m_patientPreviewModel->myvPreviewModel()->setDossierName(
            patient.name().isEmpty() ? QString() : patient.name().first().text());
        m_patientPreviewModel->myvPreviewModel()->setConnected(true);
        if (!m_patientPreviewModel->card().isEmpty())
            m_patientPreviewModel->vekaPreviewModel()->setConnected(true);
    } else if (id.contains(VekaMarker)) {
        m_patientPreviewModel->vekaPreviewModel()->setConnected(true);
    } else if (id.contains(ReaderCardMarker)) {
        m_patientPreviewModel->setVumoCardAvailable(true);
    }
}

// Fills the profile preview from a user group, with one entry per practitioner contained in it.
// Contained resources of other types are skipped.
void ModelContext::previewProfile(const domain::Group &group)
{
    m_patientPreviewModel->reset();
    m_profilePreviewModel->reset();
    m_profilePreviewModel->setName(group.name());

    const QString organizationSystem = VumoUILib::buildconstants::myvOrganizationSystem();
    QVariantList credentials;
    for (const domain::Resource *resource : group.contained()) {
        const auto *practitioner = dynamic_cast<const domain::Practitioner *>(resource);
        if (!practitioner)
            continue;
        const QStringList glns = domain::util::findGln(practitioner->identifier());
        const QStringList zsrs = domain::util::findZsr(practitioner->identifier());
        // The practitioner holds the organisation only as an identifier. Its name is found by
        // looking for a contained organisation that carries an equal identifier.
        const QVector<domain::Identifier> organizations =
            domain::util::findIdentifier(practitioner->identifier(), organizationSystem);
        QString organizationName;
        if (!organizations.isEmpty()) {
            for (const domain::Resource *contained : practitioner->contained()) {
                const auto *organization = dynamic_cast<const domain::Organization *>(contained);
                if (organization && organization->identifier().contains(organizations.first()))
                    organizationName = organization->name();
            }
        }

        // The name entry is always there. The numbers and the organisation are added only when
        // known, so readers must expect those keys to be missing.
        QVariantMap entry{{QStringLiteral("name"),
                           orEmpty(practitioner->name().isEmpty() ? QString() : practitioner->name().first().text())}};
        if (!glns.isEmpty())
            entry.insert(QStringLiteral("gln"), glns.first());
        if (!zsrs.isEmpty())
            entry.insert(QStringLiteral("zsr"), zsrs.first());
        if (!organizations.isEmpty() && !organizationName.isEmpty())
            entry.insert(QStringLiteral("myvOrg"), organizationName);
        // The service follows from the identifiers present. GLN together with an organisation
        // means the vaccination record, even if a ZSR number exists as well; otherwise a ZSR
        // number means the VeKa service.
        QString service = QStringLiteral("unknown");
        if (!glns.isEmpty() && !organizations.isEmpty())
            service = VumoUILib::buildconstants::myvServiceDisplayName();
        else if (!zsrs.isEmpty())
            service = QStringLiteral("VeKa Service");
        entry.insert(QStringLiteral("service"), service);
        credentials << entry;
    }
    m_profilePreviewModel->setCredentials(credentials);
}

// Puts the number of the inserted card into the input bar. A card without one, such as an empty
// patient, clears it.
void ModelContext::onCardContentChanged(const domain::Patient &cardPatient)
{
    m_inputBarModel->setVekaNumber(orEmpty(domain::util::findVekaNr(cardPatient.identifier()).value(0)));
}

// Resets the dialog when a new attempt begins, before onCreateMyvDossierSuccess() or
// onCreateMyvDossierError() reports how it ended.
void ModelContext::onCreateMyvDossierRequested()
{
    qCDebug(modelContextLogging) << "onCreateMyvDossierRequested()";
    m_createDossierDialogModel->reset();
}

void ModelContext::onCreateMyvDossierError(const QString &message)
{
    qCDebug(modelContextLogging).noquote() << "onCreateMyvDossierError():" << message;
    m_createDossierDialogModel->setState(QStringLiteral("Error"));
    m_createDossierDialogModel->setStatusMessage(message);
}

// Acts only on a real change, so repeated reports of the same state write no further log line. The
// model stores absence, the argument tells presence, hence the negations.
void ModelContext::onMyvServicePresentChanged(bool present)
{
    if (present == !m_patientModel->myvaccines()->serviceAbsent())
        return;
    qCInfo(modelContextLogging) << (present ? "The local service answers for the vaccination-record service again."
                                            : "The local service has no vaccination-record service: no dossier search.");
    m_patientModel->myvaccines()->setServiceAbsent(!present);
}

void ModelContext::onCreateMyvDossierSuccess()
{
    m_createDossierDialogModel->setState(QStringLiteral("Success"));
}

void ModelContext::onRequestMyvAccessStarted()
{
    qCDebug(modelContextLogging) << "onRequestMyvAccessStarted()";
    m_grantAccessDialogModel->reset();
}

void ModelContext::onRequestMyvAccessSuccess()
{
    qCDebug(modelContextLogging) << "onRequestMyvAccessSuccess()";
    m_grantAccessDialogModel->setState(QStringLiteral("Success"));
}

// Ends an access request as failed and shows the reason in the dialog. The text of the first issue
// in the outcome comes before the plain message, which is used only when there are no issues at
// all.
void ModelContext::onRequestMyvAccessError(int httpCode, const QString &message,
                                           const domain::OperationOutcome &operationOutcome)
{
    QString detail;
    if (!operationOutcome.issues().isEmpty()) {
        detail = operationOutcome.issues().first().details().text();
        if (detail.isEmpty())
            detail = tr("Unknown error");
    } else {
        detail = message.isEmpty() ? QStringLiteral("Unknown error") : message;
    }

    QString status;
    // The HTTP status chooses the sentence placed around the detail. For any other status the
    // detail stands alone: code 418 with the message "refused" and no issues shows just "refused".
    switch (httpCode) {
    case 400:
        status = tr("Communication with service failed: %1").arg(detail);
        break;
    case 401:
    case 403:
        status = tr("Communication with service is unauthorized: %1").arg(detail);
        break;
    case 404:
        status = tr("Service is asynchronous. Please restart the application: %1").arg(detail);
        break;
    case 500:
        status = tr("Service failed to process authorization: %1").arg(detail);
        break;
    case 502:
        status = tr("Authorization at MyVaccines failed: %1").arg(detail);
        break;
    case 503:
        status = tr("Service is unavailable: %1").arg(detail);
        break;
    default:
        status = detail;
        break;
    }

    // The full outcome is turned into compact JSON for the log only; the dialog receives the
    // shorter status text.
    const QJsonDocument outcome(fhir::stu3::OperationOutcomeToJson(operationOutcome).toJson());
    qCDebug(modelContextLogging).noquote().nospace() << "onRequestMyvAccessError(" << httpCode << ", " << message << ","
                                                     << QString::fromUtf8(outcome.toJson(QJsonDocument::Compact)) << ")";
    m_grantAccessDialogModel->setState(QStringLiteral("Error"));
    m_grantAccessDialogModel->setStatusMessage(status);
}
