#pragma once

#include <QMetaType>

namespace VumoUILib {

// A static object of this type registers T with Qt's meta-type system while
// the library loads, so queued connections and QVariant know T before any
// signal carrying it has been connected.
template <typename T>
class MetaTypeRegistration
{
public:
    MetaTypeRegistration() { qRegisterMetaType<T>(); }
};

} // namespace VumoUILib
