#pragma once

#include "http/server/request.h"
#include "http/server/response.h"

#include <QSharedPointer>

// Looks at every request before routing does.
class Filter
{
public:
    virtual ~Filter() = default;
    // True: the request goes on to routing. False: the filter has answered it.
    virtual bool filterProcess(QSharedPointer<http::server::Request> request,
                               QSharedPointer<http::server::Response> response) = 0;
};
