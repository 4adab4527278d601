#pragma once

#include "VumoUILib/actions.h"

// A service that carries out the side effects of actions: the store hands it
// every dispatched action after the store's own state has changed.
class ActionListener
{
public:
    virtual void notify(const Actions::Action &action) = 0;

protected:
    // Listeners are owned elsewhere and never deleted through this interface.
    ~ActionListener() = default;
};
