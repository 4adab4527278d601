#pragma once

// The provider on the request tests' daemon fixture, and what the tests read
// of its loops.

#include "requesttest.h"

#include <VumoUILib/webserviceprovider.h>

#include <QMetaObject>
#include <QNetworkReply>

namespace providertest {

using Loop = WebServiceProvider::Loop;

// The manager's replies to the path that have not finished: the requests
// still waiting for the service.
inline int outstanding(QNetworkAccessManager *manager, const QString &path)
{
    int count = 0;
    for (const QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
        if (!reply->isFinished() && reply->url().path() == path)
            ++count;
    }
    return count;
}

// One step of a loop (a private slot), as its timer would run it.
inline void step(WebServiceProvider &provider, const char *slot)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&provider, slot));
}

} // namespace providertest
