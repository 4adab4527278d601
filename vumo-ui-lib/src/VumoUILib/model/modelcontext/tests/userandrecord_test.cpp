// The user profile and its organisations, the insurer, the immunization
// recommendations and the progress of the dossier dialogs.
#include "hubtestsupport.h"

#include <VumoUILib/buildconstants.h>

using namespace hubtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Without a given use the identifier is not "official", which matters for the choice of the user's
// organisation below.
domain::Identifier identifier(const QString &system, const QString &value, const QString &use = QString())
{
    domain::Identifier result(system, value);
    result.setUse(use);
    return result;
}

domain::Group profile(const QString &name, const QVector<domain::Identifier> &identifiers = {})
{
    domain::Group group;
    group.setName(name);
    group.setIdentifier(identifiers);
    return group;
}

// Builds a credential from the parts the organisation list depends on. The GLN becomes the primary
// id and the organisation numbers become the secondary ids; the tests here leave the GLN and the
// subject empty.
Credential credential(const QString &service, const QStringList &secondaryIds, const QString &secondaryName,
                      const QString &gln = QString(), const QString &subject = QString())
{
    Credential result;
    result.setService(service);
    result.setSecondaryIds(secondaryIds);
    result.setSecondaryName(secondaryName);
    result.setPrimaryId(gln);
    result.setSubjectName(subject);
    return result;
}

// --- User profile ---------------------------------------------------------------

class HubUserProfile : public HubTest
{
protected:
    // The system is read from an identifier made with an empty value, so the tests use the same
    // system text as the helper that creates GLN identifiers and need no copy of it. The next line
    // does this for ZSR.
    const QString gln = domain::util::createGlnIdentifier(QString()).system();
    const QString zsr = domain::util::createZsrIdentifier(QString()).system();
    const QString organization = constants::myvOrganizationSystem();
    UserProfileModel *user = hub.userModel();
};

TEST_F(HubUserProfile, ChosenProfileShowsItsNumbersAndHidesProfileHits)
{
    // Search text and profile preview are filled first, so that the test can see the chosen
    // profile empty them.
    hub.inputBarModel()->setInput("Pra");
    hub.profilePreviewModel()->setName("Praxis");

    // Organisation 12 is the second of three but the only one marked official, so it becomes the
    // user's organisation. The list keeps 11, 12, 11 in order, with the repeated number. The
    // identifier of an unknown system shows nowhere, and the second GLN replaces the first.
    const domain::Group chosen = profile("Default", {identifier(gln, "7601000000001"), identifier(organization, "11"),
                                                     identifier(organization, "12", "official"),
                                                     identifier("urn:other", "x"), identifier(gln, "7601000000002"),
                                                     identifier(organization, "11")});
    hub.setUserProfile(chosen);
    // Choosing the profile twice must neither double the organisation list nor add the "user" tag
    // a second time.
    hub.setUserProfile(chosen);

    EXPECT_EQ(user->name(), "Default") << "only \"default\" itself stands for no user";
    EXPECT_EQ(user->gln(), "7601000000002") << "the later GLN wins";
    EXPECT_EQ(user->zsr(), QString());
    EXPECT_EQ(user->myvOrg(), "12");
    EXPECT_EQ(user->myvOrgs(), (QStringList{"11", "12", "11"}));
    EXPECT_EQ(hub.inputBarModel()->input(), QString());
    EXPECT_EQ(hub.profilePreviewModel()->name(), QString());
    EXPECT_EQ(filtered->excludedTags(), QStringList{"user"});
    EXPECT_TRUE(hubLines().contains("set user profile to \"Default\""));

    // The new profile has just a ZSR number. Unlike setPatient(), which keeps what a new patient
    // lacks, this empties the GLN and the organisation of the profile before.
    hub.setUserProfile(profile("Dr. Zsr", {identifier(zsr, "Z123456")}));
    EXPECT_EQ(user->zsr(), "Z123456");
    EXPECT_EQ(user->gln(), QString());
    EXPECT_EQ(user->myvOrg(), QString()) << "no official organisation";
}

TEST_F(HubUserProfile, DefaultGroupClearsTheUserAndShowsProfileHits)
{
    hub.setUserProfile(profile("Dr. Muster", {identifier(gln, "7601000000001")}));
    // The first profile has written its own "set user profile to" line. It has to go, or the check
    // for no such line at the end would fail.
    log.clear();

    // The GLN in this group shows that its identifiers are not taken over: the field ends up empty
    // instead of holding the new number.
    hub.setUserProfile(profile("default", {identifier(gln, "7601000000009")}));
    EXPECT_EQ(user->name(), QString());
    EXPECT_EQ(user->gln(), QString());
    EXPECT_EQ(filtered->excludedTags(), QStringList());
    EXPECT_TRUE(hubLines().filter("set user profile to").isEmpty());
}

TEST_F(HubUserProfile, PossibleOrganizationsComeFromVaccinationRecordCredentialsOnce)
{
    const QString myvService = constants::myvServiceKey();
    // The "VeKa" and "ADSwiss" credentials belong to other services and are dropped. "Praxis A2"
    // has the first id 21, like "Praxis A", and is left out as a repeat. The two without an id
    // share the empty one, so "Ohne Id" stays and "Ohne Id 2" goes. Three of the seven remain, in
    // their order.
    hub.setPossibleOrganizations({credential("VeKa", {"1"}, "Kasse"), credential(myvService, {"21", "22"}, "Praxis A"),
                                  credential("ADSwiss", {"23"}, "Token"), credential(myvService, {"21"}, "Praxis A2"),
                                  credential(myvService, {}, "Ohne Id"), credential(myvService, {}, "Ohne Id 2"),
                                  credential(myvService, {"24"}, "Praxis B")});
    EXPECT_EQ(myv->possibleOrgs(), (QVariantList{QVariantMap{{"orgName", "Praxis A"}, {"orgId", "21"}},
                                                 QVariantMap{{"orgName", "Ohne Id"}, {"orgId", ""}},
                                                 QVariantMap{{"orgName", "Praxis B"}, {"orgId", "24"}}}));
    // The log counts the credentials received, before the filtering: seven, although three are
    // listed.
    EXPECT_TRUE(hubLines().contains("setPossibleOrganizations() list with 7 credentials."));

    hub.setPossibleOrganizations({});
    EXPECT_EQ(myv->possibleOrgs(), QVariantList());
}

// --- Insurer -------------------------------------------------------------------

class HubInsurer : public HubTest
{
};

TEST_F(HubInsurer, MapTakesTheFirstAddressAndTheFirstPhone)
{
    hub.onPatientInsurerChanged(insurerFixture());
    // The street lines are joined with a line break, as in the patient's own insurance address.
    EXPECT_EQ(veka->insurer(), (QVariantMap{{"name", "Krankenkasse Beispiel"},
                                            {"address", "Hauptstrasse 7\nPostfach"},
                                            {"zipCode", "6002"},
                                            {"city", "Luzern"},
                                            {"phone", "+41 11 111 11 11"}}));

    // An insurer with just a name replaces the earlier one completely. The five keys remain, with
    // empty texts, so nothing of the first insurer's address or phone is left.
    domain::Organization bare;
    bare.setName("Kasse ohne Daten");
    hub.onPatientInsurerChanged(bare);
    EXPECT_EQ(veka->insurer(),
              (QVariantMap{{"name", "Kasse ohne Daten"}, {"address", ""}, {"zipCode", ""}, {"city", ""}, {"phone", ""}}));
}

// --- Immunization recommendations ------------------------------------------------

class HubRecommendations : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        // The hub asks this function for the current date. A fixed day keeps the expected texts,
        // which count days and months from it, true whenever the tests run.
        hub.setToday([] { return QDate(2024, 1, 15); });
    }

    // Builds one resource with the given extensions and at most one entry for "Polio". The status
    // tests pass extensions alone, the due date tests a criterion and a date.
    static domain::ImmunizationRecommendation recommendation(const QVector<domain::Extension> &extensions,
                                                             const QString &criterionCode = QString(),
                                                             const QDate &due = QDate())
    {
        domain::ImmunizationRecommendation resource;
        resource.setExtension(extensions);
        // Either value is enough for an entry. The case "due" without a date still needs one, to
        // show that the vaccine's name then stands alone.
        if (!criterionCode.isEmpty() || due.isValid()) {
            domain::ImmunizationRecommendation::Recommendation entry;
            domain::CodableConcept vaccine;
            vaccine.setText("Polio");
            entry.setVaccineCode(vaccine);
            domain::ImmunizationRecommendation::Recommendation::DateCriterion criterion;
            domain::Coding coding;
            coding.setCode(criterionCode);
            domain::CodableConcept code;
            code.setCoding(coding);
            criterion.setCode(code);
            // The date becomes midnight of that day. An invalid date stays an invalid time, which
            // stands for an unknown due date.
            criterion.setValue(due.isValid() ? QDateTime(due, QTime(0, 0)) : QDateTime());
            entry.setDateCriterion(criterion);
            resource.setRecommendation({entry});
        }
        return resource;
    }

    // Carries the status number. The value type is set explicitly along with the integer.
    static domain::Extension extension(const QString &url, int code)
    {
        domain::Extension result;
        result.setUrl(url);
        result.setType(domain::Extension::ValueInteger);
        result.setValueInteger(code);
        return result;
    }

    // Carries the status text. The type of the second argument selects the overload, so
    // extension("code", 1) holds a number and extension("description", "Eigener Text") a text.
    static domain::Extension extension(const QString &url, const QString &text)
    {
        domain::Extension result;
        result.setUrl(url);
        result.setValueString(text);
        return result;
    }
};

TEST_F(HubRecommendations, LastResourceGivesTheStatusAndEveryEntryItsText)
{
    hub.onPatientImmunizationRecommendationsChanged(recommendationsFixture(), patientFixture("veka"));
    EXPECT_EQ(myv->statusCode(), 1);
    EXPECT_EQ(myv->description(), "Vaccination complete.");
    // The vaccine's name follows the colon. The texts count from the fixed day set in SetUp(), so
    // changing that day changes them.
    EXPECT_EQ(myv->recommendations(),
              (QVariantList{"As soon as possible: Tetanus", "In 1 day: Influenza", "In 2 months: Masern"}));
    EXPECT_EQ(hubLines().filter("item: ").size(), 3);
    EXPECT_TRUE(hubLines().contains("onPatientImmunizationRecommendationsChanged() item: undetermined"));

    // An empty list empties the texts and keeps the status.
    hub.onPatientImmunizationRecommendationsChanged({}, patientFixture("veka"));
    EXPECT_EQ(myv->recommendations(), QVariantList());
    // The status is still the one from the call before, since an empty list has no last resource
    // to take a new one from.
    EXPECT_EQ(myv->statusCode(), 1);
}

TEST_F(HubRecommendations, StatusCodesAndTheirTexts)
{
    struct Case
    {
        QVector<domain::Extension> extensions;
        int code;
        QString description;
    };
    // No extension gives code 0. Codes 1 to 3 have fixed texts, which win over the resource's own
    // description. Code 7 has none, so the description is used, or an empty text without it. The
    // url is compared with its letter case, so "Code" is ignored, and of the codes 4 and 3 the
    // later one counts.
    const std::vector<Case> cases{
        {{}, 0, "Unable to determine vaccination protection."},
        {{extension("description", "Eigener Text"), extension("code", 1)}, 1, "Vaccination complete."},
        {{extension("code", 2)}, 2, "There is a potential risk."},
        {{extension("code", 3)}, 3, "Vaccination to be checked or completed."},
        {{extension("code", 7), extension("description", "Eigener Text")}, 7, "Eigener Text"},
        {{extension("code", 7)}, 7, ""},
        {{extension("Code", 1), extension("code", 4), extension("code", 3)}, 3, "Vaccination to be checked or completed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The resources have no recommendation entry, so the patient's missing birth date has no
        // influence here.
        hub.onPatientImmunizationRecommendationsChanged({recommendation(c.extensions)}, domain::Patient());
        EXPECT_EQ(myv->statusCode(), c.code);
        EXPECT_EQ(myv->description(), c.description);
    }
}

// Today is 2024-01-15. Due dates under a year ahead read in whole months once
// there is one, in days below; due today or overdue reads "As soon as possible".
TEST_F(HubRecommendations, TextsTellWhenTheVaccinationIsDue)
{
    // The due date and the birth date may be invalid, which stands for unknown.
    struct Case
    {
        QString criterion;
        QDate due;
        QDate birthDate;
        QString text;
    };
    // With this birthday the patient is 10 on the fixed day and turns 12 on 1 March 2025. On 15
    // January 2025 the age is therefore still 11, as the row "With 11 years" expects.
    const QDate born2013(2013, 3, 1);
    // "earliest" ignores the date, even one in 2030. 14 February is 16 + 14 = 30 days away and one
    // day short of a month, so it reads in days. Months are rounded down: 10 March is one month,
    // 15 March two, 14 January 2025 eleven. From exactly one year on, the age at the due date is
    // given instead. Without a birth date, 1 February 2026 is two whole years away.
    const std::vector<Case> cases{
        {"earliest", QDate(2030, 1, 1), born2013, "As soon as possible: Polio"},
        {"due", QDate(2024, 1, 16), born2013, "In 1 day: Polio"},
        {"due", QDate(2024, 1, 17), born2013, "In 2 days: Polio"},
        {"due", QDate(2024, 2, 14), born2013, "In 30 days: Polio"},
        {"due", QDate(2024, 2, 16), born2013, "In 1 month: Polio"},
        {"due", QDate(2024, 3, 10), born2013, "In 1 month: Polio"},
        {"due", QDate(2024, 3, 15), born2013, "In 2 months: Polio"},
        {"due", QDate(2025, 1, 14), born2013, "In 11 months: Polio"},
        {"due", QDate(2024, 1, 15), born2013, "As soon as possible: Polio"},
        {"due", QDate(2024, 1, 14), born2013, "As soon as possible: Polio"},
        {"due", QDate(2025, 1, 15), born2013, "With 11 years: Polio"},
        {"due", QDate(2025, 6, 1), QDate(2024, 1, 3), "With 1 year: Polio"},
        // Unknown age: the time until the due date; unknown due date: the vaccine alone.
        {"due", QDate(2026, 2, 1), QDate(), "In 2 years: Polio"},
        {"due", QDate(), born2013, "Polio"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + c.due.toString(Qt::ISODate).toStdString());
        domain::Patient patient;
        patient.setBirthDate(c.birthDate);
        hub.onPatientImmunizationRecommendationsChanged({recommendation({}, c.criterion, c.due)}, patient);
        EXPECT_EQ(myv->recommendations(), QVariantList{c.text});
    }
}

// --- Dossier and access dialogs ----------------------------------------------------

class HubDialogs : public HubTest
{
protected:
    // Builds an outcome with one issue for each text, in order. The text goes into the issue's
    // details, from which the dialog takes its message.
    static domain::OperationOutcome outcome(const QStringList &detailTexts)
    {
        QVector<domain::OperationOutcome::Issue> issues;
        for (const QString &text : detailTexts) {
            domain::OperationOutcome::Issue issue;
            domain::CodableConcept details;
            details.setText(text);
            issue.setDetails(details);
            issues << issue;
        }
        domain::OperationOutcome result;
        result.setIssues(issues);
        return result;
    }
};

TEST_F(HubDialogs, AccessErrorTextsByStatusCode)
{
    struct Case
    {
        int code;
        QString message;
        domain::OperationOutcome outcome;
        QString status;
    };
    // The code chooses the words before the colon; 200, 0 and 402 have none. After it comes the
    // first issue's text if the outcome has an issue, otherwise the message. An empty text becomes
    // "Unknown error". In the 400 row the issue exists with an empty text, so the message
    // "Message" is not used as a replacement.
    const std::vector<Case> cases{
        {403, "Access to server forbidden", {},
         "Communication with service is unauthorized: Access to server forbidden"},
        {401, "Nope", {}, "Communication with service is unauthorized: Nope"},
        {502, "Bad gateway", outcome({"Zertifikat abgelaufen", "second"}),
         "Authorization at MyVaccines failed: Zertifikat abgelaufen"},
        {400, "Message", outcome({""}), "Communication with service failed: Unknown error"},
        {404, "", {}, "Service is asynchronous. Please restart the application: Unknown error"},
        {500, "Boom", {}, "Service failed to process authorization: Boom"},
        {503, "Later", {}, "Service is unavailable: Later"},
        {200, "Just the message", {}, "Just the message"},
        {0, "Transport", {}, "Transport"},
        {402, "", {}, "Unknown error"},
    };
    MyVaccinesGrantAccessDialogModel *dialog = hub.myVaccinesGrantAccessDialogModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // A new request has to clear the error of the previous case, which the two checks below
        // confirm from the second case on.
        hub.onRequestMyvAccessStarted();
        EXPECT_EQ(dialog->state(), "InProgress");
        EXPECT_EQ(dialog->statusMessage(), QString());
        hub.onRequestMyvAccessError(c.code, c.message, c.outcome);
        EXPECT_EQ(dialog->state(), "Error");
        EXPECT_EQ(dialog->statusMessage(), c.status);
    }
    // The outcome is logged in its FHIR JSON form.
    const QStringList logged = hubLines().filter("onRequestMyvAccessError(502, Bad gateway,{\"issue\":[");
    // The filter starts with the code and the message, so it finds the line of the 502 case alone.
    // The test stops here if it is missing, because first() below needs an element.
    ASSERT_EQ(logged.size(), 1) << hubLines().join('\n').toStdString();
    EXPECT_TRUE(logged.first().contains("{\"text\":\"Zertifikat abgelaufen\"}")) << logged.first().toStdString();
    // The JSON object closes directly before the bracket of the logged call, so nothing follows
    // the outcome.
    EXPECT_TRUE(logged.first().endsWith("]})"));

    // The dialog still shows the last error, "Unknown error", until the new request clears it.
    // Success then leaves the message empty.
    hub.onRequestMyvAccessStarted();
    hub.onRequestMyvAccessSuccess();
    EXPECT_EQ(dialog->state(), "Success");
    EXPECT_EQ(dialog->statusMessage(), QString());
}

TEST_F(HubDialogs, DossierCreationShowsTheErrorAsReceived)
{
    MyVaccinesCreateDossierDialogModel *dialog = hub.myVaccinesCreateDossierDialogModel();
    hub.onCreateMyvDossierRequested();
    // The text reaches the dialog unchanged, without a prefix for a status code as in the access
    // dialog.
    hub.onCreateMyvDossierError("Patient exists: 756.1234.5678.97");
    EXPECT_EQ(dialog->state(), "Error");
    EXPECT_EQ(dialog->statusMessage(), "Patient exists: 756.1234.5678.97");

    // Trying again after an error puts the dialog back in progress and removes the old message, so
    // it cannot show up beside the later success.
    hub.onCreateMyvDossierRequested();
    EXPECT_EQ(dialog->state(), "InProgress");
    EXPECT_EQ(dialog->statusMessage(), QString());
    hub.onCreateMyvDossierSuccess();
    EXPECT_EQ(dialog->state(), "Success");
    EXPECT_EQ(dialog->statusMessage(), QString());
}

} // namespace
