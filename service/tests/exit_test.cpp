// The service that cannot start, with both plug-ins loaded and a context of
// pcscd's in use: it ends with status 1, says why, and takes itself down
// before main returns, so the sanitizer finds nothing at exit.
#include "endtoendsupport.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace endtoend;

namespace {

const char *const sanitizerReports[] = {"Sanitizer", "runtime error:"};

} // namespace

TEST(FailedStart, EndsWithStatusOneSaysWhyAndLeavesCleanly)
{
    // Held for the whole test.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));

    struct Case
    {
        const char *name;
        QByteArray port;
        QString says;
    };
    const Case cases[] = {
        {"port taken", QByteArray::number(holder.serverPort()),
         QStringLiteral("Failed to start listening on 127.0.0.1:%1: ").arg(holder.serverPort())},
        {"port out of range", "70000", QStringLiteral("Invalid port 70000")},
        {"port not a number", "eighty", QStringLiteral("Invalid port eighty")},
    };
    for (const Case &c : cases) {
        Service service;
        QFile settings(service.path(QStringLiteral("service.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[ch.orlaxe.vumo-service]\nlisten.protocol=http\nlisten.port=" + c.port
                       + "\n[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 00\n");
        settings.close();

        EXPECT_EQ(service.runToExit(), 1) << c.name << "\n" << service.log().toStdString();
        const QString log = service.log();
        EXPECT_TRUE(log.contains(c.says)) << c.name << "\n" << log.toStdString();
        // Both plug-ins were up, the device plug-in with its context of pcscd's.
        EXPECT_TRUE(log.contains(QLatin1String("Establish SCard context."))) << c.name << "\n" << log.toStdString();
        EXPECT_EQ(log.count(QLatin1String("Unloaded plugin")), 2) << c.name << "\n" << log.toStdString();
        for (const char *report : sanitizerReports)
            EXPECT_FALSE(log.contains(QLatin1String(report))) << c.name << "\n" << log.toStdString();
    }
}
