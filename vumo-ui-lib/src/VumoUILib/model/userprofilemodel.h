/*
 * Offers the profile to QML as bindable properties, each with a getter, a setter and a change
 * signal that carries the new value. C++ code and QML write through the same setters, so a binding
 * hears of a change from either side.
 */
#pragma once

// The practitioner using the search bar: name, GLN, ZSR number, the chosen
// vaccination-record organisation and all of the user's organisations there.

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(userProfileModelLogging)

class UserProfileModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString gln READ gln WRITE setGln NOTIFY glnChanged)
    Q_PROPERTY(QString zsr READ zsr WRITE setZsr NOTIFY zsrChanged)
    Q_PROPERTY(QString myvOrg READ myvOrg WRITE setMyvOrg NOTIFY myvOrgChanged)
    Q_PROPERTY(QStringList myvOrgs READ myvOrgs WRITE setMyvOrgs NOTIFY myvOrgsChanged)

public:
    explicit UserProfileModel(QObject *parent = nullptr);

    QString name() const;
    void setName(const QString &name);
    QString gln() const;
    void setGln(const QString &gln);
    QString zsr() const;
    void setZsr(const QString &zsr);
    QString myvOrg() const;
    void setMyvOrg(const QString &myvOrg);
    QStringList myvOrgs() const;
    void setMyvOrgs(const QStringList &myvOrgs);
    // Empties all five values. A value that was empty before causes no signal, so resetting a new
    // object is silent.
    void reset();

signals:
    void nameChanged(QString name);
    void glnChanged(QString gln);
    void zsrChanged(QString zsr);
    void myvOrgChanged(QString myvOrg);
    void myvOrgsChanged(QStringList myvOrgs);

private:
    QString m_name;
    QString m_gln;
    QString m_zsr;
    QString m_myvOrg;
    QStringList m_myvOrgs;
};
