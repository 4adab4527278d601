/*
 * Stores the profile values and announces their changes. A setter passes the new value to
 * updateValue(), which stores it and tells whether it differed; only then does the signal go out,
 * carrying the stored value.
 */
#include "userprofilemodel.h"

#include "valueupdate.h"

using model::updateValue;

Q_LOGGING_CATEGORY(userProfileModelLogging, "ch.orlaxe.vumo.vumoui.userprofilemodel")

UserProfileModel::UserProfileModel(QObject *parent) : QObject(parent) {}

QString UserProfileModel::name() const
{
    return m_name;
}

void UserProfileModel::setName(const QString &name)
{
    if (updateValue(m_name, name))
        emit nameChanged(m_name);
}

QString UserProfileModel::gln() const
{
    return m_gln;
}

void UserProfileModel::setGln(const QString &gln)
{
    if (updateValue(m_gln, gln))
        emit glnChanged(m_gln);
}

QString UserProfileModel::zsr() const
{
    return m_zsr;
}

void UserProfileModel::setZsr(const QString &zsr)
{
    if (updateValue(m_zsr, zsr))
        emit zsrChanged(m_zsr);
}

QString UserProfileModel::myvOrg() const
{
    return m_myvOrg;
}

void UserProfileModel::setMyvOrg(const QString &myvOrg)
{
    if (updateValue(m_myvOrg, myvOrg))
        emit myvOrgChanged(m_myvOrg);
}

QStringList UserProfileModel::myvOrgs() const
{
    return m_myvOrgs;
}

void UserProfileModel::setMyvOrgs(const QStringList &myvOrgs)
{
    if (updateValue(m_myvOrgs, myvOrgs))
        emit myvOrgsChanged(m_myvOrgs);
}

void UserProfileModel::reset()
{
    // Clearing through the setters keeps fields that are already empty silent. The order of these
    // calls is the order in which listeners receive the signals, and a test compares it.
    setGln(QString());
    setMyvOrg(QString());
    setMyvOrgs(QStringList());
    setName(QString());
    setZsr(QString());
}
