#pragma once

#include <QString>

namespace VumoUILib {

// The name of one notification.
using NotificationIdentifier = QString;

} // namespace VumoUILib
