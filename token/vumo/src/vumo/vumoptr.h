#pragma once

#include <QSharedPointer>

namespace vumo {
class Vumo;
// The handle of one token.
using VumoPtr = QSharedPointer<Vumo>;
} // namespace vumo

using VumoPtr = vumo::VumoPtr;
