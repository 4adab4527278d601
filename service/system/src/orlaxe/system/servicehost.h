#pragma once

#include <QString>

namespace orlaxe {
namespace system {

// The name under which clients reach the local service. The hosts file maps
// it to 127.0.0.1 and the service's certificate is issued for it.
inline QString serviceHostAlias()
{
    return QStringLiteral("local.vumo.orlaxe.ch");
}

} // namespace system
} // namespace orlaxe
