#pragma once

#include <QObject>
#include <QString>

// State of the dialog that adds a ZSR number to a profile: whether the GLN
// search has answered, whether it found a ZSR, and the ZSR with its name.
class VeKaViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString zsr READ zsr NOTIFY zsrChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool zsrFound READ zsrFound WRITE setZsrFound NOTIFY zsrFoundChanged)
    Q_PROPERTY(bool searchFinished READ searchFinished WRITE setSearchFinished NOTIFY searchFinishedChanged)

public:
    explicit VeKaViewModel(QObject *parent = nullptr);
    ~VeKaViewModel() override;

    // Back to the values after construction, announcing only what changes.
    void reset();

    void setZsrFound(const bool &zsrFound);
    void setSearchFinished(const bool &searchFinished);
    void setZsr(const QString &zsr);
    void setName(const QString &name);

    bool searchFinished() const { return m_searchFinished; }
    bool zsrFound() const { return m_zsrFound; }
    const QString &zsr() const { return m_zsr; }
    const QString &name() const { return m_name; }

signals:
    void searchFinishedChanged(const bool &searchFinished);
    void zsrChanged(QString zsr);
    void nameChanged(QString name);
    void zsrFoundChanged(const bool &zsrFound);

private:
    bool m_searchFinished = false;
    bool m_zsrFound = false;
    QString m_zsr;
    QString m_name;
};
