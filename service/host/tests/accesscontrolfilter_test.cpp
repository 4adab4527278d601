#include "accesscontrolfilter.h"

#include "http/httpserver.h"

#include <orlaxe/system/settings.h>
#include <testsupport/curl.h>
#include <testsupport/tempenvironment.h>

#include <gtest/gtest.h>

#include <memory>

using http::server::Request;
using http::server::Response;

namespace {

// A real server that runs the filter on every request and answers what
// passes with 200 "routed", as routing would.
class CorsServer
{
public:
    explicit CorsServer(const QStringList &acceptedDomains)
        : filter(acceptedDomains)
    {
        QObject::connect(&server, &http::HttpServer::newRequest, &server,
                         [this](QSharedPointer<Request> request, QSharedPointer<Response> response) {
                             if (filter.filterProcess(request, response))
                                 response->end("routed");
                         });
        server.listen(QHostAddress::LocalHost, 0);
    }

    testsupport::HttpReply request(const QStringList &headers, const QString &method = "GET")
    {
        QStringList arguments{"-X", method};
        for (const QString &header : headers)
            arguments << "-H" << header;
        arguments << QStringLiteral("http://127.0.0.1:%1/context/").arg(server.serverPort());
        return testsupport::curlRequest(arguments);
    }

    AccessControlFilter filter;
    http::HttpServer server;
};

const QByteArray kMethods = "DELETE, GET, POST, PUT, OPTIONS";

} // namespace

TEST(AccessControlFilterTest, AdmitsOnlyWholeAcceptedDomainsAndTheirSubdomains)
{
    CorsServer cors({"example\\.ch", "(praxis|klinik)\\.test"});
    struct Case
    {
        const char *origin;
        int status;
    };
    const QList<Case> cases = {
        {"https://example.ch", 200},
        {"https://app.example.ch:8443", 200},
        {"http://a.b.example.ch", 200},
        {"https://APP.Example.CH", 200},
        {"https://klinik.test", 200},
        {"https://evilexample.ch", 401},
        {"https://example.ch.evil.com", 401},
        {"https://example.chx", 401},
        {"https://exampleXch", 401},
        {"https://my-klinik.test", 401},
        {"null", 401},
        {"[", 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.origin);
        const auto reply = cors.request({QStringLiteral("Origin: ") + c.origin});
        ASSERT_EQ(reply.status, c.status) << reply.output.standardError.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(reply.body, QByteArray("routed"));
            EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), QByteArray(c.origin));
            EXPECT_EQ(reply.header("Access-Control-Allow-Credentials"), QByteArray("true"));
            EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), kMethods);
            EXPECT_EQ(reply.header("Vary"), QByteArray("Origin"));
            EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Headers"));
        } else {
            EXPECT_EQ(reply.body, QByteArray("Unauthorised."));
            EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Origin"));
            EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Credentials"));
        }
    }
}

TEST(AccessControlFilterTest, LetsRequestsWithoutOriginPassWithHeadersInOrder)
{
    CorsServer cors({"example\\.ch"});
    const auto reply = cors.request({});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("routed"));
    QList<QByteArray> names;
    for (const auto &header : reply.headers) {
        if (header.first.startsWith("Access-Control-"))
            names << header.first;
    }
    EXPECT_EQ(names, QList<QByteArray>({"Access-Control-Allow-Origin", "Access-Control-Allow-Credentials",
                                        "Access-Control-Allow-Methods"}));
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), QByteArray(""));
}

TEST(AccessControlFilterTest, RefusesCrossSiteRequestsThatCarryNoOrigin)
{
    CorsServer cors({"example\\.ch"});
    struct Case
    {
        const char *name;
        QStringList headers;
        QString method;
        int status;
    };
    const QList<Case> cases = {
        {"program without fetch headers", {}, "GET", 200},
        {"image or no-cors fetch from another site", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors"}, "GET", 401},
        {"form posted from another site",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"}, "POST", 401},
        {"frame of another site", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"}, "GET", 401},
        {"link followed to a download",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"}, "GET", 200},
        {"navigation without destination", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"}, "GET", 200},
        {"address typed by the user", {"Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate"}, "GET", 200},
        {"same origin", {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: no-cors"}, "GET", 200},
        {"cross-site with an accepted origin", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: cors", "Origin: https://example.ch"}, "GET", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = cors.request(c.headers, c.method);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(reply.body, QByteArray("Unauthorised."));
            EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Origin"));
        }
    }
}

TEST(AccessControlFilterTest, AnswersPreflightsItself)
{
    CorsServer cors({"example\\.ch"});
    const auto accepted = cors.request(
        {"Origin: https://app.example.ch", "Access-Control-Request-Headers: content-type, x-vumo"}, "OPTIONS");
    EXPECT_EQ(accepted.status, 204);
    EXPECT_TRUE(accepted.body.isEmpty());
    EXPECT_EQ(accepted.header("Access-Control-Allow-Origin"), QByteArray("https://app.example.ch"));
    EXPECT_EQ(accepted.header("Access-Control-Allow-Headers"), QByteArray("content-type, x-vumo"));
    EXPECT_EQ(accepted.header("Access-Control-Allow-Methods"), kMethods);
    EXPECT_EQ(accepted.header("Content-Type"), QByteArray("text/plain charset=UTF-8"));

    EXPECT_EQ(cors.request({}, "OPTIONS").status, 204);

    const auto refused = cors.request({"Origin: https://evil.ch"}, "OPTIONS");
    EXPECT_EQ(refused.status, 401);
    EXPECT_FALSE(refused.hasHeader("Access-Control-Allow-Origin"));
}

TEST(AccessControlFilterTest, AcceptsNothingUnlessAPatternSaysSo)
{
    struct Case
    {
        const char *name;
        QStringList patterns;
        int status;
    };
    const QList<Case> cases = {
        {"no patterns", {}, 401},
        {"empty entry", {""}, 401},
        {"invalid entry cannot widen the match", {"a)|(.*"}, 401},
        {"explicit wildcard", {".*"}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CorsServer cors(c.patterns);
        EXPECT_EQ(cors.request({"Origin: https://anything.example.org"}).status, c.status);
        EXPECT_EQ(cors.request({}).status, 200);
    }
}

class AccessControlSettingsTest : public testsupport::TempDirTest
{
protected:
    int statusFor(const char *origin)
    {
        const orlaxe::system::Settings settings("Orlaxe", "Vumo-Service",
                                                orlaxe::system::Scope::UserSettings | orlaxe::system::Scope::SystemSettings);
        CorsServer cors(AccessControlFilter::acceptedDomains(settings));
        return cors.request({QStringLiteral("Origin: ") + origin}).status;
    }
};

TEST_F(AccessControlSettingsTest, WithoutTheSettingNoBrowserOriginIsAccepted)
{
    EXPECT_EQ(statusFor("https://example.ch"), 401);
    EXPECT_EQ(statusFor("http://localhost"), 401);
}

TEST_F(AccessControlSettingsTest, ReadsEveryConfiguredDomain)
{
    const QString ini = env->writeFile("vumo.ini", "[ch.orlaxe.vumo-service]\nacceptedDomains=example\\\\.ch, praxis\\\\.test\n");
    env->setEnv("OX_SETTINGS_INI_FILE", ini.toUtf8());
    EXPECT_EQ(statusFor("https://example.ch"), 200);
    EXPECT_EQ(statusFor("https://www.praxis.test"), 200);
    EXPECT_EQ(statusFor("https://other.ch"), 401);
}
