// The settings file shipped with the service: every key it shows, taken
// in, gives a service that starts and works.
#include "endtoendsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace endtoend;

TEST(ShippedSettings, EveryKeyUncommentedStartsAWorkingService)
{
    QFile file(QStringLiteral(VUMO_SOURCE_DIR "/service/daemon/config/Vumo-Service.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray lines;
    int keys = 0;
    // The test keeps its own port, protocol and files.
    const QRegularExpression own(QStringLiteral("^;(listen|tls|xml)\\."));
    for (QByteArray line : file.readAll().split('\n')) {
        if (QRegularExpression(QStringLiteral("^;[a-zA-Z.]+=")).match(QString::fromUtf8(line)).hasMatch()) {
            if (own.match(QString::fromUtf8(line)).hasMatch())
                continue;
            line = line.mid(1);
            ++keys;
        }
        lines += line + '\n';
    }
    ASSERT_GE(keys, 4);

    Service service;
    service.setSettings(lines);
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    EXPECT_EQ(service.request("GET", "/vumo/reader/").status, 200);
    const QString id = service.createContext();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(service.context(id).value("_id").toString(), id);
    // The example origin is accepted, others are not.
    EXPECT_EQ(service.request("GET", "/context/" + id, QByteArray(), {"-H", "Origin: https://app.example.ch"}).status, 200);
    EXPECT_NE(service.request("GET", "/context/" + id, QByteArray(), {"-H", "Origin: https://evil.test"}).status, 200);
    // Written on the service's own log thread, maybe after the answer.
    EXPECT_TRUE(service.waitForLog("Allowing CORS for host")) << service.log().toStdString();
}
