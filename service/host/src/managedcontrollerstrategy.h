#pragma once

#include "http/controllerstrategy.h"

#include <QSharedPointer>

// An entry of the service's routing list: a plug-in's strategy, which the
// plug-in owns and keeps alive for the life of the process.
class ManagedControllerStrategy
{
public:
    explicit ManagedControllerStrategy(http::ControllerStrategy *strategy);

    http::Controller *createController(QSharedPointer<http::server::Request> request) const;

private:
    http::ControllerStrategy *m_strategy;
};
