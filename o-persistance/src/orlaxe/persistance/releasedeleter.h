#pragma once

#include <memory>

namespace orlaxe {
namespace persistance {

// Deleter of the store's owning pointers: collections and containers are
// released, never deleted directly.
template<typename T>
struct ReleaseDeleter
{
    void operator()(T *object) const
    {
        if (object)
            object->release();
    }
};

} // namespace persistance
} // namespace orlaxe
