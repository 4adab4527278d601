#pragma once

// Progress of the creation of a dossier at the vaccination-record service,
// as its dialog shows it: "InProgress" (with an empty message), then
// "Success" or "Error" (with the error text).

#include <QObject>
#include <QString>

class MyVaccinesCreateDossierDialogModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)

public:
    explicit MyVaccinesCreateDossierDialogModel(QObject *parent = nullptr);

    QString state() const;
    void setState(const QString &state);
    QString statusMessage() const;
    void setStatusMessage(const QString &message);
    // Back to "InProgress" with an empty message.
    void reset();

signals:
    void stateChanged(QString state);
    void statusMessageChanged(QString message);

private:
    QString m_state;
    QString m_statusMessage;
};
