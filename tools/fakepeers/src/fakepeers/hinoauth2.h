#pragma once

// The HIN OAuth2 server as a fake peer that issues and redeems codes: its
// authorization page gives a code for the client's PKCE challenge (RFC 7636)
// and sends the browser on to the redirect address; its token route redeems
// a code once, and, where it checks PKCE, only with the verifier whose
// challenge came with the code. With the check off it ignores the PKCE
// parameters, as a server does that does not know them.

#include <fakepeers/fakepeer.h>

#include <QString>

#include <memory>

namespace fakepeers {

class HinOAuth2Authority
{
public:
    static QString authorizationPath(); // "/REST/v1/OAuth/GetAuthCode/ADSwiss_CI-Test"
    static QString tokenPath();         // "/REST/v1/OAuth/GetAccessToken"

    // Serves both routes on the peer (replacing earlier ones); the peer
    // must not outlive the authority's routes' state, which it shares.
    explicit HinOAuth2Authority(FakePeer &peer, bool checksPkce = true);

    // May be switched while the peer runs.
    void setChecksPkce(bool checks);

private:
    std::shared_ptr<struct AuthorityState> m_state;
};

} // namespace fakepeers
