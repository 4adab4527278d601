#include "fhir/stu3/serialization/addressfromjson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodfromjson.h"

namespace fhir {
namespace stu3 {

namespace {

void setIfNotEmpty(const QJsonObject &source, const QString &key, domain::Address &target,
                   void (domain::Address::*setter)(QString))
{
    QString value = source.value(key).toString();
    if (!value.isEmpty())
        (target.*setter)(std::move(value));
}

} // namespace

void AddressFromJson::parse()
{
    setIfNotEmpty(m_source, QStringLiteral("use"), m_target, &domain::Address::setUse);
    setIfNotEmpty(m_source, QStringLiteral("type"), m_target, &domain::Address::setType);
    setIfNotEmpty(m_source, QStringLiteral("text"), m_target, &domain::Address::setText);
    // Lines and period are always replaced, unlike the strings.
    m_target.setLine(jsonlists::readStrings(m_source.value(QStringLiteral("line"))));
    setIfNotEmpty(m_source, QStringLiteral("city"), m_target, &domain::Address::setCity);
    setIfNotEmpty(m_source, QStringLiteral("district"), m_target, &domain::Address::setDistrict);
    setIfNotEmpty(m_source, QStringLiteral("state"), m_target, &domain::Address::setState);
    setIfNotEmpty(m_source, QStringLiteral("postalCode"), m_target, &domain::Address::setPostalCode);
    setIfNotEmpty(m_source, QStringLiteral("country"), m_target, &domain::Address::setCountry);

    const QJsonObject periodObject = m_source.value(QStringLiteral("period")).toObject();
    domain::Period period;
    PeriodFromJson(period, periodObject).parse();
    m_target.setPeriod(period);
}

} // namespace stu3
} // namespace fhir
