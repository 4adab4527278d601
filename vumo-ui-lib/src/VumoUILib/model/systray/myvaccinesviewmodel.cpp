/*
 * Holds the state of registration, configuration and password request for the vaccination page.
 * Nearly all setters store a value and emit when it differs, so repeated reports stay silent. The
 * registration state exists twice, as one map and as separate properties, and no setter here
 * updates the other form; the caller has to write both.
 */
#include <VumoUILib/model/systray/myvaccinesviewmodel.h>

#include <VumoUILib/model/systray/changedvalue.h>

Q_LOGGING_CATEGORY(myVaccinesViewModelLogging, "ch.orlaxe.vumo.vumoui.myvaccinesviewmodel")

MyVaccinesViewModel::MyVaccinesViewModel(QObject *parent)
    : QObject(parent),
      m_registrationStatus({
          {QStringLiteral("running"), false},
          {QStringLiteral("success"), false},
          {QStringLiteral("finished"), true},
          {QStringLiteral("registered"), false},
          {QStringLiteral("error"), false},
          {QStringLiteral("message"), QString(QLatin1String(""))},
      })
{
}

MyVaccinesViewModel::~MyVaccinesViewModel() = default;

void MyVaccinesViewModel::setCredentialAdditionStatus(QString credentialAdditionStatus)
{
    // Stored and announced without a comparison: reporting the same status twice sends two
    // signals, so a page can react to a repeated result.
    m_credentialAdditionStatus = credentialAdditionStatus;
    emit credentialAdditionStatusChanged(m_credentialAdditionStatus);
}

void MyVaccinesViewModel::setRegistrationCredentialId(const QString &credentialId)
{
    if (storeIfChanged(m_registrationCredentialId, credentialId))
        emit registrationCredentialIdChanged(m_registrationCredentialId);
}

void MyVaccinesViewModel::setRegistrationCheckRunning(bool checking)
{
    if (storeIfChanged(m_registrationCheckRunning, checking))
        emit registrationCheckRunningChanged(m_registrationCheckRunning);
}

void MyVaccinesViewModel::setRegistrationRunning(bool running)
{
    if (storeIfChanged(m_registrationRunning, running))
        emit registrationRunningChanged(m_registrationRunning);
}

void MyVaccinesViewModel::setRegistrationStatusMessage(const QString &message)
{
    // Leaves the "message" key of the status map alone; ConfigurationModel writes the two
    // together.
    if (storeIfChanged(m_registrationStatusMessage, message))
        emit registrationStatusMessageChanged(m_registrationStatusMessage);
}

void MyVaccinesViewModel::setRegistrationSucceeded(bool succeeded)
{
    if (storeIfChanged(m_registrationSucceeded, succeeded))
        emit registrationSucceededChanged(m_registrationSucceeded);
}

void MyVaccinesViewModel::setRegistrationFinished(bool finished)
{
    if (storeIfChanged(m_registrationFinished, finished))
        emit registrationFinishedChanged(m_registrationFinished);
}

void MyVaccinesViewModel::setRegistrationError(const bool &error)
{
    if (storeIfChanged(m_registrationError, error))
        emit registrationErrorChanged(m_registrationError);
}

void MyVaccinesViewModel::setRegistered(bool registered)
{
    if (storeIfChanged(m_registered, registered))
        emit registeredChanged(m_registered);
}

void MyVaccinesViewModel::setAvailableOrganizations(const QVariantList &organizations)
{
    qCDebug(myVaccinesViewModelLogging) << "setAvailableOrganizations() to" << organizations;
    // Lists compare entry by entry, so the same organisations in another order count as a change.
    // ConfigurationModel builds the list in key order, which keeps an unchanged report silent.
    if (storeIfChanged(m_availableOrganizations, organizations))
        emit availableOrganizationsChanged(m_availableOrganizations);
}

void MyVaccinesViewModel::setConfigurationRunning(bool running)
{
    if (storeIfChanged(m_configurationRunning, running))
        emit configurationRunningChanged(m_configurationRunning);
}

void MyVaccinesViewModel::setConfigurationStatusMessage(const QString &message)
{
    if (storeIfChanged(m_configurationStatusMessage, message))
        emit configurationStatusMessageChanged(m_configurationStatusMessage);
}

void MyVaccinesViewModel::setRegistrationStatus(const QVariantMap &status)
{
    qCDebug(myVaccinesViewModelLogging) << "setRegistrationStatus() to" << status;
    // The map is compared and replaced as a whole. If just "message" goes from empty to "Done",
    // the complete map is announced, and a key missing from the new map is gone; callers therefore
    // start from a copy of the current one.
    if (storeIfChanged(m_registrationStatus, status))
        emit registrationStatusChanged(m_registrationStatus);
}

void MyVaccinesViewModel::setImportAskPassword(bool importAskPassword)
{
    // Asking again while the flag is still true emits nothing; importCredentialsFinished lowers
    // it.
    if (storeIfChanged(m_importAskPassword, importAskPassword))
        emit importAskPasswordChanged(m_importAskPassword);
}
