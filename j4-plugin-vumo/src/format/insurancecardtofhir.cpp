#include "format/insurancecardtofhir.h"

#include <fhir/stu3/bundle.h>
#include <fhir/stu3/serialization/fhirtojson.h>
#include <fhir/stu3/util/identifier.h>

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace {

// The card library writes each element on a line of its own, so "(.*)"
// takes exactly one element's text.
const QRegularExpression &idPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<vk-adm:insuredPersonNumber>([0-9]+)</vk-adm:insuredPersonNumber>"));
    return pattern;
}

const QRegularExpression &ahvPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<vk-adm:cardholderIdentifier>([0-9]+)</vk-adm:cardholderIdentifier>"));
    return pattern;
}

// eCH-0044: 1 male, 2 female, as the card library writes them.
const QRegularExpression &sexPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<vk-adm:sex>([12])</vk-adm:sex>"));
    return pattern;
}

const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(QStringLiteral("<vk-adm:officialName>(.*)</vk-adm:officialName>"));
    return pattern;
}

const QRegularExpression &birthDatePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<eCH-0044:yearMonthDay>([0-9]{4}-[0-9]{2}-[0-9]{2})</eCH-0044:yearMonthDay>"));
    return pattern;
}

const QRegularExpression &expiryDatePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<vk-adm:expiryDate>([0-9]{4}-[0-9]{2}-[0-9]{2})</vk-adm:expiryDate>"));
    return pattern;
}

const QRegularExpression &insurerNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<vk-adm:nameOfTheInstitution>(.*)</vk-adm:nameOfTheInstitution>"));
    return pattern;
}

const QRegularExpression &insurerIdPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "<vk-adm:identificationNumberOfTheInstitution>(.*)</vk-adm:identificationNumberOfTheInstitution>"));
    return pattern;
}

// The card library escapes "&", "<" and ">" in element text; this undoes
// exactly that, in one pass, so "&amp;lt;" comes back as "&lt;".
QString unescaped(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const struct
    {
        QLatin1String entity;
        QChar character;
    } entities[] = {
        {QLatin1String("&amp;"), QLatin1Char('&')},
        {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},
    };
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size();) {
        bool replaced = false;
        if (text.at(i) == QLatin1Char('&')) {
            for (const auto &e : entities) {
                if (text.midRef(i, e.entity.size()) == e.entity) {
                    result.append(e.character);
                    i += e.entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            result.append(text.at(i++));
    }
    return result;
}

// Capture 1 of the first match, unescaped; empty without a match.
QString capture(const QRegularExpression &pattern, const QString &text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? unescaped(match.captured(1)) : QString();
}

QJsonObject member(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toObject();
}

} // namespace

InsuranceCardToFhir::InsuranceCardToFhir(const QString &id, const QJsonDocument &cardEvent)
    : m_id(id)
    , m_cardEvent(cardEvent)
{
    // Resources that nothing was read into stay empty, and so not active.
    m_patient.setActive(false);
    m_organization.setActive(false);
    extractData();
}

void InsuranceCardToFhir::extractData()
{
    if (!m_cardEvent.isObject())
        return;
    if (m_id.isEmpty())
        m_id = QStringLiteral("vumocard_%1").arg(QUuid::createUuid().toString());

    const QJsonObject cardReady = member(m_cardEvent.object(), "data").value(QLatin1String("card_ready")).toObject();
    const QJsonObject card = member(cardReady, "card");
    const QString adminData =
        member(member(card, "data"), "pdc_data").value(QLatin1String("adminData")).toString();

    switch (cardReady.value(QLatin1String("card_event_type")).toInt(0)) {
    case CardInserted:
        m_eventCode = CardInserted;
        break;
    case CardRemoved:
        m_eventCode = CardRemoved;
        break;
    default:
        m_eventCode = Unknown;
        break;
    }
    m_readerName = member(card, "reader").value(QLatin1String("name")).toString();

    extractPatient(adminData);
    extractInsurer(adminData);
    extractCoverage();
}

void InsuranceCardToFhir::extractPatient(const QString &adminData)
{
    const QString insuredPersonNumber = capture(idPattern(), adminData);
    if (insuredPersonNumber.isEmpty())
        return;
    const QString ahvNumber = capture(ahvPattern(), adminData);
    const QString sex = capture(sexPattern(), adminData);
    const QString officialName = capture(namePattern(), adminData);
    const QString birthDate = capture(birthDatePattern(), adminData);
    const QString expiryDate = capture(expiryDatePattern(), adminData);

    m_patient.setActive(true);
    m_patient.setId(QStringLiteral("%1_%2").arg(m_id, QStringLiteral("patient")));

    QVector<domain::Identifier> identifiers;
    if (!ahvNumber.isEmpty())
        identifiers.append(domain::util::createAhvIdentifier(ahvNumber));
    domain::Identifier vekaNumber = domain::util::createVekaNrIdentifier(insuredPersonNumber);
    if (!expiryDate.isEmpty()) {
        domain::Period validity;
        validity.setEnd(QDateTime::fromString(expiryDate, QStringLiteral("yyyy-MM-dd")));
        vekaNumber.setPeriod(validity);
    }
    identifiers.append(vekaNumber);
    m_patient.setIdentifier(identifiers);

    if (!sex.isEmpty())
        m_patient.setGender(sex == QLatin1String("1") ? QStringLiteral("male") : QStringLiteral("female"));
    if (!birthDate.isEmpty())
        m_patient.setBirthDate(QDate::fromString(birthDate, QStringLiteral("yyyy-MM-dd")));

    if (!officialName.isEmpty()) {
        domain::HumanName name;
        const QStringList parts = officialName.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() == 2) {
            const QString family = parts.at(0).trimmed();
            const QString given = parts.at(1).trimmed();
            name.setFamily(family);
            name.setGiven({given});
            name.setText(QStringLiteral("%1 %2").arg(given, family));
        } else {
            name.setText(officialName);
        }
        m_patient.setName({name});
    }
}

void InsuranceCardToFhir::extractInsurer(const QString &adminData)
{
    const QRegularExpressionMatch name = insurerNamePattern().match(adminData);
    const QRegularExpressionMatch id = insurerIdPattern().match(adminData);
    m_organization.setActive(true);
    m_organization.setId(QStringLiteral("%1_%2").arg(m_id, QStringLiteral("organization")));
    if (name.hasMatch())
        m_organization.setName(unescaped(name.captured(1)));
    if (id.hasMatch())
        m_organization.setIdentifier({domain::util::createZvvIdentifier(unescaped(id.captured(1)))});
}

void InsuranceCardToFhir::extractCoverage()
{
    m_coverage.setId(QStringLiteral("%1_%2").arg(m_id, QStringLiteral("coverage")));
    const QVector<domain::Identifier> insurers = domain::util::findZvvIdentifier(m_organization.identifier());
    if (!insurers.isEmpty()) {
        domain::Reference payor;
        payor.setIdentifier(insurers.first());
        m_coverage.setPayor(payor);
    }
    const QVector<domain::Identifier> cardNumbers = domain::util::findVekaNrIdentifier(m_patient.identifier());
    if (!cardNumbers.isEmpty()) {
        domain::Reference beneficiary;
        beneficiary.setIdentifier(cardNumbers.first());
        m_coverage.setBeneficiary(beneficiary);
    }
}

QJsonObject InsuranceCardToFhir::getJsonBundle() const
{
    const bool empty = m_cardEvent.isNull() || (m_cardEvent.isObject() && m_cardEvent.object().isEmpty())
        || (m_cardEvent.isArray() && m_cardEvent.array().isEmpty());
    if (empty)
        return QJsonObject();
    domain::Bundle bundle;
    bundle.setType(domain::Bundle::Collection);
    QVector<domain::Bundle::Entry> entries(3);
    entries[0].setResource(m_patient);
    entries[1].setResource(m_organization);
    entries[2].setResource(m_coverage);
    bundle.setEntry(entries);
    return fhir::stu3::FhirToJson(bundle).toJson(fhir::stu3::FhirSerializer::Full);
}
