/*
 * Keeps the values that a QML dialog binds to as separate members, each with a getter, a setter
 * and a change signal tied together by its property. Data comes in through the setters, which the
 * configuration model's registration and import reports reach, and goes out through the signals
 * and getters. As no member is computed from another here, code that moves the dialog to a new
 * state has to set each value that should differ. ServicesViewModel creates the object and owns it
 * as its parent.
 */
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Only declares the category; one source file has to define it with Q_LOGGING_CATEGORY, or code
// that logs to it does not link.
Q_DECLARE_LOGGING_CATEGORY(myVaccinesViewModelLogging)

// State of the dialog that registers or repairs a vaccination-record
// credential, and of the credential import: the page asked for, the
// registration check of a GLN, the practitioner's organisations and the
// progress texts.
class MyVaccinesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString credentialAdditionStatus READ credentialAdditionStatus WRITE setCredentialAdditionStatus NOTIFY credentialAdditionStatusChanged)
    Q_PROPERTY(QString registrationCredentialId READ registrationCredentialId WRITE setRegistrationCredentialId NOTIFY registrationCredentialIdChanged)
    Q_PROPERTY(bool registrationCheckRunning READ registrationCheckRunning WRITE setRegistrationCheckRunning NOTIFY registrationCheckRunningChanged)
    Q_PROPERTY(bool registrationRunning READ registrationRunning WRITE setRegistrationRunning NOTIFY registrationRunningChanged)
    Q_PROPERTY(QString registrationStatusMessage READ registrationStatusMessage WRITE setRegistrationStatusMessage NOTIFY registrationStatusMessageChanged)
    Q_PROPERTY(bool registrationSucceeded READ registrationSucceeded WRITE setRegistrationSucceeded NOTIFY registrationSucceededChanged)
    Q_PROPERTY(bool registrationFinished READ registrationFinished WRITE setRegistrationFinished NOTIFY registrationFinishedChanged)
    Q_PROPERTY(bool registrationError READ registrationError WRITE setRegistrationError NOTIFY registrationErrorChanged)
    Q_PROPERTY(bool registered READ registered WRITE setRegistered NOTIFY registeredChanged)
    Q_PROPERTY(QVariantList availableOrganizations READ availableOrganizations WRITE setAvailableOrganizations NOTIFY availableOrganizationsChanged)
    Q_PROPERTY(bool configurationRunning READ configurationRunning WRITE setConfigurationRunning NOTIFY configurationRunningChanged)
    Q_PROPERTY(QString configurationStatusMessage READ configurationStatusMessage WRITE setConfigurationStatusMessage NOTIFY configurationStatusMessageChanged)
    Q_PROPERTY(QVariantMap registrationStatus READ registrationStatus WRITE setRegistrationStatus NOTIFY registrationStatusChanged)
    Q_PROPERTY(bool importAskPassword READ importAskPassword WRITE setImportAskPassword NOTIFY importAskPasswordChanged)

public:
    // With a parent the object is deleted along with it; without one its creator has to delete it.
    explicit MyVaccinesViewModel(QObject *parent = nullptr);
    ~MyVaccinesViewModel() override;

    // Announces on every call, so the dialog shows the page asked for again.
    void setCredentialAdditionStatus(QString credentialAdditionStatus);
    // The id outlasts a registration state that brings none: the configuration model's tests
    // expect the former id to stay.
    void setRegistrationCredentialId(const QString &credentialId);
    // A registration state handed to the configuration model ends the check, even if it says the
    // check is running; a bound page then sees true followed by false.
    void setRegistrationCheckRunning(bool checking);
    void setRegistrationRunning(bool running);
    void setRegistrationStatusMessage(const QString &message);
    void setRegistrationSucceeded(bool succeeded);
    void setRegistrationFinished(bool finished);
    void setRegistrationError(const bool &error);
    // A registration state without this entry counts as not registered, so true does not carry
    // over from an earlier state.
    void setRegistered(bool registered);
    // Each entry is a map with "orgId" and "orgName". The configuration model's tests expect the
    // entries ordered by id as text, so "10" comes before "9".
    void setAvailableOrganizations(const QVariantList &organizations);
    void setConfigurationRunning(bool running);
    void setConfigurationStatusMessage(const QString &message);
    // Holds the reported state as a whole map, beside the single values taken from it, such as
    // "message" and "registered".
    void setRegistrationStatus(const QVariantMap &status);
    // Goes up when the vaccination-record service asks for a password and down when its import
    // finishes; the same reports for another service leave it alone.
    void setImportAskPassword(bool importAskPassword);

    // The getters for texts, lists and maps return references to the members, so a caller that
    // needs the value beyond the next setter call has to copy it.
    const QString &credentialAdditionStatus() const { return m_credentialAdditionStatus; }
    bool registrationError() const { return m_registrationError; }
    bool registered() const { return m_registered; }
    bool registrationCheckRunning() const { return m_registrationCheckRunning; }
    bool registrationRunning() const { return m_registrationRunning; }
    bool configurationRunning() const { return m_configurationRunning; }
    bool importAskPassword() const { return m_importAskPassword; }
    bool registrationSucceeded() const { return m_registrationSucceeded; }
    bool registrationFinished() const { return m_registrationFinished; }
    const QString &registrationCredentialId() const { return m_registrationCredentialId; }
    const QVariantList &availableOrganizations() const { return m_availableOrganizations; }
    const QString &registrationStatusMessage() const { return m_registrationStatusMessage; }
    const QString &configurationStatusMessage() const { return m_configurationStatusMessage; }
    const QVariantMap &registrationStatus() const { return m_registrationStatus; }

signals:
    void credentialAdditionStatusChanged(QString credentialAdditionStatus);
    // Qt drops const and & when it normalises a signature, so this still matches connections
    // written for a plain bool, and a queued connection copies the value.
    void registrationErrorChanged(const bool &error);
    void registrationCheckRunningChanged(bool checking);
    void registrationRunningChanged(bool running);
    void configurationRunningChanged(bool running);
    void registrationStatusChanged(QVariantMap status);
    void importAskPasswordChanged(bool importAskPassword);
    // An import of this service added nothing, for this reason.
    void importRefused(QString reason);
    void registeredChanged(bool registered);
    void registrationStatusMessageChanged(QString message);
    void configurationStatusMessageChanged(QString message);
    void registrationSucceededChanged(bool succeeded);
    void registrationFinishedChanged(bool finished);
    void availableOrganizationsChanged(QVariantList orgMap);
    void registrationCredentialIdChanged(QString credentialId);

private:
    QString m_credentialAdditionStatus;
    // A bool member has no value of its own without an initialiser; the strings, list and map
    // below start empty by themselves.
    bool m_registrationError = false;
    bool m_registered = false;
    bool m_registrationCheckRunning = false;
    bool m_registrationRunning = false;
    bool m_configurationRunning = false;
    bool m_importAskPassword = false;
    bool m_registrationSucceeded = false;
    bool m_registrationFinished = false;
    QString m_registrationCredentialId;
    QVariantList m_availableOrganizations;
    QString m_registrationStatusMessage;
    QString m_configurationStatusMessage;
    QVariantMap m_registrationStatus;
};
