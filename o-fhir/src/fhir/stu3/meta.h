#pragma once

#include "fhir/stu3/coding.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace domain {

class Meta
{
public:
    Meta() = default;

    const QString &versionId() const { return m_versionId; }
    void setVersionId(QString versionId) { m_versionId = std::move(versionId); }
    const QDateTime &lastUpdated() const { return m_lastUpdated; }
    void setLastUpdated(const QDateTime &lastUpdated) { m_lastUpdated = lastUpdated; }
    // One profile URI, not a list.
    const QString &profile() const { return m_profile; }
    void setProfile(const QString &profile) { m_profile = profile; }
    const QVector<Coding> &security() const { return m_security; }
    void setSecurity(QVector<Coding> security) { m_security = std::move(security); }
    const QVector<Coding> &tag() const { return m_tag; }
    void setTag(QVector<Coding> tag) { m_tag = std::move(tag); }

    Coding &appendTag(Coding coding);

private:
    QString m_versionId;
    QDateTime m_lastUpdated;
    QString m_profile;
    QVector<Coding> m_security;
    QVector<Coding> m_tag;
};

} // namespace domain
