#pragma once

// The vaccination-record service page: certificates of a profile, imported
// from a file or registered by GLN, their organisation, repair and export.
// Each slot dispatches one action filed under the service's key.

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ApplicationStore;

Q_DECLARE_LOGGING_CATEGORY(systraymyvaccinescontrollerLogging)

class SysTrayMyVaccinesController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    SysTrayMyVaccinesController(ApplicationStore &store, QObject *parent);

public slots:
    // A "file:" URL from the file dialog becomes its local path; any other
    // text is a path and passes whole. Without a password the configuration
    // side finds out whether the file needs one.
    void importCredentialFromFile(const QString &profileId, const QString &filePath,
                                  const QString &password = QString());
    void requestRegistrationState(const QString &gln);
    void startRegistration(const QString &profileId, const QString &gln, const QString &code);
    void startRepair(const QString &profileId, const QString &credentialId);
    void setMyvOrganizationForProfile(const QString &profileId, const QString &credentialId, const QString &gln,
                                      const QString &orgId, const QString &orgName);
    void deleteProfileCredential(const QString &profileId, const QString &credentialId);
    void exportCredential(const QString &profileId, const QString &credentialId);

private:
    ApplicationStore &m_store;
};
