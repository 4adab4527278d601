/*
 * Builds a real store on replaceable surroundings, so that tests can dispatch actions without a
 * keychain or a cloud account. The repository answers from maps filled by the test, while the
 * account service and the store subclass write down outgoing calls in place of making them. The
 * fixture creates these parts in dependency order and gives each test its own set. A test usually
 * fills the repository, sets patient and profile with the small builders at the end, dispatches,
 * and then reads the recorded lists.
 */
#pragma once

// A store on answers the test chooses, and a log of every signal it emits.

#include <VumoUILib/applicationstore.h>
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/settingservice.h>

#include <fhir/stu3/metatypes.h>
#include <fhir/stu3/util/identifier.h>
#include <testsupport/tempenvironment.h>

#include <QMetaMethod>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace storetest {

// Profiles and credentials the test sets; queries answer from them.
class Repository : public ConfigurationRepository
{
public:
    // The base class gets null for both arguments; the overrides below read only this class's own
    // maps.
    Repository() : ConfigurationRepository(nullptr, nullptr) {}

    // Adding an id again replaces both its group and its credentials, so the two maps stay in
    // step.
    void addProfile(const QString &id, const QString &name, const QList<Credential> &credentials = {})
    {
        domain::Group group;
        group.setId(id);
        group.setName(name);
        profiles.insert(id, group);
        profileCredentialLists.insert(id, credentials);
    }

    QStringList allProfiles() const override { return profiles.keys(); }
    // An unknown id gives a default group and no error.
    domain::Group getProfileGroupById(const QString &id) const override { return profiles.value(id); }
    domain::Group getAllProfilesAsGroup() const override
    {
        domain::Group group;
        group.setName(QStringLiteral("default"));
        group.setQuantity(static_cast<unsigned int>(allCredentials().size()));
        return group;
    }
    // Counts each call, so a test can show that the store did not ask. allCredentials() is not
    // counted.
    QList<Credential> profileCredentials(const QString &id) const override
    {
        ++credentialQueries;
        return profileCredentialLists.value(id);
    }
    // Joins the lists in the order of the profile ids. A credential held by two profiles appears
    // twice.
    QList<Credential> allCredentials() const override
    {
        QList<Credential> all;
        for (const QList<Credential> &credentials : profileCredentialLists)
            all += credentials;
        return all;
    }

    QMap<QString, domain::Group> profiles;
    QMap<QString, QList<Credential>> profileCredentialLists;
    // Mutable because the counting query is const.
    mutable int credentialQueries = 0;
};

// Records the calls the store makes of the cloud account.
class AccountService : public ConfigurationService
{
public:
    explicit AccountService(ConfigurationRepository &repository) : ConfigurationService(repository) {}

    void findAccountConfigurations() override { calls << QStringLiteral("findAccountConfigurations"); }
    // Keeps the password in plain text so that a test can check what was handed over. No login
    // takes place and no result is reported.
    void login(QString name, QString password) override
    {
        calls << QStringLiteral("login %1 %2").arg(name, password);
    }

    QStringList calls;
};

// A store whose keychain preferences are recorded as "<address> <reference>"
// and answered with `preferenceResult`.
class RecordingStore : public ApplicationStore
{
public:
    using ApplicationStore::ApplicationStore;

    QStringList preferences;
    bool preferenceResult = true;

protected:
    // Records the attempt before answering, so refused preferences appear in the list too. An
    // empty reference leaves a trailing space after the address.
    bool preferIdentityForUrl(const QString &url, const QByteArray &persistentReference) override
    {
        preferences << url + QLatin1Char(' ') + QString::fromLatin1(persistentReference);
        return preferenceResult;
    }
};

// Records the name of every signal of an object, in emission order.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(QObject *source)
    {
        const QMetaObject *meta = source->metaObject();
        // Starting at methodOffset() skips inherited signals such as destroyed(). RecordingStore
        // has no Q_OBJECT, so its meta object is that of ApplicationStore and the store's signals
        // are found; adding the macro there would move the offset past them.
        for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
            const QMetaMethod method = meta->method(index);
            // The signals are known only at run time, hence the connection by QMetaMethod. The
            // slot takes no arguments and therefore fits a signal of whatever signature.
            if (method.methodType() == QMetaMethod::Signal)
                connect(source, method, this, metaObject()->method(metaObject()->indexOfSlot("record()")));
        }
    }

    QStringList names;

    // Only the named signals, in order.
    QStringList only(const QStringList &wanted) const
    {
        // Repeated emissions are kept, so a test can check how often a signal came as well as the
        // order.
        QStringList filtered;
        for (const QString &name : names) {
            if (wanted.contains(name))
                filtered << name;
        }
        return filtered;
    }

public slots:
    // sender() and senderSignalIndex() are meaningful only while a signal is being delivered to
    // this slot; a direct call would have no sender to ask.
    void record() { names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }
};

class StoreTest : public ::testing::Test
{
protected:
    // Runs once the members exist but before the test body, so the domain types are registered by
    // the time an action is dispatched.
    StoreTest() { domain::registerMetaTypes(); }

    // The repository makes its profiles folder under the data location.
    testsupport::TempEnvironment environment;
    // Declaration order is construction order: the environment comes before the repository, and
    // the store comes last because it takes the other four. Destruction runs the other way round.
    Repository repository;
    AccountService configurationService{repository};
    SettingService settingService;
    ApplicationModel applicationModel;
    RecordingStore store{configurationService, repository, settingService, applicationModel};
};

// Without a family name the patient gets no name entry at all, not an empty one.
inline domain::Patient patientWith(const QString &id, const QString &family = QString())
{
    domain::Patient patient;
    patient.setId(id);
    if (!family.isEmpty()) {
        domain::HumanName name;
        name.setFamily(family);
        patient.setName({name});
    }
    return patient;
}

// Serves both as a user profile, matched by its id, and as a store item that is not a patient.
inline domain::Group groupWith(const QString &id, const QString &name)
{
    domain::Group group;
    group.setId(id);
    group.setName(name);
    return group;
}

// A consent of the card's patient to the organisation at the
// vaccination-record service.
inline domain::Consent consentFor(const QString &card, const QString &organisation, const QString &id = QString())
{
    // Both sides are named by identifier and not by a resource address: the patient by card
    // number, the organisation by its id under the vaccination record's system.
    domain::Consent consent;
    consent.setId(id);
    domain::Reference patientReference;
    patientReference.setIdentifier(domain::util::createVekaNrIdentifier(card));
    consent.setPatient(patientReference);
    domain::Reference organisationReference;
    organisationReference.setIdentifier(domain::Identifier(VumoUILib::buildconstants::myvOrganizationSystem(), organisation));
    domain::Consent::Actor actor;
    actor.setReference(organisationReference);
    consent.setActor(actor);
    return consent;
}

} // namespace storetest
