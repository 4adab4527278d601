#pragma once

#include <cstddef>

namespace orlaxe {
namespace smartcard {

// References inside a card-verifiable certificate. Both return the
// position of a length-prefixed key name (what MSE SET takes), or the
// certificate's first byte when the layout does not match or would run past
// size bytes.
class CVCtools
{
public:
    // Certification authority reference.
    static const unsigned char *findCAR(const unsigned char *certificate, size_t size);
    // Certificate holder reference.
    static const unsigned char *findCHR(const unsigned char *certificate, size_t size);
};

} // namespace smartcard
} // namespace orlaxe
