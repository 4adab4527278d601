#pragma once

#include "controller/vumomanagerproxycontroller.h"

#include <QSharedPointer>

namespace vumo {
class Vumo;
}

// The connected tokens (the registry refreshed first), as a TokenListResponse.
class TokenListController : public VumoManagerProxyController
{
protected:
    void process() override;
};

// Base of the routes on one token named by its serial number.
class TokenController : public VumoManagerProxyController
{
protected:
    void process() override;
    // The token is registered; answers exactly once.
    virtual void processToken(vumo::Vumo &token) = 0;
};

// The token's device information.
class TokenGetController : public TokenController
{
protected:
    void processToken(vumo::Vumo &token) override;
};

// Initialises the token (nothing changes on a registered one).
class TokenInitializeController : public TokenController
{
protected:
    void processToken(vumo::Vumo &token) override;
};

// Log-in through the token's keypad; 403 when the token refuses.
class TokenLoginController : public TokenController
{
protected:
    void processToken(vumo::Vumo &token) override;
};

// Log-out; an error when the token is still logged in afterwards.
class TokenLogoutController : public TokenController
{
protected:
    void processToken(vumo::Vumo &token) override;
};

// The objects stored on the token, in ascending order of id.
class ObjectListController : public VumoManagerProxyController
{
protected:
    void process() override;
};

// One object stored on the token, by its decimal id.
class ObjectGetController : public VumoManagerProxyController
{
protected:
    void process() override;
};
