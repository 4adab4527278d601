#include "endtoendsupport.h"
#include "pcsctestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace endtoend {

Service::Service() : ServiceProcess(DevicePlugin | ContextPlugin)
{
    setSettings("[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 00\n");
}

QString Service::createContext(const QByteArray &json)
{
    const testsupport::HttpReply reply = request(QStringLiteral("POST"), QStringLiteral("/context"), json,
                                                 {QStringLiteral("-H"), QStringLiteral("Accept: text/plain")});
    return reply.status == 200 || reply.status == 201 ? QString::fromUtf8(reply.body).trimmed() : QString();
}

QJsonObject Service::context(const QString &id)
{
    const testsupport::HttpReply reply = request(QStringLiteral("GET"), QStringLiteral("/context/") + id);
    return reply.status == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
}

Follower::Follower(const Service &service, const QString &id) : m_service(service), m_id(id) {}

QJsonObject Follower::waitFor(const std::function<bool(const QJsonObject &)> &fits, int timeoutMs)
{
    const QString jar = m_jar.filePath(QStringLiteral("cookies"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        testsupport::PendingCurl poll({QStringLiteral("-b"), jar, QStringLiteral("-c"), jar,
                                       m_service.url(QStringLiteral("/context/%1/event").arg(m_id))});
        if (!poll.finished(int(qMax<qint64>(0, timeoutMs - timer.elapsed()))))
            break;
        const testsupport::HttpReply reply = poll.reply();
        if (reply.status != 200) {
            QThread::msleep(100); // 204 when the poll was closed unanswered
            continue;
        }
        const QJsonObject context = QJsonDocument::fromJson(reply.body).object();
        if (fits(context))
            return context;
    }
    return QJsonObject();
}

const QStringList insuranceCardTypes{QStringLiteral("Patient"), QStringLiteral("Organization"),
                                     QStringLiteral("Coverage")};

void ServiceTest::SetUp()
{
    ASSERT_TRUE(smartcardtest::waitForCard(smartcardtest::slot0, false)) << "a card is left in the reader";
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
}

QStringList cardContentTypes(const QJsonObject &context)
{
    QStringList types;
    for (const QJsonValue &resource : context.value(QStringLiteral("currentCardContent")).toArray())
        types << resource.toObject().value(QStringLiteral("resourceType")).toString();
    return types;
}

} // namespace endtoend
