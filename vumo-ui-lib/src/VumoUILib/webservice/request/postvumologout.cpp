/*
 * Completes a sign-out within one call: createAndSend connects both callbacks and then calls
 * onRequestFinished itself, so control passes through the success signal and back before the
 * request is returned.
 */
#include "postvumologout.h"

#include <utility>

// The same category name as the sign-in request.
Q_LOGGING_CATEGORY(ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogout, "ch.orlaxe.vumo.vumoui.webservice.request.postvumologin")

namespace webservice {
namespace request {

PostVumoLogout::PostVumoLogout(QString accountName) : QObject(nullptr), m_accountName(std::move(accountName)) {}

PostVumoLogout *PostVumoLogout::createAndSend(QNetworkAccessManager *manager, const QString &baseUrl,
                                              const Parameter &parameter, ErrorCallback errorCallback,
                                              SuccessCallback successCallback, QObject *parent)
{
    Q_UNUSED(manager)
    Q_UNUSED(baseUrl)
    Q_UNUSED(parent)
    auto *request = new PostVumoLogout(parameter.accountName);
    connect(request, &PostVumoLogout::error, request, std::move(errorCallback), Qt::DirectConnection);
    connect(request, &PostVumoLogout::success, request, std::move(successCallback), Qt::DirectConnection);
    // Must follow both connects: the signal is emitted inside this call, and a later connection
    // would miss it.
    request->onRequestFinished();
    return request;
}

void PostVumoLogout::onRequestFinished()
{
    // Deletion waits for the event loop, so the emit below and the caller's immediate use of the
    // returned pointer still work on a living object.
    deleteLater();
    emit success(Success{m_accountName});
}

} // namespace request
} // namespace webservice
