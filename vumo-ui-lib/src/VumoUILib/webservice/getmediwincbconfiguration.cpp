/*
 * Fetches the MediWinCB configuration from the local service and checks its JSON before handing it
 * on. A reply passes from requestDone() to readAnswer(), where the shared rules judge it first;
 * only an accepted body reaches readMediWinCBConfiguration(). That function takes the logging
 * category as a parameter, so other requests with the same answer format can use it under their
 * own category.
 */
#include "getmediwincbconfiguration.h"

#include <structure/chunk/configurationpublished.h>

#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(GetMediWinCBConfigurationLogging, "ch.orlaxe.vumo.vumoui.getmediwincbconfiguration")

using webservice::request::LocalServiceCall;

bool webservice::readMediWinCBConfiguration(const QByteArray &body, j4plugin::mediwincb::Configuration &configuration,
                                            QString &message, const QLoggingCategory &category)
{
    // Anything but a JSON object, such as "[]" or broken text, becomes {} here, and the log lines
    // below then show "{}" in place of the bytes received.
    const QJsonValue value = QJsonDocument::fromJson(body).object();
    const QString text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    structure::chunk::ConfigurationPublished reader;
    if (!reader.parse(value)) {
        qCWarning(category).noquote() << "Unexpected malformed structure of configuration response from service: " + text;
        message = QStringLiteral("Unexpected malformed response from service. Response does not contain a proper configuration.");
        return false;
    }
    // The result is collected in a local value and copied out only after both checks, so on
    // failure the caller's configuration stays as it was.
    j4plugin::mediwincb::Configuration read;
    if (!reader.find(read)) {
        qCWarning(category).noquote() << "Unexpectedly could not find a well-defined Configuration in response from service: " + text;
        message = QStringLiteral("Unexpected malformed response from service. Response is not of correct format.");
        return false;
    }
    configuration = read;
    return true;
}

GetMediWinCBConfiguration::GetMediWinCBConfiguration(const QString &baseUrl, QNetworkAccessManager *manager,
                                                     QObject *parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_call(this, GetMediWinCBConfigurationLogging())
{
}

void GetMediWinCBConfiguration::send()
{
    QNetworkRequest request = LocalServiceCall::networkRequest(m_baseUrl + QStringLiteral("/mediwincb/configuration"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkAccessManager *manager = LocalServiceCall::managerFor(m_manager, request);
    m_call.watch(manager->get(request), &GetMediWinCBConfiguration::requestDone);
}

void GetMediWinCBConfiguration::requestDone()
{
    // The deletion happens later in the event loop, which leaves this object alive while report()
    // emits its signal.
    deleteLater();
    m_call.finish();
    LocalServiceCall::report(this, readAnswer(m_call.answerToRead()));
}

webservice::request::Reading<j4plugin::mediwincb::Configuration> GetMediWinCBConfiguration::readAnswer(
    const webservice::request::Received &received)
{
    // A rejected answer keeps the message from judge(), and its body is not parsed.
    return webservice::readMediWinCBAnswer(
        LocalServiceCall::judge(received, staticMetaObject.className(), GetMediWinCBConfigurationLogging(),
                                QStringLiteral("Error encountered getting the mediwincb configuration.")),
        GetMediWinCBConfigurationLogging());
}
