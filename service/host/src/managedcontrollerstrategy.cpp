#include "managedcontrollerstrategy.h"

ManagedControllerStrategy::ManagedControllerStrategy(http::ControllerStrategy *strategy)
    : m_strategy(strategy)
{
}

http::Controller *ManagedControllerStrategy::createController(QSharedPointer<http::server::Request> request) const
{
    return m_strategy->createController(request);
}
