#pragma once

#include <QSharedPointer>
#include <QWeakPointer>

namespace orlaxe {
namespace smartcard {

class SCard;
class SCardReader;
class AbstractManager;
class Provider;

using SCardPtr = QSharedPointer<SCard>;
using SCardWeakPtr = QWeakPointer<SCard>;
using SCardReaderPtr = QSharedPointer<SCardReader>;
using AbstractManagerPtr = QSharedPointer<AbstractManager>;
using ProviderPtr = QSharedPointer<Provider>;
using ProviderWeakPtr = QWeakPointer<Provider>;

} // namespace smartcard
} // namespace orlaxe
