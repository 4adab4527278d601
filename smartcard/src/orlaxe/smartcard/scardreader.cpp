#include "scardreader.h"

#include <QHostInfo>

namespace orlaxe {
namespace smartcard {

SCardReader::SCardReader(QObject *parent)
    : QObject(parent)
    , m_host(QHostInfo::localHostName())
{
}

SCardReader::SCardReader(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_host(QHostInfo::localHostName())
{
}

SCardReader::SCardReader(const QString &name, const QString &host, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_host(host)
{
}

SCardReader::SCardReader(const SCardReader &other)
    : QObject(nullptr)
    , m_name(other.m_name)
    , m_host(other.m_host)
    , m_class(other.m_class)
{
}

QString SCardReader::GetHostname() const
{
    return QHostInfo::localHostName();
}

bool SCardReader::operator==(const SCardReader &other) const
{
    return m_name == other.m_name && m_host == other.m_host && m_class == other.m_class;
}

void SCardReader::Accept(AbstractCardReaderVisitor &visitor)
{
    visitor.visit(*this);
}

} // namespace smartcard
} // namespace orlaxe
