#pragma once

// The cloud account. Holds what the application store calls; the service's
// own unit completes the sign-in and the token record.

#include <QObject>
#include <QString>

class ConfigurationRepository;

class ConfigurationService : public QObject
{
    Q_OBJECT

public:
    explicit ConfigurationService(ConfigurationRepository &repository) : m_repository(repository) {}

    void initialize() {}
    // Asks the secret storage for the stored cloud-account token and signs in with it.
    virtual void findAccountConfigurations() {}
    // Starts the cloud-account sign-in; the result arrives through signals.
    virtual void login(QString, QString) {}

private:
    ConfigurationRepository &m_repository;
};
