#pragma once

// What the service-status requests report, as text lines to compare, on top
// of the request tests' daemon fixture.

#include "requesttest.h"

#include <VumoUILib/webservice/createmyvdossier.h>
#include <VumoUILib/webservice/gethinclientstatus.h>
#include <VumoUILib/webservice/getmediwincbconfiguration.h>
#include <VumoUILib/webservice/getmyvstatus.h>
#include <VumoUILib/webservice/getreaderstatus.h>
#include <VumoUILib/webservice/pollmessageevent.h>
#include <VumoUILib/webservice/requestmyvaccess.h>
#include <VumoUILib/webservice/setmediwincbconfiguration.h>
#include <VumoUILib/webservice/synchronizemessages.h>

#include <QList>
#include <QPointer>
#include <QStringList>

namespace statustest {

// The lines a request emitted, in order: "done ...", "success ...",
// "error <message>", "expired". The access request's errors are also kept
// whole.
class Outcome
{
public:
    void follow(GetReaderStatus *request);
    void follow(GetHinClientStatus *request);
    void follow(PollMessageEvent *request);
    void follow(SynchronizeMessages *request);
    void follow(GetMyvStatus *request);
    void follow(CreateMyvDossier *request);
    void follow(RequestMyvAccess *request);
    void follow(GetMediWinCBConfiguration *request);
    void follow(SetMediWinCBConfiguration *request);

    // Until the request has deleted itself, as it does after its answer.
    bool waitForEnd(int timeoutMs = 20000) const;
    bool ended() const { return m_request.isNull(); }

    QStringList lines;
    QList<RequestMyvAccess::Error> accessErrors;

private:
    QPointer<QObject> m_request;
};

// Follows the request, sends it and waits for its end; the lines.
template<typename Request>
QStringList run(Request *request)
{
    Outcome outcome;
    outcome.follow(request);
    request->send();
    EXPECT_TRUE(outcome.waitForEnd());
    return outcome.lines;
}

// The network layer's texts of HTTP failures ("... server replied: ...")
// become "error REPLY", so that lines compare across routes.
QStringList withReplyText(QStringList lines);

} // namespace statustest
