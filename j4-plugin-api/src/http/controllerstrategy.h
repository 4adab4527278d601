#pragma once

#include "http/controller.h"

#include <QSharedPointer>

namespace http {

// Decides whether a request is for this plug-in. Must not answer it.
class ControllerStrategy
{
public:
    virtual ~ControllerStrategy() = default;
    // A new controller for the request, owned by the caller, or null.
    virtual Controller *createController(QSharedPointer<http::server::Request> request) = 0;
};

} // namespace http
