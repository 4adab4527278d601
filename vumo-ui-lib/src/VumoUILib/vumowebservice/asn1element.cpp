#include "asn1element.h"

#include <QDataStream>

#include <limits>

namespace {

constexpr quint8 ObjectIdentifier = 0x06;
constexpr quint8 Utf8String = 0x0C;
constexpr quint8 PrintableString = 0x13;
constexpr quint8 TeletexString = 0x14;
constexpr quint8 Sequence = 0x30;
constexpr quint8 Rfc822Name = 0x81;
constexpr quint8 DnsName = 0x82;
constexpr quint8 UniformResourceIdentifier = 0x86;

// Content is read in chunks of at most this size, so a claimed length costs
// memory only as far as the octets are really there.
constexpr int ReadChunk = 64 * 1024;

} // namespace

Asn1Element::Asn1Element(quint8 type, const QByteArray &value) : m_type(type), m_value(value) {}

bool Asn1Element::read(QDataStream &stream)
{
    // Past the end of the stream an octet reads as 0.
    quint8 identifier = 0;
    stream >> identifier;
    if (identifier == 0)
        return false;

    quint8 first = 0;
    stream >> first;
    quint64 length = first;
    if (first >= 0x80) {
        const int count = first & 0x7F;
        if (count > 7)
            return false;
        length = 0;
        for (int i = 0; i < count; ++i) {
            quint8 octet = 0;
            stream >> octet;
            length = (length << 8) | octet;
        }
    }
    if (length > quint64(std::numeric_limits<qint32>::max()))
        return false;

    QByteArray content;
    qint64 left = qint64(length);
    while (left > 0) {
        const int chunk = int(qMin<qint64>(left, ReadChunk));
        const int offset = content.size();
        content.resize(offset + chunk);
        if (stream.readRawData(content.data() + offset, chunk) != chunk)
            return false;
        left -= chunk;
    }

    m_type = identifier;
    m_value = content;
    return true;
}

bool Asn1Element::read(const QByteArray &data)
{
    QDataStream stream(data);
    return read(stream);
}

QVector<Asn1Element> Asn1Element::toVector() const
{
    QVector<Asn1Element> children;
    if (m_type != Sequence)
        return children;
    QDataStream stream(m_value);
    Asn1Element child;
    while (child.read(stream))
        children.append(child);
    return children;
}

QByteArray Asn1Element::toObjectId() const
{
    if (m_type != ObjectIdentifier || m_value.isEmpty())
        return QByteArray();
    const quint8 first = quint8(m_value.at(0));
    QByteArray text = QByteArray::number(first / 40) + '.' + QByteArray::number(first % 40);
    quint32 arc = 0;
    for (int i = 1; i < m_value.size(); ++i) {
        const quint8 octet = quint8(m_value.at(i));
        arc = (arc << 7) | (octet & 0x7F);
        if (octet < 0x80) {
            text += '.' + QByteArray::number(arc);
            arc = 0;
        }
    }
    return text;
}

QString Asn1Element::toString() const
{
    if (m_value.contains('\0'))
        return QString();
    switch (m_type) {
    case PrintableString:
    case TeletexString:
    case Rfc822Name:
    case DnsName:
    case UniformResourceIdentifier:
        return QString::fromLatin1(m_value);
    case Utf8String:
        return QString::fromUtf8(m_value);
    default:
        return QString();
    }
}
