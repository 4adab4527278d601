#pragma once

// The profiles of the tray's overview page: create, rename, make default and
// delete. Each slot dispatches one action; the results come back through the
// configuration model.

#include <QObject>
#include <QString>

class ApplicationStore;

class SysTrayProfilesController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    SysTrayProfilesController(ApplicationStore &store, QObject *parent);

public slots:
    void deleteProfile(const QString &id);
    void createProfile(const QString &gln, const QString &name);
    void updateProfile(const QString &id, const QString &name);
    void setProfileAsDefault(const QString &id);

private:
    ApplicationStore &m_store;
};
