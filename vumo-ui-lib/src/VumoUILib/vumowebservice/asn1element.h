#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QDataStream;

// A minimal reader of DER-encoded ASN.1 elements: one element (identifier
// octet, length, content octets) from a byte stream, the children of a
// SEQUENCE, the dotted text of an OBJECT IDENTIFIER and the text of a string
// element. It serves reading certificate extensions. Tags of more than one
// identifier octet are not supported: the first octet alone is the type.
// Nothing throws or logs; failures show as false or empty results.
class Asn1Element
{
public:
    explicit Asn1Element(quint8 type = 0, const QByteArray &value = QByteArray());

    // Reads one element at the stream's position. A failed read leaves the
    // element as it was; the stream has then advanced by what was consumed.
    bool read(QDataStream &stream);
    // Reads the first element of the bytes; what follows it is ignored.
    bool read(const QByteArray &data);

    // The children of a SEQUENCE, in encoding order, up to the first that
    // cannot be read; empty for every other type.
    QVector<Asn1Element> toVector() const;
    // The dotted text of an OBJECT IDENTIFIER. Its first octet always gives
    // the first two arcs alone (octet / 40, octet % 40), also from 0x80 up,
    // as the certificate layer renders them: 81 03 01 03 gives "3.9.3.1.3".
    QByteArray toObjectId() const;
    // The text of a PrintableString, TeletexString or the context-specific
    // name forms [1], [2], [6] (Latin-1) or of a UTF8String; null for other
    // types and for content with a zero octet.
    QString toString() const;

    quint8 type() const { return m_type; }
    QByteArray value() const { return m_value; }

private:
    quint8 m_type;
    QByteArray m_value;
};
