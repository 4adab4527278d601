#pragma once

#include <QByteArray>

namespace scenegraphbackend {

// Whether an OpenGL renderer, by the name the driver gives it, rasterizes on
// the processor (Mesa's llvmpipe and kin, as on a desktop without a graphics
// card or a virtual one).
bool isSoftwareRenderer(const QByteArray &renderer);

// Has Qt Quick draw with its own software scene graph where OpenGL is only
// a rasterizer on the processor, or cannot be had at all; leaves the choice
// to the environment where it names a backend. Call once the application
// object exists and before the first Qt Quick window is made. Returns
// whether the software scene graph was chosen.
bool chooseForThisMachine();

} // namespace scenegraphbackend
