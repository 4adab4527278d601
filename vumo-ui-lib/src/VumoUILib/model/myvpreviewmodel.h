#pragma once

// Whether the previewed patient is known to the vaccination-record service,
// and under which dossier name.

#include <QObject>
#include <QString>

class MyvPreviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString dossierName READ dossierName WRITE setDossierName NOTIFY dossierNameChanged)

public:
    explicit MyvPreviewModel(QObject *parent = nullptr);

    bool connected() const;
    void setConnected(bool connected);
    QString dossierName() const;
    void setDossierName(const QString &dossierName);
    // The dossier name stays.
    void reset();

signals:
    void connectedChanged(bool connected);
    void dossierNameChanged(QString);

private:
    bool m_connected = false;
    QString m_dossierName;
};
