#pragma once

// The MediWinCB service page: where the practice software exchanges files
// and the installation of the eZuweisung part. Each slot dispatches one action.

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class ApplicationStore;

Q_DECLARE_LOGGING_CATEGORY(systraymediwincbcontrollerLogging)

class SysTrayMediWinCBController : public QObject
{
    Q_OBJECT

public:
    // The store outlives the controller.
    SysTrayMediWinCBController(ApplicationStore &store, QObject *parent);

public slots:
    // The location goes on exactly as the page gives it.
    void setAekComLocation(const QString &location);
    void installADSwissEZuweisung();

private:
    ApplicationStore &m_store;
};
