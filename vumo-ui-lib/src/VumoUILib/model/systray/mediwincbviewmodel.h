/*
 * Declares a plain holder of three independent texts that can be bound as Qt properties. Each is
 * written through its setter, read through its getter and announced by its own signal; none of
 * them is derived from another.
 */
#pragma once

#include <QObject>
#include <QString>

// The MediWinCB installation as its service page shows it: the installation
// status, the communication folder and the state of the eZuweisung files.
class MediWinCBViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString installationStatus READ installationStatus WRITE setInstallationStatus NOTIFY installationStatusChanged)
    Q_PROPERTY(QString aekComLocation READ aekComLocation WRITE setAekComLocation NOTIFY aekComLocationChanged)
    Q_PROPERTY(QString eZuweisungInstallationStatus READ eZuweisungInstallationStatus WRITE setEZuweisungInstallationStatus NOTIFY eZuweisungInstallationStatusChanged)

public:
    explicit MediWinCBViewModel(QObject *parent = nullptr);
    ~MediWinCBViewModel() override;

    void setInstallationStatus(const QString &installationStatus);
    void setAekComLocation(const QString &aekComLocation);
    void setEZuweisungInstallationStatus(const QString &eZuweisungInstallationStatus);

    // The getters return references to the members, so a caller that needs the old text after a
    // setter call must copy it.
    const QString &installationStatus() const { return m_installationStatus; }
    const QString &aekComLocation() const { return m_aekComLocation; }
    const QString &eZuweisungInstallationStatus() const { return m_eZuweisungInstallationStatus; }

signals:
    // The signals carry their text by value, so a handler that sets a new text does not alter the
    // argument it received.
    void installationStatusChanged(QString installationStatus);
    void aekComLocationChanged(QString aekComLocation);
    void eZuweisungInstallationStatusChanged(QString eZuweisungInstallationStatus);

private:
    // All three start empty, so setting an empty text first announces nothing.
    QString m_installationStatus;
    QString m_aekComLocation;
    QString m_eZuweisungInstallationStatus;
};
