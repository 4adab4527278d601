#pragma once

#include "http/server/request.h"
#include "http/server/response.h"

#include <QSharedPointer>

namespace http {

// Serves one request. The service hands it the request and the response,
// then calls onNewRequest once the body is complete. A plain controller is
// released right after onNewRequest; one that is also a QObject is left
// alone and ends its own life once it has answered (long polls).
class Controller
{
public:
    virtual void release() = 0;
    virtual void setRequest(QSharedPointer<http::server::Request> request) = 0;
    virtual void setResponse(QSharedPointer<http::server::Response> response) = 0;
    // May throw std::runtime_error; the service answers 500 with its text.
    virtual void onNewRequest() = 0;
    virtual ~Controller() = default;
};

} // namespace http
