#include "device.h"

namespace vumo {

Device::~Device() = default;

} // namespace vumo
