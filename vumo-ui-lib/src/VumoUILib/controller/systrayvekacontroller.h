#pragma once

// The insurance-card service page: ZSR numbers of a profile and the dialog
// that finds one by GLN. Each slot dispatches one action.

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ApplicationStore;

Q_DECLARE_LOGGING_CATEGORY(systrayvekacontrollerLogging)

class SysTrayVekaController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    SysTrayVekaController(ApplicationStore &store, QObject *parent);

public slots:
    void addZsr(const QString &profileId, const QString &zsr, const QString &name);
    void findZsrByGln(const QString &gln);
    void findNamebyZsr(const QString &zsr);
    void clearZsrDialog();
    void deleteProfileCredential(const QString &profileId, const QString &credentialId);

private:
    ApplicationStore &m_store;
};
