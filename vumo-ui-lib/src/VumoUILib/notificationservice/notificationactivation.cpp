#include "notificationactivation.h"

#include "metatyperegistration.h"

#include <utility>

namespace VumoUILib {

namespace {
// The application answers through queued signals; the type must be known
// before its first activation arrives.
const MetaTypeRegistration<NotificationActivation> activationRegistration;
} // namespace

NotificationActivation::NotificationActivation() = default;

NotificationActivation::NotificationActivation(QString actionIdentifier, QString reply,
                                               QString notificationIdentifier)
    : actionIdentifier(std::move(actionIdentifier))
    , reply(std::move(reply))
    , notificationIdentifier(std::move(notificationIdentifier))
{
}

} // namespace VumoUILib
