// Profiles as FHIR groups of practitioners, and the credential queries.
#include "configurationtestsupport.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/organization.h>
#include <fhir/stu3/practitioner.h>
#include <fhir/stu3/serialization/fhirtojson.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace configurationtest;
namespace constants = VumoUILib::buildconstants;

namespace {

// Fills a repository with hand-built profiles and checks what its queries return: the FHIR group
// of a profile, the practitioner made from a credential, and the credentials that pass a filter.
// The small builders at the top produce the input, and results are flattened into string lists so
// that a mismatch prints in full. The tests share no data, because the fixture makes a new
// repository for each of them. Expected values stand in tables beside the input, except for the
// whole group, which is compared with a golden JSON fixture.
const QString Zsr = QStringLiteral("urn:oid:2.16.756.5.30.1.123.100.2.1.1");
const QString Gln = QStringLiteral("urn:oid:2.51.1.3");

// The subject name is fixed, so the expected practitioner names below all begin with "Dr. Anna
// Muster".
Credential credentialOf(const QString &id, const QString &service, const QString &primaryId,
                        const QStringList &secondaryIds = {}, const QString &secondaryName = {})
{
    Credential credential;
    credential.setId(id);
    credential.setService(service);
    credential.setPrimaryId(primaryId);
    credential.setSecondaryIds(secondaryIds);
    credential.setSecondaryName(secondaryName);
    credential.setSubjectName(QStringLiteral("Dr. Anna Muster"));
    return credential;
}

// The profile's id is not set here; the tests pass it separately as the first argument of
// addExistingProfile.
ConfigurationProfile profileOf(const QString &name, const QList<Credential> &credentials)
{
    ConfigurationProfile profile;
    profile.name = name;
    profile.credentials = credentials;
    return profile;
}

// Order and duplicates are kept, so comparing the result also checks the sequence of the
// credentials and repeated hits.
QStringList idsOf(const QList<Credential> &credentials)
{
    QStringList ids;
    for (const Credential &credential : credentials)
        ids << credential.id();
    return ids;
}

// "system|value" of each identifier.
QStringList identifiersOf(const QVector<domain::Identifier> &identifiers)
{
    // An identifier without a value still leaves "system|", which the case of the empty ZSR number
    // expects.
    QStringList texts;
    for (const domain::Identifier &identifier : identifiers)
        texts << identifier.system() + "|" + identifier.value();
    return texts;
}

// The reference is to a resource taken from the group, so callers keep the group in a local
// variable for as long as they use the practitioner.
const domain::Practitioner &onlyPractitioner(const domain::Group &group)
{
    EXPECT_EQ(group.contained().size(), 1);
    // For an empty list value(0) gives a null pointer instead of reading out of range, and the
    // cast passes that null on to the check below.
    const auto *practitioner = dynamic_cast<const domain::Practitioner *>(group.contained().value(0));
    // A function that returns a reference cannot use ASSERT, so the exception ends the test here,
    // and gtest reports it as a failure.
    if (!practitioner)
        throw std::runtime_error("no practitioner");
    return *practitioner;
}

class QueriesTest : public ConfigurationTest
{
protected:
    void SetUp() override
    {
        ConfigurationTest::SetUp();
        // Both collaborators are null, so the queries tested here have to work without them.
        repository = std::make_unique<ConfigurationRepository>(nullptr, nullptr);
    }

    std::unique_ptr<ConfigurationRepository> repository;
};

TEST_F(QueriesTest, ProfileGroupEqualsTheGoldenGroup)
{
    repository->addExistingProfile(
        "Grp001", profileOf("Praxis Muster",
                            {credentialOf("c1", "VeKa", "Z123456"),
                             credentialOf("c2", constants::myvServiceKey(), "7601000000001", {"org-1", "org-2"},
                                          "Praxis Muster AG"),
                             credentialOf("c3", "ADSwiss", "7601000000001", {"anna.muster"})}));
    // The profile goes through the whole path, from credentials to group to JSON, with one
    // credential of each of the three services.
    const QJsonObject written = fhir::stu3::FhirToJson(repository->getProfileGroupById("Grp001"))
                                    .toJson(fhir::stu3::FhirSerializer::Full);
    // Both sides are printed by QJsonDocument, so spacing and key order in the fixture do not
    // matter, while the order inside arrays does. A fixture that does not parse becomes an empty
    // object and cannot match a filled group.
    const QJsonObject golden = QJsonDocument::fromJson(readFile(fixturePath("golden-group.json"))).object();
    EXPECT_EQ(QJsonDocument(written).toJson(), QJsonDocument(golden).toJson());
}

TEST_F(QueriesTest, CredentialsAsPractitioners)
{
    const QString myv = constants::myvServiceKey();
    const QString organization = constants::myvOrganizationSystem();
    struct Case
    {
        const char *what;
        Credential credential;
        // The subject name, followed by " - " and the secondary name if there is one: "Praxis"
        // gives "Dr. Anna Muster - Praxis".
        QString name;
        // "VeKa" yields a ZSR identifier even for an empty number. The vaccination record yields a
        // GLN only for a non-empty primary id, then one identifier per secondary id. "ADSwiss" and
        // the unmatched "veka" yield none.
        QStringList identifiers;
        // "system|value" of the one contained organisation, if any.
        QString organizationIdentifier;
    } cases[] = {
        {"ZSR with an empty number", credentialOf("a", "VeKa", ""), "Dr. Anna Muster", {Zsr + "|"}, {}},
        {"vaccination record without ids", credentialOf("b", myv, ""), "Dr. Anna Muster", {}, {}},
        {"vaccination record, three organisations",
         credentialOf("c", myv, "7601000000001", {"o1", "o2", "o3"}, "Praxis"),
         "Dr. Anna Muster - Praxis",
         {Gln + "|7601000000001", organization + "|o1", organization + "|o2", organization + "|o3"},
         organization + "|o1"},
        {"organisation without a name", credentialOf("d", myv, "7601000000001", {"o1"}), "Dr. Anna Muster",
         {Gln + "|7601000000001", organization + "|o1"}, organization + "|o1"},
        {"token", credentialOf("e", "ADSwiss", "7601000000001", {"hin"}, "HIN"), "Dr. Anna Muster - HIN", {}, {}},
        {"service in another letter case", credentialOf("f", "veka", "Z1"), "Dr. Anna Muster", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The id is the same on each pass, so the loop relies on a later addition replacing the
        // earlier profile.
        repository->addExistingProfile("One001", profileOf("One", {c.credential}));
        const domain::Group group = repository->getProfileGroupById("One001");
        const domain::Practitioner &practitioner = onlyPractitioner(group);
        ASSERT_EQ(practitioner.name().size(), 1);
        EXPECT_EQ(practitioner.name().first().text(), c.name);
        // The credential's own id, such as "a", must not turn up as the practitioner's id.
        EXPECT_TRUE(practitioner.id().isEmpty());
        EXPECT_EQ(identifiersOf(practitioner.identifier()), c.identifiers);
        // Only the first secondary id becomes a contained organisation: "o1", "o2", "o3" give
        // three identifiers on the practitioner but a single organisation with "o1".
        if (c.organizationIdentifier.isEmpty()) {
            EXPECT_TRUE(practitioner.contained().isEmpty());
        } else {
            ASSERT_EQ(practitioner.contained().size(), 1);
            const auto *contained = dynamic_cast<const domain::Organization *>(practitioner.contained().first());
            ASSERT_TRUE(contained);
            // Without a secondary name the organisation is still contained, with an empty name.
            EXPECT_EQ(contained->name(), c.credential.secondaryName());
            EXPECT_EQ(identifiersOf(contained->identifier()), QStringList{c.organizationIdentifier});
        }
    }
}

TEST_F(QueriesTest, GroupsOfAbsentEmptyAndAllProfiles)
{
    // No profiles at all: the "default" group holds nobody.
    const domain::Group none = repository->getAllProfilesAsGroup();
    EXPECT_EQ(none.name(), "default");
    EXPECT_TRUE(none.id().isEmpty());
    EXPECT_TRUE(none.actual() && none.active());
    EXPECT_EQ(none.type(), domain::Group::Practitioner);
    EXPECT_TRUE(none.contained().isEmpty());

    // The ids are added as "b" then "A", so the sorted list expected at the end cannot be mere
    // insertion order.
    repository->addExistingProfile("b", profileOf("Empty", {}));
    repository->addExistingProfile("A", profileOf("Two", {credentialOf("a1", "VeKa", "Z1"),
                                                          credentialOf("a2", "ADSwiss", "")}));
    const domain::Group empty = repository->getProfileGroupById("b");
    EXPECT_EQ(empty.id(), "b");
    EXPECT_EQ(empty.name(), "Empty");
    EXPECT_TRUE(empty.actual() && empty.active());
    EXPECT_EQ(empty.type(), domain::Group::Practitioner);
    EXPECT_TRUE(empty.contained().isEmpty());
    // Both come from profile "A"; the empty profile contributes nobody, and the credential with an
    // empty primary id still counts.
    EXPECT_EQ(repository->getAllProfilesAsGroup().contained().size(), 2);

    // Reading an absent id adds nothing; only getProfileById does.
    const domain::Group absent = repository->getProfileGroupById("nosuch");
    EXPECT_TRUE(absent.id().isEmpty() && absent.name().isEmpty());
    // These flags tell an absent profile from an empty one, whose group is actual and active.
    EXPECT_FALSE(absent.actual() || absent.active());
    EXPECT_TRUE(repository->profileName("nosuch").isNull());
    EXPECT_TRUE(repository->profileCredentials("nosuch").isEmpty());
    // This has to come before getProfileById, which creates the missing profile as a side effect.
    EXPECT_FALSE(repository->profileExists("nosuch"));
    EXPECT_TRUE(repository->getProfileById("nosuch").name.isEmpty());
    EXPECT_TRUE(repository->profileExists("nosuch"));
    // Upper case sorts before lower case, hence "A" ahead of "b".
    EXPECT_EQ(repository->allProfiles(), QStringList({"A", "b", "nosuch"}));
    EXPECT_EQ(idsOf(repository->allCredentials()), QStringList({"a1", "a2"}));
}

TEST_F(QueriesTest, FilteredCredentials)
{
    const QString myv = constants::myvServiceKey();
    repository->addExistingProfile("P1", profileOf("One", {credentialOf("ab", myv, "G1", {"A", "B"}),
                                                           credentialOf("ba", myv, "G1", {"B", "A"}),
                                                           credentialOf("none", myv, "G2"),
                                                           credentialOf("zsr", "VeKa", "Z1")}));
    repository->addExistingProfile("P2", profileOf("Two", {credentialOf("other", myv, "G3", {"A"})}));

    using Filter = ConfigurationRepository::CredentialFilter;
    const struct
    {
        const char *what;
        // As the cases use them, the four positions are profile ids, primary ids, secondary ids
        // and services. An empty list sets no condition.
        Filter filter;
        // Results follow the profiles and, within them, the order of the credentials. In the last
        // case "ab" passes with G1 and A, "ba" fails because its first secondary id is B, "none"
        // passes with G2 and no secondary id, and "zsr" fails on its primary id.
        QStringList ids;
    } cases[] = {
        {"no condition: all credentials", Filter{}, {"ab", "ba", "none", "zsr", "other"}},
        {"first secondary id only; none passes", Filter{{}, {}, {"A"}, {}}, {"ab", "none", "zsr", "other"}},
        {"service", Filter{{}, {}, {}, {"VeKa"}}, {"zsr"}},
        {"service, exact letter case", Filter{{}, {}, {}, {"veka"}}, {}},
        {"primary ids", Filter{{}, {"G1", "G3"}, {}, {}}, {"ab", "ba", "other"}},
        {"a profile listed twice is searched twice", Filter{{"P2", "nosuch", "P2"}, {}, {}, {}}, {"other", "other"}},
        {"all conditions", Filter{{"P1"}, {"G1", "G2"}, {"A"}, {myv}}, {"ab", "none"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idsOf(repository->filteredCredentials(c.filter)), c.ids);
    }
    EXPECT_EQ(idsOf(repository->filteredCredentials(Filter{})), idsOf(repository->allCredentials()));
    // The unknown "nosuch" in a filter must not have created a profile.
    EXPECT_EQ(repository->allProfiles(), QStringList({"P1", "P2"}));
}

} // namespace
