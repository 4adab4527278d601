#include "contextcontrollerstrategy.h"

http::Controller *ContextControllerStrategy::createController(QSharedPointer<http::server::Request> request)
{
    Q_UNUSED(request)
    // No route is served yet.
    return nullptr;
}
