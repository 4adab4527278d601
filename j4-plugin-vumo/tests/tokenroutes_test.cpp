// The token routes in an HTTP server of this process, dispatched as the
// service does it, over the real token layer with simulated tokens on a USB
// bus below libusb.
#include "tokenlayertestsupport.h"

#include "controller/vumofilter.h"
#include "controller/vumomanagerproxycontrollerstrategy.h"

#include <http/httpserver.h>
#include <testsupport/curl.h>
#include <vumo/vumomanager.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

vumo::ObjectPtr dataObject(const std::string &label)
{
    vumo::ObjectPtr object(new vumo::Object);
    object->set_attr_object_type(vumo::ObjectType_Data);
    object->set_attr_label(label);
    return object;
}

QByteArray errorBody(int code, const char *message)
{
    return "{\n    \"code\": " + QByteArray::number(code) + ",\n    \"error\": \"" + message + "\"\n}\n";
}

class TokenRoutesTest : public tokentest::TokenLayerTest
{
protected:
    void SetUp() override
    {
        registry = QSharedPointer<vumo::VumoManager>::create(prototype());
        strategy = std::make_unique<VumoManagerProxyControllerStrategy>(
            registry, QSharedPointer<orlaxe::smartcard::Provider>(), QSharedPointer<CardReader>(),
            QSharedPointer<VumoFilter>::create(QString()));
        QObject::connect(&server, &http::HttpServer::newRequest, &server,
                         [this](QSharedPointer<http::server::Request> request,
                                QSharedPointer<http::server::Response> response) {
                             http::Controller *controller = strategy->createController(request);
                             if (!controller) {
                                 response->writeHead(404);
                                 response->end("Not found.");
                                 return;
                             }
                             controller->setRequest(request);
                             controller->setResponse(response);
                             try {
                                 controller->onNewRequest();
                             } catch (const std::runtime_error &e) {
                                 response->writeHead(500);
                                 response->end(e.what());
                             }
                             controller->release();
                         });
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }

    void TearDown() override
    {
        strategy.reset();
        registry.reset();
        TokenLayerTest::TearDown();
    }

    testsupport::HttpReply get(const QString &path)
    {
        return testsupport::curlRequest({QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path)});
    }

    QJsonObject json(const QString &path) { return QJsonDocument::fromJson(get(path).body).object(); }

    QSharedPointer<vumo::VumoManager> registry;
    std::unique_ptr<VumoManagerProxyControllerStrategy> strategy;
    http::HttpServer server;
};

} // namespace

TEST_F(TokenRoutesTest, WithoutTokens)
{
    EXPECT_EQ(get("/vumo/token/").body, "{\"list\":[]}");
    struct Case
    {
        const char *path;
        QByteArray body;
    };
    const Case cases[] = {
        {"/vumo/token/0123456789abcdef/", errorBody(404, "Vumo with this serial not found.")},
        {"/vumo/token/0123456789abcdef/init/", errorBody(404, "Vumo with this serial not found.")},
        {"/vumo/token/0123456789abcdef/login/", errorBody(404, "Vumo with this serial not found.")},
        {"/vumo/token/0123456789abcdef/logout/", errorBody(404, "Vumo with this serial not found.")},
        {"/vumo/token/0123456789abcdef/object/", errorBody(404, "Not found.")},
        {"/vumo/token/0123456789abcdef/object/1/", errorBody(404, "Vumo with this serial not found.")},
        // Not a route at all.
        {"/vumo/token//", "Not found."},
        {"/vumo/token/01-23/", "Not found."},
        {"/vumo/token/0123/object/1a/", "Not found."},
        {"/vumo/token/0123/?x=1", "Not found."},
    };
    for (const Case &c : cases) {
        const testsupport::HttpReply reply = get(c.path);
        EXPECT_EQ(reply.status, 404) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
    }
}

TEST_F(TokenRoutesTest, OneTokenItsObjectsAndItsLogIn)
{
    simtoken::SimToken &token = plug();
    const QString serial = QStringLiteral("/vumo/token/0123456789abcdef/");

    // Listed at once: the list refreshes the registry.
    const QJsonArray list = json("/vumo/token/").value("list").toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).toObject().value("serial_number").toString(), "0123456789abcdef");
    EXPECT_EQ(json(serial).value("serial_number").toString(), "0123456789abcdef");
    // The serial is compared as it is.
    EXPECT_EQ(get("/vumo/token/0123456789ABCDEF/").status, 404);

    testsupport::HttpReply reply = get(serial + "init/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray());
    EXPECT_EQ(reply.header("Content-Type"), "application/json");

    // Objects, in id order; an id with leading zeros; ids the token lacks.
    EXPECT_EQ(get(serial + "object/").body, "{\"list\":[]}");
    const vumo::VumoPtr vumo = registry->findVumo("0123456789abcdef");
    ASSERT_TRUE(vumo);
    vumo->createObject(dataObject("first"));
    vumo->createObject(dataObject("second"));
    const QJsonArray objects = json(serial + "object/").value("list").toArray();
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects.at(0).toObject().value("handle").toInt(), 1);
    EXPECT_EQ(objects.at(1).toObject().value("attr_label").toString(), "second");
    EXPECT_EQ(json(serial + "object/002/").value("attr_label").toString(), "second");
    for (const char *id : {"3", "99999999999999999999999"}) {
        reply = get(serial + "object/" + id + "/");
        EXPECT_EQ(reply.status, 404) << id;
        EXPECT_EQ(reply.body, errorBody(404, "Not found.")) << id;
    }

    // A refused PIN is one 403; an accepted one shows in the device
    // information; so does the log-out.
    token.setKeypadScripts({"0000"});
    reply = get(serial + "login/");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, errorBody(403, "Access denied."));
    EXPECT_EQ(json(serial).value("pin_try_left").toInt(), 2);
    token.setKeypadScripts({"1234"});
    reply = get(serial + "login/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray());
    EXPECT_EQ(json(serial).value("token0_is_logged_in").toInt(), 1);
    EXPECT_EQ(get(serial + "logout/").status, 200);
    EXPECT_EQ(json(serial).value("token0_is_logged_in").toInt(), 0);

    // Unplugged: gone from the list at once, and from the token routes
    // with that list's refresh.
    silence(0);
    EXPECT_EQ(get("/vumo/token/").body, "{\"list\":[]}");
    EXPECT_EQ(get(serial).status, 404);
}
