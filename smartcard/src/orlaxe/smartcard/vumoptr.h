#pragma once

#include <QSharedPointer>

// The token layer is built elsewhere; readers only carry a reference to it.
namespace vumo {
class Vumo;
using VumoPtr = QSharedPointer<Vumo>;
} // namespace vumo
