/*
 * Asks the local client for its identities and turns the XML answer into a list of maps. send()
 * starts the request, m_call leads to requestDone(), and readAnswer() passes the body of an
 * accepted answer on to parseResponse(). The parsing is a descent in which each helper starts on
 * an element's start tag and leaves the reader on the matching end tag. The loops rely on that: a
 * helper that stopped early or read too far would make them miss or misread the elements after it.
 */
#include "getlocalhinidentities.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QVariantMap>
#include <QXmlStreamReader>

Q_LOGGING_CATEGORY(getLocalHinIdentitiesLogging, "ch.orlaxe.vumo.vumoui.getlocalhinidentities")

namespace {

// Reads the text of the field element the reader stands on and leaves the
// reader on its end tag. Only character data right after the start tag
// counts; anything else leaves the value alone.
void readField(QXmlStreamReader &xml, QString &value)
{
    xml.readNext();
    if (xml.isCharacters())
        value = xml.text().toString();
    // An empty element such as <name/> is already at its end here, and reading on would consume
    // the tags that follow.
    if (xml.isEndElement())
        return;
    // A nested element or comment must not end the identity early.
    int depth = xml.isStartElement() ? 2 : 1;
    // Depth counts the end tags still due. After plain text it is 1, and the field's own end tag
    // brings it to 0. For <name><b>x</b></name> it starts at 2, drops to 1 at </b> and to 0 at
    // </name>. Broken XML gives Invalid and ends the loop.
    while (depth > 0 && xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isEndElement())
            --depth;
        else if (xml.isStartElement())
            ++depth;
    }
}

// Fields may come in any order, and a missing one stays an empty string. If a field is repeated,
// the last one with text counts.
QVariantMap readIdentity(QXmlStreamReader &xml)
{
    QString name;
    QString comment;
    QString active;
    QString authenticated;
    while (xml.readNextStartElement()) {
        // The name refers to the reader's own data, so it is compared before the reader moves on;
        // only the branch chosen advances it.
        const QStringRef element = xml.name();
        if (element == QLatin1String("name"))
            readField(xml, name);
        else if (element == QLatin1String("comment"))
            readField(xml, comment);
        else if (element == QLatin1String("active"))
            readField(xml, active);
        else if (element == QLatin1String("authenticated"))
            readField(xml, authenticated);
        else
            xml.skipCurrentElement();
    }
    // Only the exact text "true" counts as true; "TRUE", "1", an empty or a missing field all give
    // false.
    return QVariantMap{{QStringLiteral("name"), name},
                       {QStringLiteral("comment"), comment},
                       {QStringLiteral("active"), active == QLatin1String("true")},
                       {QStringLiteral("authenticated"), authenticated == QLatin1String("true")}};
}

} // namespace

GetLocalHinIdentities::GetLocalHinIdentities(QString baseUrl, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager ? manager : new QNetworkAccessManager(this))
    , m_baseUrl(std::move(baseUrl))
    , m_call(this, getLocalHinIdentitiesLogging())
{
}

void GetLocalHinIdentities::send()
{
    QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("/clientapi/identities"), QUrl::TolerantMode));
    // A redirect is not followed but judged by its own status, which is not the 200 that
    // readAnswer() asks for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_manager->get(request);
    qCDebug(getLocalHinIdentitiesLogging) << "send() request url:" << request.url().toString();
    m_call.watch(reply, &GetLocalHinIdentities::requestDone);
}

void GetLocalHinIdentities::requestDone()
{
    deleteLater();
    m_call.finish();
    const webservice::request::Reading<QVariantList> reading = readAnswer(m_call.answerToRead());
    if (!reading.ok) {
        emit error(reading.error);
        return;
    }
    emit done(reading.value);
}

webservice::request::Reading<QVariantList> GetLocalHinIdentities::readAnswer(
    const webservice::request::Received &received)
{
    webservice::request::Reading<QVariantList> reading;
    const hin::OutsideCall::Answer answer = hin::OutsideCall::judge(
        received,
        {{200}, QLatin1String("application/xml"), QLatin1String("Error encountered getting HIN client identities.")},
        staticMetaObject.className(), getLocalHinIdentitiesLogging());
    if (!answer.ok) {
        reading.error = answer.message;
        return reading;
    }
    // An accepted answer that holds no identities is still a success and gives an empty list.
    reading.value = parseResponse(answer.body);
    qCDebug(getLocalHinIdentitiesLogging) << "Found" << reading.value.size() << "identities.";
    reading.ok = true;
    return reading;
}

QVariantList GetLocalHinIdentities::parseResponse(const QByteArray &body)
{
    QVariantList identities;
    QXmlStreamReader xml(body);
    // This is only logged; the checks below decide whether anything is read.
    if (xml.readNext() != QXmlStreamReader::StartDocument)
        qCDebug(getLocalHinIdentitiesLogging) << "Not a xml doc.";
    // The first test matters because readNextStartElement() would step past a start tag the reader
    // already stands on. Without any root element the list stays empty.
    if (!xml.isStartElement() && !xml.readNextStartElement())
        return identities;
    if (xml.name() != QLatin1String("identities"))
        return identities;
    // Ends at the root's end tag or at an XML error. Other children are skipped with all they
    // contain, so an "identity" nested inside one of them is not picked up.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("identity"))
            identities.append(readIdentity(xml));
        else
            xml.skipCurrentElement();
    }
    return identities;
}
