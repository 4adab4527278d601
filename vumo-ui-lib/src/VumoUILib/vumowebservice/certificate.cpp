#include "certificate.h"

#include <VumoUILib/vumowebservice/cryptography.h>

#include <orlaxe/system/device.h>

#include <QStandardPaths>

namespace certificate {

Certificate::Certificate(const QString &service, const QString &gln)
    : m_service(service)
    , m_gln(gln)
    , m_directory(QStandardPaths::writableLocation(QStandardPaths::DataLocation))
{
}

QString Certificate::fileName(const QString &pattern) const
{
    return m_directory.filePath(pattern.arg(m_service, m_gln));
}

QString Certificate::getSafeBagPath() const
{
    return fileName(QStringLiteral("%1-%2.p12"));
}

QString Certificate::getCertificatePath() const
{
    return fileName(QStringLiteral("%1-%2.crt"));
}

QString Certificate::getKeyPath() const
{
    return fileName(QStringLiteral("%1-%2.key"));
}

QString transientPassword()
{
    return Cryptography().hash(orlaxe::system::Device::getKey(), QString(), Cryptography::Sha512);
}

} // namespace certificate
