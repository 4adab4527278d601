#pragma once

// Between the local-service link and the application core: passes on what
// the provider reports (card readers, reachability of the vaccination-record
// service, synchronisation), hands the practitioner's credentials to the
// provider for publication and starts the dossier and access requests the
// store asks for, reporting their outcome. Keeps no request: each deletes
// itself after its answer, and results come in the order of the answers.

#include <VumoUILib/actionlistener.h>
#include <VumoUILib/credential.h>

#include <fhir/stu3/operationoutcome.h>
#include <fhir/stu3/patient.h>

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVector>

class WebServiceProvider;

Q_DECLARE_LOGGING_CATEGORY(webServiceRepositoryLogging)

class WebServiceRepository : public QObject, public ActionListener
{
    Q_OBJECT

public:
    // The provider is not owned and must outlive the repository.
    explicit WebServiceRepository(WebServiceProvider &provider, QObject *parent = nullptr);

    // Each call publishes the list once, an empty one too.
    void setCredentials(const QVector<Credential> &credentials);
    // Actions reach this repository only through the store's signals.
    void notify(const Actions::Action &action) override;

    // The request reads the patient before this returns.
    void onCreateMyvDossierRequested(const domain::Patient &patient);
    void onMyvAccessRequested(const QString &myvId, const QString &gln, const QString &org, const QString &card);

    // Emit on every call, changed or not.
    void setMyvAccessible(bool accessible);
    void setMyvAccessibleStatusMessage(const QString &message);
    // Each emits readerStatusChanged with all three stored fields, only when
    // its own field changes.
    void setReaderStatus(const QString &status);
    void setReaderStatusType(const QString &type);
    void setReaderStatusMessage(const QString &message);

signals:
    void credentialsChanged(QVector<Credential> credentials);
    void readerStatusChanged(QString status, QString type, QString message);
    void myvAccessibleChanged(bool accessible);
    void myvAccessibleStatusMessageChanged(QString message);
    void myvServicePresentChanged(bool present);
    void serviceIsSynchronizingChanged(bool synchronizing);
    void createMyvDossierSuccess(domain::Patient patient);
    void createMyvDossierError(QString message);
    void myvAccessRequestSuccess();
    void myvAccessRequestError(int httpCode, QString message, domain::OperationOutcome operationOutcome);

private:
    void publishCredentials(const QVector<Credential> &credentials);
    void storeReaderField(QString &field, const QString &value);

    WebServiceProvider &m_provider;
    QString m_readerStatus;
    QString m_readerStatusType;
    QString m_readerStatusMessage;
};
