/*
 * Checks what the view models behind the service dialogs announce, and what they hold at the start
 * and after a reset. Each table row gives a name, an optional preparation, the step under test and
 * the "property=value" lines that step must produce, in order. Many steps call a setter twice with
 * one value: one expected line means the repeat was silent, two mean that it was announced again.
 * The last test ties the separate models to the ServicesViewModel that owns them.
 */
#include "notifyrecorder.h"

#include <VumoUILib/model/systray/servicesviewmodel.h>

#include <testsupport/logcapture.h>

#include <QMetaProperty>

#include <gtest/gtest.h>

namespace {

// Entries differ only in name and the two flags. QVariantMap sorts its keys, which is why the
// expected JSON starts with active and ends with name, whatever the order here.
QVariantMap hinIdentity(const QString &name, bool active, bool authenticated)
{
    return {{"name", name}, {"comment", "Praxis"}, {"active", active}, {"authenticated", authenticated}};
}

// Built without a time zone, so it is local time and its ISO text carries no offset:
// 2031-03-14T09:30:00.
const QDateTime tokenExpiry(QDate(2031, 3, 14), QTime(9, 30));

// Qt's own short system-locale format, which the page shows.
QString shortDate(const QDateTime &date)
{
    // The format follows the locale of the machine, so the expected text is computed and not
    // written out. Push and pop keep the silenced deprecation warning to this one call.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return date.toString(Qt::SystemLocaleShortDate);
    QT_WARNING_POP
}

} // namespace

// The step is announced even when it repeats. A number outside the known steps keeps the text but
// still announces it: after tokenGeneration, 7 announces tokenGeneration again, and on a new model
// -1 announces the initial empty text.
TEST(ADSwissViewModelTest, ExternalStateIsAnnouncedOnEveryReport)
{
    const auto state = [](int value) {
        // value is captured by copy because the returned function runs after state() has ended;
        // the cast lets a row pass numbers that belong to no named step.
        return [value](ADSwissViewModel &m) { m.setExternalState(static_cast<ADSwissViewModel::ADSwissCredentialState>(value)); };
    };
    expectNotifications<ADSwissViewModel>({
        {"each step's text",
         {},
         [](ADSwissViewModel &m) {
             m.setExternalState(ADSwissViewModel::ContactingHin);
             m.setExternalState(ADSwissViewModel::HinProfile);
             m.setExternalState(ADSwissViewModel::HinAuthentication);
             m.setExternalState(ADSwissViewModel::TokenGeneration);
         },
         {"externalState=contactingHin", "externalState=hinProfile", "externalState=hinAuthentication",
          "externalState=tokenGeneration"}},
        {"the same step twice", {},
         [](ADSwissViewModel &m) {
             m.setExternalState(ADSwissViewModel::HinProfile);
             m.setExternalState(ADSwissViewModel::HinProfile);
         },
         {"externalState=hinProfile", "externalState=hinProfile"}},
        {"an unknown step keeps the text", state(ADSwissViewModel::TokenGeneration), state(7),
         {"externalState=tokenGeneration"}},
        {"an unknown step first", {}, state(-1), {"externalState="}},
    });
}

// Setting the expiration date announces two properties, the date first and then its display text,
// and setting the stored date again announces neither.
TEST(ADSwissViewModelTest, SettersAnnounceOnlyChanges)
{
    const QVariantList identities = {hinIdentity("amuster", true, true), hinIdentity("praxis", false, true)};
    const auto withIdentities = [identities](ADSwissViewModel &m) { m.setHinIdentities(identities); };
    const auto withExpiry = [](ADSwissViewModel &m) { m.setExpirationDate(tokenExpiry); };
    expectNotifications<ADSwissViewModel>({
        {"texts",
         {},
         [](ADSwissViewModel &m) {
             // Two rounds make eighteen calls, and the nine expected lines all come from the first
             // round.
             for (int i = 0; i < 2; ++i) {
                 m.setToken("token-1");
                 m.setAuthCode("code-1");
                 m.setActiveHinIdentity("amuster");
                 m.setAuthCodeError("denied");
                 m.setName("Anna Muster");
                 m.setGln("7601000000000");
                 m.setHinClientError("client down");
                 m.setHinContactError("no answer");
                 m.setHinContactProgress("contacting");
             }
         },
         {"token=token-1", "authCode=code-1", "activeHinIdentity=amuster", "authCodeError=denied",
          "name=Anna Muster", "gln=7601000000000", "hinClientError=client down", "hinContactError=no answer",
          "hinContactProgress=contacting"}},
        {"expiration date and its text", {}, withExpiry,
         {"expirationDate=2031-03-14T09:30:00", "expirationDateString=" + shortDate(tokenExpiry)}},
        {"the stored expiration date", withExpiry, withExpiry, {}},
        {"an equal identity list", withIdentities,
         [](ADSwissViewModel &m) {
             // Built anew with the same content, so the silence shows that lists are compared by
             // content, flags included.
             m.setHinIdentities({hinIdentity("amuster", true, true), hinIdentity("praxis", false, true)});
         },
         {}},
        {"an identity that changed", withIdentities,
         [](ADSwissViewModel &m) {
             // Only the second identity's active flag goes from false to true, yet the
             // notification carries the whole list.
             m.setHinIdentities({hinIdentity("amuster", true, true), hinIdentity("praxis", true, true)});
         },
         {"hinIdentities=[{\"active\":true,\"authenticated\":true,\"comment\":\"Praxis\",\"name\":\"amuster\"},"
          "{\"active\":true,\"authenticated\":true,\"comment\":\"Praxis\",\"name\":\"praxis\"}]"}},
    });
}

// The step survives a reset, so externalState is missing from the expected lines. The others come
// in the order in which reset() clears them, and a value that is already empty adds none: with
// just a token stored, the date and its text stay silent.
TEST(ADSwissViewModelTest, ResetEmptiesEverythingButTheStep)
{
    const auto run = [](ADSwissViewModel &m) {
        m.setExternalState(ADSwissViewModel::TokenGeneration);
        m.setToken("token-1");
        m.setAuthCode("code-1");
        m.setActiveHinIdentity("amuster");
        m.setAuthCodeError("denied");
        m.setName("Anna Muster");
        m.setGln("---");
        m.setExpirationDate(tokenExpiry);
        m.setHinIdentities({hinIdentity("amuster", true, true)});
        m.setHinClientError("client down");
        m.setHinContactError("no answer");
        m.setHinContactProgress("contacting");
    };
    const auto reset = [](ADSwissViewModel &m) { m.reset(); };
    expectNotifications<ADSwissViewModel>({
        {"after a run", run, reset,
         {"token=", "authCode=", "activeHinIdentity=", "authCodeError=", "name=", "gln=", "expirationDate=",
          "expirationDateString=", "hinIdentities=[]", "hinClientError=", "hinContactError=",
          "hinContactProgress="}},
        {"without a stored date", [](ADSwissViewModel &m) { m.setToken("token-1"); }, reset, {"token="}},
        {"fresh", {}, reset, {}},
    });

    ADSwissViewModel model;
    run(model);
    model.reset();
    EXPECT_EQ(model.externalState(), "tokenGeneration");
    EXPECT_FALSE(model.expirationDate().isValid());
    EXPECT_EQ(model.expirationDateString(), "");
}

// The status map starts with finished set to true, while the separate registrationFinished
// property starts as false; the two are not the same value.
TEST(MyVaccinesViewModelTest, StartsFinishedAndNotRegistered)
{
    MyVaccinesViewModel model;
    const QVariantMap expected = {{"running", false}, {"success", false},   {"finished", true},
                                  {"registered", false}, {"error", false}, {"message", QString("")}};
    EXPECT_EQ(model.registrationStatus(), expected);
    // Comparing QVariants can convert between types, so the equality above does not by itself
    // prove that message is a string.
    EXPECT_EQ(model.registrationStatus().value("message").type(), QVariant::String);

    const QMetaObject *meta = model.metaObject();
    int flags = 0;
    // Starting at propertyOffset() leaves out inherited properties, and walking the meta-object
    // also reaches boolean properties that are added later.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.type() != QVariant::Bool)
            continue;
        ++flags;
        EXPECT_FALSE(property.read(&model).toBool()) << property.name();
    }
    // Keeps the loop from passing because it found nothing, and makes a new boolean property fail
    // the test until it is counted. The eight are those set in the flags row of the next test.
    EXPECT_EQ(flags, 8);
    EXPECT_EQ(model.credentialAdditionStatus(), "");
    EXPECT_TRUE(model.availableOrganizations().isEmpty());
}

// credentialAdditionStatus is announced on both calls, while the flags, the texts, the
// organisation list and the status map stay silent on a repeat.
TEST(MyVaccinesViewModelTest, SettersAnnounceOnlyChanges)
{
    const QVariantList organizations = {QVariantMap{{"orgId", "1"}, {"orgName", "Praxis A"}}};
    expectNotifications<MyVaccinesViewModel>({
        {"the dialog page is announced on every call",
         {},
         [](MyVaccinesViewModel &m) {
             m.setCredentialAdditionStatus("workingscreen");
             m.setCredentialAdditionStatus("workingscreen");
         },
         {"credentialAdditionStatus=workingscreen", "credentialAdditionStatus=workingscreen"}},
        {"flags",
         {},
         [](MyVaccinesViewModel &m) {
             for (int i = 0; i < 2; ++i) {
                 m.setRegistrationCheckRunning(true);
                 m.setRegistrationRunning(true);
                 m.setRegistrationSucceeded(true);
                 m.setRegistrationFinished(true);
                 m.setRegistrationError(true);
                 m.setRegistered(true);
                 m.setConfigurationRunning(true);
                 m.setImportAskPassword(true);
             }
         },
         {"registrationCheckRunning=true", "registrationRunning=true", "registrationSucceeded=true",
          "registrationFinished=true", "registrationError=true", "registered=true", "configurationRunning=true",
          "importAskPassword=true"}},
        {"texts",
         {},
         [](MyVaccinesViewModel &m) {
             for (int i = 0; i < 2; ++i) {
                 m.setRegistrationCredentialId("cred-1");
                 m.setRegistrationStatusMessage("Checking GLN");
                 m.setConfigurationStatusMessage("Configured");
             }
         },
         {"registrationCredentialId=cred-1", "registrationStatusMessage=Checking GLN",
          "configurationStatusMessage=Configured"}},
        {"organisations",
         {},
         [organizations](MyVaccinesViewModel &m) {
             m.setAvailableOrganizations(organizations);
             m.setAvailableOrganizations(organizations);
         },
         {"availableOrganizations=[{\"orgId\":\"1\",\"orgName\":\"Praxis A\"}]"}},
        {"a changed status map",
         {},
         [](MyVaccinesViewModel &m) {
             // Starting from the model's own map changes just one key. The announced map is
             // complete, with its keys sorted, and the second call passes an equal map and adds
             // nothing.
             QVariantMap status = m.registrationStatus();
             status.insert("registered", true);
             m.setRegistrationStatus(status);
             m.setRegistrationStatus(status);
         },
         {"registrationStatus={\"error\":false,\"finished\":true,\"message\":\"\",\"registered\":true,"
          "\"running\":false,\"success\":false}"}},
    });
}

// These two setters log a call even if the value is equal, so a log entry does not mean that the
// value changed or that a notification followed.
TEST(MyVaccinesViewModelTest, EqualStatusAndOrganisationsAreLoggedButNotAnnounced)
{
    const QString category = QStringLiteral("ch.orlaxe.vumo.vumoui.myvaccinesviewmodel");
    MyVaccinesViewModel model;
    NotifyRecorder recorder(&model);
    testsupport::LogCapture log;

    model.setRegistrationStatus(QVariantMap(model.registrationStatus()));
    model.setAvailableOrganizations(QVariantList());

    EXPECT_TRUE(recorder.events.isEmpty()) << recorder.events.join(", ").toStdString();
    EXPECT_EQ(log.count("setRegistrationStatus() to", category), 1) << log.dump().toStdString();
    EXPECT_EQ(log.count("setAvailableOrganizations() to", category), 1) << log.dump().toStdString();
}

// A reset announces zsrFound before searchFinished, the reverse of the order in which the search
// here sets them. With only the search finished, the three other values are already initial and
// stay silent.
TEST(VeKaViewModelTest, SettersAndResetAnnounceOnlyChanges)
{
    const auto found = [](VeKaViewModel &m) {
        m.setSearchFinished(true);
        m.setZsrFound(true);
        m.setZsr("Z123456");
        m.setName("Praxis Muster");
    };
    const auto reset = [](VeKaViewModel &m) { m.reset(); };
    expectNotifications<VeKaViewModel>({
        {"a search that found a ZSR, reported twice", {},
         [found](VeKaViewModel &m) {
             found(m);
             found(m);
         },
         {"searchFinished=true", "zsrFound=true", "zsr=Z123456", "name=Praxis Muster"}},
        {"reset after a search", found, reset, {"zsrFound=false", "searchFinished=false", "zsr=", "name="}},
        {"reset with only the search finished", [](VeKaViewModel &m) { m.setSearchFinished(true); }, reset,
         {"searchFinished=false"}},
    });
}

TEST(MediWinCBViewModelTest, SettersAnnounceOnlyChanges)
{
    expectNotifications<MediWinCBViewModel>({
        {"three texts",
         {},
         [](MediWinCBViewModel &m) {
             for (int i = 0; i < 2; ++i) {
                 m.setInstallationStatus("ok");
                 m.setAekComLocation("/Users/Shared/aekcom");
                 m.setEZuweisungInstallationStatus("ready");
             }
         },
         {"installationStatus=ok", "aekComLocation=/Users/Shared/aekcom", "eZuweisungInstallationStatus=ready"}},
    });
}

// Each child must be the same object through its getter and its property. The spelling differs in
// one pair: the property is mediWinCBViewModel, the getter mediWinCbViewModel.
TEST(ServicesViewModelTest, PropertiesHandOutTheOwnedViewModels)
{
    ServicesViewModel services;
    const QList<QPair<const char *, QObject *>> children = {
        {"myVaccinesViewModel", services.myVaccinesViewModel()},
        {"veKaViewModel", services.veKaViewModel()},
        {"adSwissViewModel", services.adSwissViewModel()},
        {"mediWinCBViewModel", services.mediWinCbViewModel()},
    };
    for (const auto &child : children) {
        SCOPED_TRACE(child.first);
        ASSERT_NE(child.second, nullptr);
        // As the QObject parent, services deletes its children when it is destroyed, so nobody
        // else may delete them.
        EXPECT_EQ(child.second->parent(), &services);
        // An unknown property name yields an invalid QVariant, whose value is a null pointer, so a
        // renamed property fails here.
        EXPECT_EQ(services.property(child.first).value<QObject *>(), child.second);
    }
}
