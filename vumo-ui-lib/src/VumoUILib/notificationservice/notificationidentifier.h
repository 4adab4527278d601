#pragma once

#include <QString>

namespace VumoUILib {

// The name under which a notification is sent, replaced and cancelled.
typedef QString NotificationIdentifier;

} // namespace VumoUILib
