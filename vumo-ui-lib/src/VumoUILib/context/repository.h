#pragma once

// Keeps the library's patient context in step with the context the local
// service keeps for it: publishes the current patient and user profile (and
// the consumption of action requests), follows the context by long poll and
// turns every context that arrives into the signals of its Provider.
//
// One zero-delay timer paces the loop: each run either publishes what is
// pending or, with nothing pending, opens the long poll. At most one long
// poll and one publication are open at a time. After an error the loop runs
// again after a pause and first publishes the current patient and user
// again; without an id (the creation failed) that run creates it.
//
// A restarted service holds none of the former process's contexts, and a
// poll on such an id waits for ever (another client may store a context
// under it), even one the network layer sent again on its own after the
// connection broke. So whenever the connections to the service suggest a new
// process (a request failed for want of a connection, a new connection was
// made), the loop asks whether the context still exists before it goes on;
// when it does not, it creates a new one, publishes patient and user to it
// (the credentials follow the new id) and polls that.

#include <VumoUILib/actionrequest.h>
#include <VumoUILib/context/provider.h>
#include <VumoUILib/webservice/request/checkcontext.h>

#include <fhir/stu3/consent.h>
#include <fhir/stu3/coverage.h>
#include <fhir/stu3/group.h>
#include <fhir/stu3/immunizationrecommendation.h>
#include <fhir/stu3/organization.h>
#include <fhir/stu3/parameters.h>
#include <fhir/stu3/patient.h>
#include <fhir/stu3/resource.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

namespace webservice {
class LocalContextProvider;
} // namespace webservice

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUiLibContextServiceRepositoryLogging)

namespace context {

class Repository : public QObject
{
    Q_OBJECT

public:
    // The loop's pause after an error before it runs again.
    static constexpr int defaultRetryInterval = 5000;

    Repository();
    ~Repository() override;

    // Takes the handle (not owned) and follows its answers. A handle given
    // earlier is replaced.
    void reconnectToLocalContextProvider(webservice::LocalContextProvider *localContextProvider);
    // Creates the context at the local service, waiting for the answer (at
    // most 30 s), and starts the loop.
    void initialize();

    Provider &provider() { return m_provider; }
    const domain::Patient &patient() const { return m_patient; }

    // Publish what changed, decided on the FHIR JSON of the values.
    void setPatient(const domain::Patient &patient);
    void clearPatient();
    void setUserProfile(const domain::Group &group);
    void clearUserProfile();

    // The matching items by resource id. The map owns the resources; those
    // that leave it are freed once the signal announcing the change has
    // returned, and a resource not taken at once.
    QString addItem(domain::Resource *item);
    QList<QString> addItems(QVector<domain::Resource *> items);
    void updateItem(const QString &id, domain::Resource *item);
    void insertItem(domain::Resource *item);
    void insertItems(QVector<domain::Resource *> items);
    void deleteItem(const QString &id);
    void clearItems();
    domain::Resource *getItemById(const QString &id) const;

    void setRetryInterval(int msecs) { m_retryTimer.setInterval(msecs); }

    // Takes a context as the service answers it: its matching items, card
    // content and action requests become the provider's state and signals.
    void onServiceContextChanged(const QJsonObject &context);

private:
    void publishPatient(const domain::Patient &patient);
    void publishUserProfile(const domain::Group &group);
    void synchronise();
    void createContext();
    void setServiceAvailable(bool available, const QString &message);
    void onCreateContextSuccess();
    void onCreateContextError(const QString &message);
    void onGetContextSuccess(const QJsonObject &context);
    void onGetContextError(const QString &message);
    void onSetContextSuccess();
    void onSetContextError(const QString &message);
    // The service may be a new process: check the context now, or at the
    // loop's next run when a request is open that the check must not cross.
    void verifyContext();
    void startCheck();
    void onContextChecked(webservice::request::CheckContext::Outcome outcome, const QString &message);
    // The loop stopped on an error: announce it and run again after the pause.
    void retryAfter(const QString &message);

    void handleMatchingItems(const QJsonArray &items);
    void handleCardContent(const QJsonArray &content);
    void handleActions(const QJsonArray &actions);
    void updateMatchingItems(const QVector<domain::Patient> &patients, const QVector<domain::Coverage> &coverages,
                             const QVector<domain::Organization> &organizations,
                             const QVector<domain::ImmunizationRecommendation> &recommendations,
                             const QVector<domain::Consent> &consents);
    void setCardContent(const domain::Patient &patient);
    void updateActions(const QVector<domain::Parameters> &actions);

    QPointer<webservice::LocalContextProvider> m_localContextProvider;
    Provider m_provider;
    QJsonObject m_pendingPublication;
    QDateTime m_lastPublication;
    QTimer m_timer;
    QMap<QString, domain::Resource *> m_items;
    QVector<ActionRequest> m_actions;
    domain::Patient m_patient;
    domain::Group m_userProfile;
    domain::Patient m_cardContent;
    bool m_serviceAvailable = false;
    QString m_serviceMessage;

    // The loop's own state: which request is open, the members of the open
    // publication (back to pending when it fails), the pause after an error
    // and whether the next run publishes patient and user again.
    QTimer m_retryTimer;
    bool m_creating = false;
    bool m_polling = false;
    bool m_publishing = false;
    bool m_republish = false;
    QJsonObject m_publication;
    // Whether the context must be checked before the loop goes on, whether
    // a check is open, and whether a connection failed since the last one.
    bool m_verify = false;
    bool m_checking = false;
    bool m_connectionLost = false;
};

} // namespace context
