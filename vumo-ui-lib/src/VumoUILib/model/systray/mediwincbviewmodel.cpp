/*
 * Stores three texts for a page and announces each when it differs from the stored one.
 */
#include <VumoUILib/model/systray/mediwincbviewmodel.h>

#include <VumoUILib/model/systray/changedvalue.h>

MediWinCBViewModel::MediWinCBViewModel(QObject *parent) : QObject(parent) {}

MediWinCBViewModel::~MediWinCBViewModel() = default;

void MediWinCBViewModel::setInstallationStatus(const QString &installationStatus)
{
    // The value is stored before the signal goes out, so a handler that calls the getter reads the
    // new text; the same order holds in the setters below.
    if (storeIfChanged(m_installationStatus, installationStatus))
        emit installationStatusChanged(m_installationStatus);
}

void MediWinCBViewModel::setAekComLocation(const QString &aekComLocation)
{
    if (storeIfChanged(m_aekComLocation, aekComLocation))
        emit aekComLocationChanged(m_aekComLocation);
}

void MediWinCBViewModel::setEZuweisungInstallationStatus(const QString &eZuweisungInstallationStatus)
{
    if (storeIfChanged(m_eZuweisungInstallationStatus, eZuweisungInstallationStatus))
        emit eZuweisungInstallationStatusChanged(m_eZuweisungInstallationStatus);
}
