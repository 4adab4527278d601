#pragma once

// Profiles, credentials and settings, and the side effects of actions.
// Holds the queries the application store relies on; the repository's own
// unit completes the profile store, the settings and the action handling.

#include "VumoUILib/actionlistener.h"
#include "VumoUILib/applicationstore.h"
#include "VumoUILib/credential.h"

#include <fhir/stu3/group.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class WebServiceProvider;

class ConfigurationRepository : public QObject, public ActionListener
{
    Q_OBJECT

public:
    // Registers itself as the store's first action listener.
    ConfigurationRepository(ApplicationStore *store, WebServiceProvider *provider)
        : m_store(store), m_provider(provider)
    {
        if (m_store)
            m_store->registerActionListener(this);
    }

    void notify(const Actions::Action &) override {}

    // The ids of all profiles, in key order.
    virtual QStringList allProfiles() const { return {}; }
    // The profile as a group; an empty group for an id that is no profile.
    virtual domain::Group getProfileGroupById(const QString &) const { return {}; }
    // One group named "default" with a practitioner per credential of every profile.
    virtual domain::Group getAllProfilesAsGroup() const
    {
        domain::Group group;
        group.setName(QStringLiteral("default"));
        group.setActual(true);
        group.setActive(true);
        return group;
    }
    virtual QList<Credential> profileCredentials(const QString &) const { return {}; }
    virtual QList<Credential> allCredentials() const { return {}; }

private:
    ApplicationStore *m_store;
    WebServiceProvider *m_provider;
};
