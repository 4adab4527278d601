#include "hostfilter.h"

#include "http/httpserver.h"

#include <orlaxe/system/settings.h>
#include <testsupport/curl.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QHostInfo>

#include <gtest/gtest.h>

using http::server::Request;
using http::server::Response;

namespace {

// A real server that runs the filter on every request and answers what
// passes with 200 "routed".
class HostServer
{
public:
    explicit HostServer(const QStringList &acceptedHosts) : filter(acceptedHosts)
    {
        QObject::connect(&server, &http::HttpServer::newRequest, &server,
                         [this](QSharedPointer<Request> request, QSharedPointer<Response> response) {
                             if (filter.filterProcess(request, response))
                                 response->end("routed");
                         });
        server.listen(QHostAddress::LocalHost, 0);
    }

    // The request with the given Host line; "Host:" alone sends none.
    testsupport::HttpReply request(const QString &hostLine)
    {
        return testsupport::curlRequest(
            {"-H", hostLine, QStringLiteral("http://127.0.0.1:%1/vumo/reader/").arg(server.serverPort())});
    }

    HostFilter filter;
    http::HttpServer server;
};

} // namespace

TEST(HostFilterTest, AnswersOnlyTheServiceOwnNames)
{
    HostServer hosts({"praxis-pc.example.test", "[fd00::5]:8743"});
    struct Case
    {
        const char *host;
        int status;
    };
    const QList<Case> cases = {
        {"local.vumo.orlaxe.ch", 200},
        {"local.vumo.orlaxe.ch:8743", 200},
        {"LOCAL.Vumo.Orlaxe.CH:8743", 200},
        {"localhost", 200},
        {"localhost:9000", 200},
        {"localhost.", 200},
        {"127.0.0.1", 200},
        {"127.0.0.1:8743", 200},
        {"[::1]", 200},
        {"[::1]:8743", 200},
        {"[0:0::1]:8743", 200},
        {"praxis-pc.example.test:8743", 200},
        {"[fd00::5]", 200},
        {"evil.test:8743", 421},
        {"evil.test", 421},
        {"local.vumo.orlaxe.ch.evil.test", 421},
        {"localhost.evil.test:8743", 421},
        {"127.0.0.2:8743", 421},
        {"[::2]", 421},
        {"localhost:8743:8743", 421},
        {"localhost:99999999", 421},
        {"local host", 421},
        {"user@localhost", 421},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const auto reply = hosts.request(QStringLiteral("Host: ") + c.host);
        ASSERT_EQ(reply.status, c.status) << reply.output.standardError.toStdString();
        EXPECT_EQ(reply.body, c.status == 200 ? QByteArray("routed") : QByteArray("Misdirected Request."));
    }
}

TEST(HostFilterTest, RequestsWithoutHostPassAndRefusalsAreLoggedOnOneLine)
{
    HostServer hosts({});
    EXPECT_EQ(hosts.request("Host:").status, 200);

    testsupport::LogCapture log;
    EXPECT_EQ(hosts.request("Host: evil.test").status, 421);
    EXPECT_TRUE(log.contains(QtWarningMsg, "refused: evil.test", "ch.orlaxe.vumo-service.hostfilter")) << log.dump().toStdString();
}

class HostSettingsTest : public testsupport::TempDirTest
{
};

TEST_F(HostSettingsTest, ReadsTheSettingAndTheMachineNamesWhenListeningEverywhere)
{
    const QString ini = env->writeFile("vumo.ini", "[ch.orlaxe.vumo-service]\nacceptedHosts=praxis.test, empfang.test\n");
    env->setEnv("OX_SETTINGS_INI_FILE", ini.toUtf8());
    const orlaxe::system::Settings settings("Orlaxe", "Vumo-Service",
                                            orlaxe::system::Scope::UserSettings | orlaxe::system::Scope::SystemSettings);
    const QString machine = QHostInfo::localHostName();

    HostServer local(HostFilter::acceptedHosts(settings, false));
    EXPECT_EQ(local.request("Host: empfang.test:8743").status, 200);
    EXPECT_EQ(local.request("Host: praxis.test").status, 200);
    if (machine != "localhost") {
        EXPECT_EQ(local.request("Host: " + machine + ":8743").status, 421);
    }

    HostServer everywhere(HostFilter::acceptedHosts(settings, true));
    EXPECT_EQ(everywhere.request("Host: " + machine + ":8743").status, 200);
    EXPECT_EQ(everywhere.request("Host: praxis.test").status, 200);
    EXPECT_EQ(everywhere.request("Host: evil.test").status, 421);
}
