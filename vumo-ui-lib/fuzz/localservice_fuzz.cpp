// Any bytes as the local service's answers: the context (as the context
// repository takes it from the long poll: matching items, card content and
// actions read as FHIR), the context list, the message event and the
// message synchronisation, the reader status (as the application reports
// it), the MediWinCB configuration, each as a success and as a failure's
// body. Never a crash, a hang or a leak.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/context/repository.h>
#include <VumoUILib/webservice/getmediwincbconfiguration.h>
#include <VumoUILib/webservice/localcontextprovider.h>
#include <VumoUILib/webservice/localservice.h>
#include <VumoUILib/webservice/pollmessageevent.h>
#include <VumoUILib/webservice/request/getcontext.h>
#include <VumoUILib/webservice/request/getcontextevent.h>
#include <VumoUILib/webservice/request/getcontextlist.h>
#include <VumoUILib/webservice/synchronizemessages.h>
#include <VumoUILib/webserviceprovider.h>

#include <QNetworkAccessManager>
#include <QSettings>

#include <cstdint>

using namespace fuzzsupport;

namespace {

AnswerPeer *peer;
// One for the process, as in the application; its loops never run on their
// own here.
WebServiceProvider *provider;

// The context as the application follows it: the repository takes the
// answer of the long poll.
void followContext(int status, const QByteArray &body)
{
    peer->setAnswer(status, "application/json", body);
    webservice::LocalContextProvider local(peer->baseUrl(), QStringLiteral("context-1"), *provider);
    context::Repository repository;
    repository.reconnectToLocalContextProvider(&local);
    bool answered = false;
    QObject::connect(&local, &webservice::LocalContextProvider::getContextSuccess, [&answered] { answered = true; });
    QObject::connect(&local, &webservice::LocalContextProvider::getContextError, [&answered] { answered = true; });
    local.getContext();
    // A failure is reported as soon as the network layer sees it, before the
    // poll's handler has read the answer: the poll's end is awaited too.
    const QPointer<QObject> poll = provider->findChildren<webservice::request::GetContextEvent *>().value(0);
    awaitOrAbort([&answered] { return answered; }, "context");
    awaitEnd(poll, "context poll");
    settle();
}

// The readers as the application reports them.
void checkReaders(int status, const QByteArray &body)
{
    peer->setAnswer(status, "application/json", body);
    bool reported = false;
    const QMetaObject::Connection connection = QObject::connect(
        provider, &WebServiceProvider::readerStatusChanged, [&reported] { reported = true; });
    QMetaObject::invokeMethod(provider, "checkReaderStatus");
    awaitOrAbort([&reported] { return reported; }, "reader status");
    QObject::disconnect(connection);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    peer = new AnswerPeer;
    fuzzreach::expectPerInput(14); // seven answers, twice
    QSettings settings;
    settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
    settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
    settings.setValue(webservice::localServicePortKey(), peer->port());
    provider = new WebServiceProvider(peer->baseUrl());
    for (const auto loop : {WebServiceProvider::Loop::Messages, WebServiceProvider::Loop::MyvStatus,
                            WebServiceProvider::Loop::ReaderStatus})
        provider->setLoopInterval(loop, 24 * 3600 * 1000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    structure::content::MessageUpdate update;
    webservice::readMessageUpdate(body, update);
    j4plugin::mediwincb::Configuration configuration;
    QString message;
    webservice::readMediWinCBConfiguration(body, configuration, message, GetMediWinCBConfigurationLogging());

    for (const int status : {200, 500}) {
        followContext(status, body);
        checkReaders(status, body);
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new webservice::request::GetContext(peer->baseUrl(), QStringLiteral("context-1"),
                                                                peer->manager(), nullptr);
            request->send();
            return request;
        }, "context");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new webservice::request::GetContextList(nullptr);
            request->send();
            return request;
        }, "context list");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new PollMessageEvent(peer->baseUrl(), peer->manager(), nullptr);
            request->send();
            return request;
        }, "message event");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new SynchronizeMessages(peer->baseUrl(), {}, peer->manager(), nullptr);
            request->send();
            return request;
        }, "message synchronisation");
        exchange(*peer, status, "application/json", body, [] {
            auto *request = new GetMediWinCBConfiguration(peer->baseUrl(), peer->manager(), nullptr);
            request->send();
            return request;
        }, "MediWinCB configuration");
    }
    return 0;
}
