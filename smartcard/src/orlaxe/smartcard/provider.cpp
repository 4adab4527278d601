#include "provider.h"

#include "scard.h"
#include "scardreader.h"

namespace orlaxe {
namespace smartcard {

Provider::Provider(QObject *parent)
    : QObject(parent)
{
}

Provider::~Provider() = default;

} // namespace smartcard
} // namespace orlaxe
