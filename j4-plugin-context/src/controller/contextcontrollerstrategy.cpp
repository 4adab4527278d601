#include "contextcontrollerstrategy.h"

#include "contextcontroller.h"
#include "contextcreatecontroller.h"
#include "contextcredentialscontroller.h"
#include "contexteventcontroller.h"
#include "contextfilecontrollers.h"
#include "contextformcontroller.h"
#include "messagecontrollers.h"

#include "contextservice.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Clients followed per context before the oldest records are dropped.
constexpr int maximumClientsPerContext = 64;
// Deleted contexts remembered as given out, so their followers learn of it.
constexpr int maximumDeletedContexts = 10000;

using Method = http::server::Request::HttpMethod;

bool jsonOrAbsent(const http::server::Request &request)
{
    const QString contentType = request.header(QStringLiteral("Content-Type"));
    return contentType.isEmpty() || contentType == QLatin1String("application/json");
}

QRegularExpressionMatch match(const char *pattern, const QString &subject)
{
    // Compiled once per pattern; the patterns are literals.
    static QMap<const char *, QRegularExpression> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end())
        it = compiled.insert(pattern, QRegularExpression(QString::fromLatin1(pattern)));
    return it.value().match(subject);
}

} // namespace

ContextControllerStrategy::ContextControllerStrategy(ContextService &contextService, MessageService &messageService)
    : m_contextService(contextService), m_messageService(messageService)
{
    QObject::connect(&m_contextService, &ContextService::contextRemoved, &m_connections,
                     [this](const QString &id) { contextRemoved(id); });
    QObject::connect(&m_contextService, &ContextService::contextChanged, &m_connections,
                     [this](const QString &id, const QJsonValue &context) {
                         if (!context.isNull() && m_deliveredAndDeleted.remove(id))
                             m_deletionOrder.removeOne(id);
                     });
}

void ContextControllerStrategy::contextRemoved(const QString &id)
{
    if (!m_lastSentContexts.remove(id) || m_deliveredAndDeleted.contains(id))
        return;
    m_deliveredAndDeleted.insert(id);
    m_deletionOrder.enqueue(id);
    if (m_deletionOrder.size() > maximumDeletedContexts)
        m_deliveredAndDeleted.remove(m_deletionOrder.dequeue());
}

http::Controller *ContextControllerStrategy::createController(QSharedPointer<http::server::Request> request)
{
    const Method method = request->method();
    const QUrl url = request->url();
    const QString whole = url.toString();

    // Each pattern is tried only on a target that has its fixed parts:
    // requests for other routes cost no regular expression at all.
    const bool underContext = whole.startsWith(QLatin1String("/context/"));
    if (method == Method::HTTP_GET || method == Method::HTTP_DELETE) {
        const QString path = url.path(QUrl::FullyDecoded);
        const QRegularExpressionMatch file =
            path.startsWith(QLatin1String("/context/")) && path.contains(QLatin1String("/file/"))
                ? match(R"(^\/context\/([a-zA-Z0-9]+)\/file\/([a-zA-Z0-9_\-\.%]+)\/?$)", path)
                : QRegularExpressionMatch();
        if (file.hasMatch()) {
            const QUrlQuery query(url);
            return new ContextFileGetController(
                m_contextService, file.captured(1), QUrl::fromPercentEncoding(file.captured(2).toUtf8()),
                query.queryItemValue(QStringLiteral("download")) == QLatin1String("true"),
                query.queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded));
        }
        const QRegularExpressionMatch event = underContext && whole.contains(QLatin1String("/event"))
                                                  ? match(R"(^\/context\/([a-zA-Z0-9]+)\/event\/?$)", whole)
                                                  : QRegularExpressionMatch();
        if (event.hasMatch())
            return new ContextEventController(*this, m_contextService, method, event.captured(1));
        if (whole.startsWith(QLatin1String("/message/event")) && match(R"(^\/message\/event$)", whole).hasMatch()) {
            qCDebug(contextControllerLogging) << "Received request matching message event polling URL";
            return new MessageEventController(m_messageService);
        }
    } else if (method == Method::HTTP_POST) {
        if (match(R"(^\/context\/?$)", whole).hasMatch())
            return new ContextCreateController(m_contextService);
        QRegularExpressionMatch found = match(R"(^\/context\/([a-zA-Z0-9]+)\/file\/?$)", whole);
        if (found.hasMatch())
            return new ContextFilePostController(m_contextService, found.captured(1));
        found = match(R"(^\/context\/([a-zA-Z0-9]+)\/?\$form$)", whole);
        if (found.hasMatch() && jsonOrAbsent(*request))
            return new ContextFormController(m_contextService, found.captured(1));
        found = match(R"(^\/context\/([a-zA-Z0-9]+)\/credentials\/?$)", whole);
        if (found.hasMatch() && jsonOrAbsent(*request))
            return new ContextCredentialsController(m_chunkService, method, found.captured(1));
        if (match(R"(^\/message$)", whole).hasMatch()) {
            qCDebug(contextControllerLogging) << "Received request matching message URL";
            if (jsonOrAbsent(*request))
                return new MessageController(m_messageService, method);
        }
        return nullptr;
    } else if (method != Method::HTTP_PUT) {
        return nullptr;
    }

    if (!underContext)
        return nullptr;
    const QRegularExpressionMatch context = match(R"(^\/context\/([a-zA-Z0-9]+)\/?$)", whole);
    if (context.hasMatch() && jsonOrAbsent(*request))
        return new ContextController(m_contextService, method, context.captured(1));
    return nullptr;
}

QJsonObject ContextControllerStrategy::lastSentContext(const QString &id, const QString &client) const
{
    const auto records = m_lastSentContexts.constFind(id);
    if (records == m_lastSentContexts.constEnd())
        return QJsonObject();
    const auto record = records->constFind(client);
    return record != records->constEnd() ? record.value() : records->value(QString());
}

void ContextControllerStrategy::setLastSentContext(const QString &id, const QString &client,
                                                   const QJsonObject &context)
{
    QMap<QString, QJsonObject> &records = m_lastSentContexts[id];
    if (records.size() > maximumClientsPerContext)
        records.clear();
    records.insert(QString(), context);
    records.insert(client, context);
}
