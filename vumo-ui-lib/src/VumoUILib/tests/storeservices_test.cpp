// The store's bodies of the progress, reader, account and vaccination-record
// actions: the signals they raise, the calls they make, the dossier pages
// with their keychain preferences and the credential lists of those pages.
#include "storetestsupport.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/serialization/patienttojson.h>
#include <fhir/stu3/util/identifier.h>
#include <testsupport/logcapture.h>

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

namespace constants = VumoUILib::buildconstants;

// The log checks name this category, so an expected text has to come from the store's own logging
// and not merely appear somewhere in the log.
const QString storeCategory = QStringLiteral("ch.orlaxe.vumo.vumoui.applicationStore");

// The order of the organisations matters: the dossier address and the granted list go by the first
// one. Without an identity argument the credential has no keychain entry, and the service defaults
// to that of the vaccination record.
Credential credential(const QString &gln, const QStringList &organisations, const QByteArray &identity = QByteArray(),
                      const QString &service = constants::myvServiceKey())
{
    Credential result;
    result.setPrimaryId(gln);
    result.setSecondaryIds(organisations);
    result.setKeystoreIdentityId(identity);
    result.setService(service);
    return result;
}

// The identifiers keep the order given. Tests rely on it: where a patient has several
// vaccination-record ids, the first is the one expected in the address or the signal.
domain::Patient withIdentifiers(const QString &id, const QVector<domain::Identifier> &identifiers)
{
    domain::Patient patient = patientWith(id);
    patient.setIdentifier(identifiers);
    return patient;
}

// An identifier under this system is what counts as the person id. A patient with nothing but a
// card number has none, and the organisation dossier and access actions then refuse.
domain::Identifier myvId(const QString &value)
{
    return domain::Identifier(constants::myvPatientSystem(), value);
}

domain::Identifier veka(const QString &value)
{
    return domain::util::createVekaNrIdentifier(value);
}

// Every emission of the store's action signals as one text line.
class Emissions : public QObject
{
public:
    // Each connection has this object as its context, so it ends when the recorder is destroyed.
    // The lambdas hold a copy of `line`, whose captured `this` appends to `lines` in emission
    // order.
    explicit Emissions(ApplicationStore &store)
    {
        const auto line = [this](const QString &text) { lines << text; };
        connect(&store, &ApplicationStore::registrationStarted, this, [=](const QString &gln) { line("registrationStarted " + gln); });
        connect(&store, &ApplicationStore::credentialAddedMyvaccinesStateChanged, this,
                [=](const QString &page) { line("credentialAddedMyvaccinesStateChanged " + page); });
        // A QVariantMap returns its keys sorted, so the joined text does not depend on insertion
        // order. The values stay out of the line.
        connect(&store, &ApplicationStore::registrationStateChanged, this, [=](const QString &gln, const QVariantMap &state) {
            line(QStringLiteral("registrationStateChanged [%1] %2").arg(gln, QStringList(state.keys()).join(',')));
        });
        connect(&store, &ApplicationStore::importCredentialsPasswordAsked, this,
                [=](const QString &profile, const QString &service) { line("importCredentialsPasswordAsked " + profile + " " + service); });
        connect(&store, &ApplicationStore::importCredentialsFinished, this,
                [=](const QString &profile, const QString &service) { line("importCredentialsFinished " + profile + " " + service); });
        connect(&store, &ApplicationStore::clearZsrDialog, this, [=] { line("clearZsrDialog"); });
        // The brackets keep an empty type visible: an action without one gives
        // "readerStatusChanged error [] Gone".
        connect(&store, &ApplicationStore::readerStatusChanged, this,
                [=](const QString &status, const QString &type, const QString &message) {
                    line(QStringLiteral("readerStatusChanged %1 [%2] %3").arg(status, type, message));
                });
        connect(&store, &ApplicationStore::checkForUpdates, this, [=] { line("checkForUpdates"); });
        // arg() turns the bool into a number, so these lines end in 1 or 0.
        connect(&store, &ApplicationStore::myvAccessibilityChanged, this,
                [=](bool accessible) { line(QStringLiteral("myvAccessibilityChanged %1").arg(accessible)); });
        connect(&store, &ApplicationStore::myvAccessibleStatusMessageChanged, this,
                [=](const QString &message) { line("myvAccessibleStatusMessageChanged [" + message + "]"); });
        // arg() with several texts replaces its markers in one pass, so a percent sign inside a
        // value is not taken for another marker.
        connect(&store, &ApplicationStore::myvAccessRequested, this,
                [=](const QString &id, const QString &gln, const QString &org, const QString &card) {
                    line(QStringLiteral("myvAccessRequested %1 %2 %3 %4").arg(id, gln, org, card));
                });
        // The encoded form keeps percent escapes in the line. A test can thus tell %26 inside a
        // value from an & between two parameters.
        connect(&store, &ApplicationStore::openExternalUrl, this, [=](const QUrl &url, const QString &gln) {
            line("openExternalUrl " + QString::fromLatin1(url.toEncoded()) + " [" + gln + "]");
        });
    }

    QStringList lines;
};

class StoreServices : public StoreTest
{
protected:
    // Members of the derived fixture are built after those of the base and destroyed before them,
    // so the store outlives this recorder.
    Emissions emitted{store};
};

// --- Progress, reader and account actions ----------------------------------------------

TEST_F(StoreServices, ProgressReaderAndAccountActions)
{
    struct Case
    {
        Actions::Action action;
        QStringList expected;
        QStringList calls;
    };
    // The expected line is built from pageName, so the case holds whatever text this state has.
    const Actions::CredentialAdditionMyvaccinesState page(Actions::CredentialAdditionMyvaccinesState::WORKING_SCREEN);
    // An action with a null payload: its handler has to fall back to empty texts or false instead
    // of failing.
    const auto empty = [](Actions::Type type) { return Actions::Action{type, QVariant()}; };
    // The registration case passes four values, but only the gln reaches the signal. A status map
    // with a gln key still leaves the signal's own gln empty, hence "[] gln,state". The
    // accessibility cases run 1, 0, 0: the repeated 0 shows that the store emits even when the
    // value has not changed, so the order of these entries matters.
    const std::vector<Case> cases{
        {Actions::startRegistration("p1", "svc", "7601000000019", "code"), {"registrationStarted 7601000000019"}, {}},
        {empty(Actions::START_REGISTRATION), {"registrationStarted "}, {}},
        {Actions::credentialAdditionMyvaccinesChanged(page), {"credentialAddedMyvaccinesStateChanged " + page.pageName}, {}},
        {empty(Actions::CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED), {"credentialAddedMyvaccinesStateChanged "}, {}},
        {Actions::registrationStatusChanged({{"gln", "7601"}, {"state", 1}}), {"registrationStateChanged [] gln,state"}, {}},
        {Actions::importCredentialsAskPassword("p1", "svc", "/tmp/a.p12"), {"importCredentialsPasswordAsked p1 svc"}, {}},
        {Actions::importCredentialsFinished("p1", "svc", "/tmp/a.p12"), {"importCredentialsFinished p1 svc"}, {}},
        {empty(Actions::IMPORT_CREDENTIALS_FINISHED), {"importCredentialsFinished  "}, {}},
        {Actions::clearZsrDialog(), {"clearZsrDialog"}, {}},
        {Actions::setReaderStatus("ok", "vumo", "Ready"), {"readerStatusChanged ok [vumo] Ready"}, {}},
        {Actions::Action{Actions::SET_READER_STATUS, QVariantMap{{"status", "error"}, {"message", "Gone"}}},
         {"readerStatusChanged error [] Gone"}, {}},
        {Actions::checkForUpdates(), {"checkForUpdates"}, {}},
        {Actions::findLoginConfigurations(), {}, {"findAccountConfigurations"}},
        {Actions::requestLogin("anna", ""), {}, {"login anna "}},
        {empty(Actions::REQUEST_LOGIN), {}, {"login  "}},
        {Actions::setMyvAccessible(true), {"myvAccessibilityChanged 1"}, {}},
        {empty(Actions::SET_MYV_ACCESSIBILITY), {"myvAccessibilityChanged 0"}, {}},
        {empty(Actions::SET_MYV_ACCESSIBILITY), {"myvAccessibilityChanged 0"}, {}},
        {Actions::setMyvAccessibleStatusMessage("Down"), {"myvAccessibleStatusMessageChanged [Down]"}, {}},
        {empty(Actions::SET_MYV_ACCESSIBILITY_STATUS_MESSAGE), {"myvAccessibleStatusMessageChanged []"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Actions::getTypeString(c.action).toStdString());
        // One store and one account service serve all the cases, so what the previous case
        // recorded has to go before the next dispatch.
        emitted.lines.clear();
        configurationService.calls.clear();
        store.dispatch(c.action);
        // Whole lists are compared, so a surplus signal or account call fails the case just as a
        // missing one does.
        EXPECT_EQ(emitted.lines, c.expected);
        EXPECT_EQ(configurationService.calls, c.calls);
    }
}

TEST_F(StoreServices, LoginSecretsReachNoLogLine)
{
    // The capture has to exist before the dispatch, or the lines to be checked would be missed.
    testsupport::LogCapture log;
    store.dispatch(Actions::requestLogin("anna", "s3cr3t"));
    // The password must still arrive at the account service unchanged; it is only the log that may
    // not show it.
    EXPECT_EQ(configurationService.calls, QStringList{"login anna s3cr3t"});
    // Proves that the dispatch was logged at all. Without this the loop below would also pass on
    // an empty log.
    EXPECT_TRUE(log.contains("Handle \"REQUEST_LOGIN\"", storeCategory));
    for (const auto &message : log.messages())
        EXPECT_FALSE(message.text.contains("s3cr3t")) << message.text.toStdString();
}

// --- Dossier pages ----------------------------------------------------------------------------

const QString base = QStringLiteral("https://") + constants::myvHost() + QStringLiteral("/certauth/");
// Ends in an escaped question mark: the page's parameters stay part of the outer address's path
// and do not become its query. The organisation action, in contrast, uses a plain question mark.
const QString plan = base + QStringLiteral("specialist-vaccinations-plan.html%3F");

// Checks which credential is chosen, which address opens for it, and which address and reference
// go to the keychain preference.
TEST_F(StoreServices, DossierPageWithTheKeychainIdentityOfTheProfile)
{
    struct Case
    {
        const char *what;
        QList<Credential> credentials;
        QString personId;
        bool preferenceResult;
        QString expected;
        QStringList preferences;
        QString warning;
    };
    // With one identity among the credentials, its owner is used and the full address is
    // preferred: G1 with A and B gives organisationId=A. With two, the first credential of the
    // list counts and only the base address is preferred. That holds even if it has no identity:
    // G0 before G1 and G2 gives no organisation and an empty reference. With no identity at all,
    // the gln is empty, the organisation is left out and no preference is set.
    const std::vector<Case> cases{
        {"one identity", {credential("G1", {"A", "B"}, "ref-1"), credential("G0", {"Z"})}, "P", true,
         "openExternalUrl " + plan + "organisationId=A&personId=P [G1]",
         {plan + "organisationId=A&personId=P ref-1"}, {}},
        {"one identity, no organisation", {credential("G1", {}, "ref-1")}, "P", false,
         "openExternalUrl " + plan + "personId=P [G1]", {plan + "personId=P ref-1"},
         "Failed to set preferred identity. Rely on system settings."},
        {"two identities", {credential("G1", {"A"}, "ref-1"), credential("G2", {"B"}, "ref-2")}, "P", true,
         "openExternalUrl " + plan + "organisationId=A&personId=P [G1]", {base + " ref-1"}, {}},
        {"first without identity", {credential("G0", {}), credential("G1", {"A"}, "ref-1"), credential("G2", {"B"}, "ref-2")},
         "P", false, "openExternalUrl " + plan + "personId=P [G0]", {base + " "},
         "Failed to set preferred identity. Rely on system settings."},
        {"no identity", {credential("G1", {"A"})}, "P", true, "openExternalUrl " + plan + "personId=P []", {},
         "Could not find a keystore identity. Rely on system settings."},
        // An id from the shared context stays one value.
        {"person id with delimiters", {credential("G1", {"A"}, "ref-1")}, "P&x=y?#", true,
         "openExternalUrl " + plan + "organisationId=A&personId=P%26x%3Dy%3F%23 [G1]",
         {plan + "organisationId=A&personId=P%26x%3Dy%3F%23 ref-1"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        repository.profileCredentialLists.clear();
        repository.addProfile("p1", "One", c.credentials);
        // The card number stands first and a second vaccination-record id last. The expected
        // address therefore shows that the store picks by system and then takes the first match.
        store.setPatient(withIdentifiers("patient", {veka("80756"), myvId(c.personId), myvId("second")}));
        store.setUserProfile(groupWith("p1", "One"));
        // A refused preference must not stop the page from opening: the cases with false still
        // expect their address, together with a warning.
        store.preferenceResult = c.preferenceResult;
        store.preferences.clear();
        emitted.lines.clear();
        // A new capture for each case, so a warning from an earlier case cannot satisfy this one.
        testsupport::LogCapture log;

        store.dispatch(Actions::openDossier());

        EXPECT_EQ(emitted.lines, QStringList{c.expected});
        EXPECT_EQ(store.preferences, c.preferences);
        // A case without a warning text leaves the log unchecked; it does not demand that the log
        // be silent.
        if (!c.warning.isEmpty()) {
            EXPECT_TRUE(log.contains(QtWarningMsg, c.warning, storeCategory)) << log.dump().toStdString();
        }
    }
}

TEST_F(StoreServices, DossierPageWithoutProfileUsesAllCredentialsAndNeedsAPersonId)
{
    // The first profile's credential has no identity. G2 is thus the only one with an identity
    // across both profiles, and the address carries its organisation B although G1 comes first.
    repository.addProfile("p1", "One", {credential("G1", {"A"})});
    repository.addProfile("p2", "Two", {credential("G2", {"B"}, "ref-2")});
    // No patient is set yet, so there is no person id and nothing may open, even though an
    // identity is available.
    store.dispatch(Actions::openDossier());
    EXPECT_TRUE(emitted.lines.isEmpty());

    store.setPatient(withIdentifiers("patient", {myvId("P")}));
    store.dispatch(Actions::openDossier());
    EXPECT_EQ(emitted.lines, QStringList{"openExternalUrl " + plan + "organisationId=B&personId=P [G2]"});
}

// Both roads to the vaccination record: the address names the person, the
// log lines show it masked.
TEST_F(StoreServices, DossierAddressesReachTheLogWithThePersonMasked)
{
    // Long and distinctive on purpose: a short id such as "P" would turn up in other log text and
    // make the search below meaningless. Its 13 characters are the number expected in the masked
    // lines.
    const QString person = QStringLiteral("MyvPq7Zx93Kw4");
    repository.addProfile("p1", "One", {credential("G1", {"A"}, "ref-1")});
    store.setUserProfile(groupWith("p1", "One"));
    store.setPatient(withIdentifiers("patient", {myvId(person)}));
    // Starts after the setup, so the check covers what the two dispatches log.
    testsupport::LogCapture log;

    store.dispatch(Actions::openDossier());
    store.dispatch(Actions::openDossierAsOrg("G1", "O1"));

    // One address from each action. The size is asserted because an empty list would let the
    // following loop pass without checking anything.
    ASSERT_EQ(emitted.lines.size(), 2);
    for (const QString &line : emitted.lines)
        EXPECT_TRUE(line.contains("personId=" + person)) << line.toStdString();
    // The mask gives only the length of the person id, while the organisation stays readable for
    // tracing a problem.
    EXPECT_TRUE(log.contains("organisationId=A&personId=<13 characters>", storeCategory)) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("organisationId=O1&personId=<13 characters>", storeCategory)) << log.dump().toStdString();
    for (const auto &message : log.messages())
        EXPECT_FALSE(message.text.contains(person)) << message.text.toStdString();
}

// Makes one "code" extension per number and closes with an extension of another url whose value is
// 0. Code that took the last extension without looking at its url would read that 0: for {0, 3}
// the right answer is 3.
domain::ImmunizationRecommendation recommendationWithCodes(const QString &id, const QList<int> &codes)
{
    domain::ImmunizationRecommendation recommendation;
    recommendation.setId(id);
    QVector<domain::Extension> extensions;
    for (int code : codes) {
        domain::Extension extension;
        extension.setUrl("code");
        extension.setValueInteger(code);
        extensions << extension;
    }
    domain::Extension other;
    other.setUrl("other");
    other.setValueInteger(0);
    extensions << other;
    recommendation.setExtension(extensions);
    return recommendation;
}

// The gln comes with the action, so no profile or credential is needed here. The page depends on
// the codes of the patient's recommendations, and the host on a stored setting.
TEST_F(StoreServices, DossierPageForAnOrganisation)
{
    const QString host = QStringLiteral("https://") + constants::myvHost();
    struct Case
    {
        const char *what;
        QString setting; // empty: none stored
        QList<QList<int>> recommendations;
        QString organisation;
        QString expected;
    };
    // A code list {0, 3} leads to the plan page, a 3 followed by a 0 to the immunity page, and a 3
    // followed by a missing code to the check page, as do 1 and 2 alone. Without recommendations
    // no page is named. The base address follows the usual rules for relative addresses: "/app"
    // loses its last segment and gives "/certauth/", while "/app/" is kept as a folder and gives
    // "/app/certauth/".
    const std::vector<Case> cases{
        {"codes 3 then 0", {}, {{3}, {0}}, "O1",
         "openExternalUrl " + host + "/certauth/specialist-person-immunity.html?organisationId=O1&personId=P [G1]"},
        {"last extension named code", {}, {{0, 3}}, "",
         "openExternalUrl " + host + "/certauth/specialist-vaccinations-plan.html?personId=P [G1]"},
        {"unknown and missing codes", {}, {{3}, {}}, "",
         "openExternalUrl " + host + "/certauth/specialist-vaccinations-check.html?personId=P [G1]"},
        {"no recommendations", {}, {}, "", "openExternalUrl " + host + "/certauth/?personId=P [G1]"},
        {"base path", "https://h.test/app", {{1}}, "O1",
         "openExternalUrl https://h.test/certauth/specialist-vaccinations-check.html?organisationId=O1&personId=P [G1]"},
        {"base folder", "https://h.test/app/", {{2}}, "O&1",
         "openExternalUrl https://h.test/app/certauth/specialist-vaccinations-check.html?organisationId=O%261&personId=P [G1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QSettings settings;
        // Settings outlive a single case, so a case without one has to remove what an earlier case
        // may have stored.
        if (c.setting.isEmpty())
            settings.remove("myvaccines/url");
        else
            settings.setValue("myvaccines/url", c.setting);
        // The cases share one store. Clearing the patient and giving each case its own id
        // separates its recommendations from those added before.
        store.clearPatient();
        store.setPatient(withIdentifiers("patient-" + QString::fromLatin1(c.what), {myvId("P")}));
        // The patient has to be set first, since the recommendations are added for the current
        // one. The index serves as id, which keeps those of one case distinct.
        for (int i = 0; i < c.recommendations.size(); ++i)
            store.addRecommendationForPatient(recommendationWithCodes(QString::number(i), c.recommendations.at(i)));
        emitted.lines.clear();

        store.dispatch(Actions::openDossierAsOrg("G1", c.organisation));

        EXPECT_EQ(emitted.lines, QStringList{c.expected});
    }
    // The list is not emptied between the cases, so this one check shows that none of them set a
    // keychain preference.
    EXPECT_TRUE(store.preferences.isEmpty());
}

TEST_F(StoreServices, DossierPageForAnOrganisationRefusals)
{
    testsupport::LogCapture log;
    // The bracket of the IPv6 host is never closed, so this text cannot be parsed as a valid
    // address.
    QSettings().setValue("myvaccines/url", "https://[::1/app");
    store.setPatient(withIdentifiers("patient", {myvId("P")}));
    store.dispatch(Actions::openDossierAsOrg("G1", "O1"));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Url stored in settings is not vaild: \"https://[::1/app\"", storeCategory))
        << log.dump().toStdString();

    // The invalid address has to go first; otherwise the next dispatch could be refused because of
    // it and not because of the missing id.
    QSettings().remove("myvaccines/url");
    store.setPatient(withIdentifiers("other", {veka("80756")}));
    store.dispatch(Actions::openDossierAsOrg("G1", "O1"));
    EXPECT_TRUE(log.contains(QtWarningMsg, "openMyvDossierAsOrg(...) could not determine myv id of patient. abort",
                             storeCategory));
    // Checked once at the end, so it covers both refusals.
    EXPECT_TRUE(emitted.lines.isEmpty()) << emitted.lines.join('\n').toStdString();
}

// --- Granted credentials --------------------------------------------------------------------------

TEST_F(StoreServices, GrantedCredentialsFollowTheConsents)
{
    // With a consent for A, gln-a stays because A is its first organisation. gln-b lists A only
    // second and drops out, and gln-other belongs to another service. gln-none has no organisation
    // to check against the consents and stays.
    repository.addProfile("p1", "One",
                          {credential("gln-a", {"A", "B"}), credential("gln-b", {"B", "A"}),
                           credential("gln-other", {"A"}, {}, "VeKa"), credential("gln-none", {})});
    store.setUserProfile(groupWith("p1", "One"));
    // One inner list per emission, which tells an emitted empty list apart from no emission at
    // all.
    QList<QStringList> granted;
    QObject::connect(&store, &ApplicationStore::grantedCredentialsChanged, [&](const QList<Credential> &list) {
        QStringList glns;
        for (const Credential &c : list)
            glns << c.primaryId();
        granted << glns;
    });

    // Without consents nothing is asked of the repository.
    repository.credentialQueries = 0;
    // The signal still has to come, with an empty list, so that listeners drop what they showed
    // before.
    store.updateGrantedCredentials();
    EXPECT_EQ(granted, QList<QStringList>{QStringList()});
    EXPECT_EQ(repository.credentialQueries, 0);

    // The new consent alone has to bring the update; no further call to updateGrantedCredentials()
    // is made.
    store.updatePatientConsents(consentFor("80756", "A"));
    EXPECT_EQ(granted.last(), (QStringList{"gln-a", "gln-none"}));
}

// --- Access requests ---------------------------------------------------------------------------------

TEST_F(StoreServices, AccessIsRequestedOnlyForTheCardPatientWithACredentialOfTheOrganisation)
{
    QSettings().setValue("openPatientOnCard", false);
    // Both credentials serve O1, and gln-2 is the one expected for it: the last match wins, and
    // here the organisation may stand anywhere in the credential's list.
    repository.addProfile("p1", "One", {credential("gln-1", {"O1"}), credential("gln-2", {"O2", "O1"})});
    const QString card = QStringLiteral("80756000000000000001");

    struct Case
    {
        const char *what;
        QList<QPair<QString, domain::Patient>> items; // key and item
        QStringList cardNumbers;
        QStringList patientNumbers;
        QString organisation;
        QString expected; // the emission, or the refusal's log line
    };
    // Both ids are vaccination-record ids; the request has to carry M1, the first.
    const domain::Patient withMyv = withIdentifiers("pid", {myvId("M1"), myvId("M2")});
    const domain::Patient withoutMyv = withIdentifiers("pid", {veka(card)});
    const QString noReference = QStringLiteral("GRANT ACCESS: Could not find a suitable patient reference.");
    // One number shared by card and patient is enough: {card, other} matches {x, card}. The
    // comparison respects case, so 8075abc and 8075ABC differ. If two items have the wanted id,
    // the one under the later key decides, even when only the earlier one has a vaccination-record
    // id. A missing credential ends without a signal and without a log line, which the empty
    // expected text stands for.
    const std::vector<Case> cases{
        {"granted", {{"k1", withMyv}}, {card, "other"}, {"x", card}, "O1", "myvAccessRequested M1 gln-2 O1 " + card},
        {"one credential", {{"k1", withMyv}}, {card}, {card}, "O2", "myvAccessRequested M1 gln-2 O2 " + card},
        {"no items", {}, {card}, {card}, "O1", noReference},
        {"other id", {{"k1", withIdentifiers("other", {myvId("M1")})}}, {card}, {card}, "O1", noReference},
        {"no vaccination-record id", {{"k1", withoutMyv}}, {card}, {card}, "O1", noReference},
        {"later key decides", {{"k1", withMyv}, {"k2", withoutMyv}}, {card}, {card}, "O1", noReference},
        {"earlier key overruled", {{"k1", withoutMyv}, {"k2", withMyv}}, {card}, {card}, "O1",
         "myvAccessRequested M1 gln-2 O1 " + card},
        {"no card", {{"k1", withMyv}}, {}, {card}, "O1", "GRANT ACCESS: No card currently inserted."},
        {"other patient", {{"k1", withMyv}}, {"8075abc"}, {"8075ABC"}, "O1",
         "GRANT ACCESS: Current card number does not match current patient."},
        {"no credential", {{"k1", withMyv}}, {card}, {card}, "O9", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Items, card and patient stay in a store, so each case gets its own. The services and the
        // repository can be shared because the cases do not change them.
        RecordingStore fresh{configurationService, repository, settingService, applicationModel};
        // Connected before the setup, so a signal emitted by the setters below would also spoil
        // the comparison.
        Emissions emissions(fresh);
        QVector<domain::Identifier> cardIds, patientIds;
        for (const QString &number : c.cardNumbers)
            cardIds << veka(number);
        for (const QString &number : c.patientNumbers)
            patientIds << veka(number);
        fresh.setCardContent(withIdentifiers("card", cardIds));
        // This patient's id differs from the "pid" of the action: the item is found by its id,
        // whereas the current patient is compared with the card by number.
        fresh.setPatient(withIdentifiers("current", patientIds));
        // A group under the patient's id is no patient.
        fresh.addItem("g", groupWith("pid", "Group"));
        for (const auto &item : c.items)
            fresh.addItem(item.first, item.second);
        testsupport::LogCapture log;

        fresh.dispatch(Actions::grantAccessToMyvOrg("pid", c.organisation));

        // The expected text serves two purposes, and its beginning decides whether it is compared
        // with the emission or looked up in the log.
        if (c.expected.startsWith("myvAccessRequested")) {
            EXPECT_EQ(emissions.lines, QStringList{c.expected});
        } else {
            EXPECT_TRUE(emissions.lines.isEmpty()) << emissions.lines.join('\n').toStdString();
            if (c.expected.isEmpty())
                EXPECT_FALSE(log.contains("GRANT ACCESS")) << log.dump().toStdString();
            else
                EXPECT_TRUE(log.contains(QtDebugMsg, c.expected, storeCategory)) << log.dump().toStdString();
        }
    }
}

// --- Dossier creation ----------------------------------------------------------------------------------

QJsonObject readFixture(const QString &name)
{
    QFile file(QStringLiteral(STORE_FIXTURES "/") + name);
    // A file that cannot be opened gives an empty object, as does text that is not valid JSON. The
    // caller has to check for that before comparing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // The placeholders are replaced before parsing, so the fixture does not repeat the build's
    // identifier systems. The values enter the JSON text as they are, without escaping.
    text.replace(QStringLiteral("${myvOrganizationSystem}"), constants::myvOrganizationSystem());
    text.replace(QStringLiteral("${consentActionSystem}"), constants::consentActionSystem());
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST_F(StoreServices, DossierPatientFromThePayload)
{
    QList<domain::Patient> dossiers;
    QObject::connect(&store, &ApplicationStore::createMyvDossierRequested,
                     [&](const domain::Patient &patient) { dossiers << patient; });

    // Even a null payload has to give a complete patient, made of empty texts.
    store.dispatch(Actions::Action{Actions::CREATE_DOSSIER_FOR_ORG, QVariant()});
    ASSERT_EQ(dossiers.size(), 1);
    const QJsonObject written = fhir::stu3::PatientToJson(dossiers.first()).toJson(fhir::stu3::FhirSerializer::Full);
    const QJsonObject expected = readFixture("dossier_empty.json");
    // If the fixture is missing or unreadable, the failure prints the JSON just written.
    ASSERT_FALSE(expected.isEmpty()) << QJsonDocument(written).toJson().toStdString();
    EXPECT_EQ(written, expected) << QJsonDocument(written).toJson().toStdString();
    // Empty texts the writer leaves out.
    EXPECT_EQ(dossiers.first().name().first().given(), QVector<QString>{QString()});
    EXPECT_EQ(dossiers.first().address().first().line(), QVector<QString>{QString()});

    struct Case
    {
        QString firstName;
        QString birthDate;
        QVector<QString> given;
        QDate date;
    };
    // The first name is split at each single space, so two spaces leave an empty part between Anna
    // and Maria. The birth date is read in year-month-day order only: "01.02.1990" gives a null
    // date, and the dossier is still requested.
    const std::vector<Case> cases{
        {"Anna Maria", "1990-02-01", {"Anna", "Maria"}, QDate(1990, 2, 1)},
        {"Anna  Maria", "01.02.1990", {"Anna", "", "Maria"}, QDate()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firstName.toStdString());
        dossiers.clear();
        store.dispatch(Actions::createDossierForOrg("O1", c.firstName, "Muster", c.birthDate, "female", "80756",
                                                    "7561234567897", "Weg 1", "3000", "Bern"));
        ASSERT_EQ(dossiers.size(), 1);
        const domain::Patient &dossier = dossiers.first();
        EXPECT_EQ(dossier.name().first().given(), c.given);
        EXPECT_EQ(dossier.name().first().family(), QStringLiteral("Muster"));
        EXPECT_EQ(dossier.birthDate(), c.date);
        EXPECT_EQ(dossier.gender(), QStringLiteral("female"));
        // Both numbers go into the same identifier list and are told apart by their systems.
        EXPECT_EQ(domain::util::findAhv(dossier.identifier()), QStringList{"7561234567897"});
        EXPECT_EQ(domain::util::findVekaNr(dossier.identifier()), QStringList{"80756"});
        ASSERT_EQ(dossier.contained().size(), 1);
        // The consent travels inside the patient as a contained resource of a general type, so it
        // has to be cast before its parts can be read.
        const auto *consent = dynamic_cast<const domain::Consent *>(dossier.contained().first());
        ASSERT_NE(consent, nullptr);
        // The consent joins the two sides: the organisation of the action as actor, and the
        // patient by card number, not by the AHV number.
        EXPECT_EQ(consent->actor().reference().identifier().value(), QStringLiteral("O1"));
        EXPECT_EQ(consent->patient().identifier().value(), QStringLiteral("80756"));
    }
}

} // namespace
