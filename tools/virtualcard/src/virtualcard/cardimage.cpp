#include "cardimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>

namespace virtualcard {
namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool parseBytes(const QJsonValue &value, QByteArray *out, QString *error, const QString &where);

// Simple-TLV items: {"tag": "80", "text" | "hex" | "items": ...}; items nest.
bool parseItems(const QJsonArray &items, QByteArray *out, QString *error, const QString &where)
{
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        QByteArray tag;
        if (!parseHex(item.value(QStringLiteral("tag")).toString(), &tag) || tag.size() != 1)
            return fail(error, where + QStringLiteral(": an item needs a one-byte tag"));
        QByteArray content;
        if (item.contains(QStringLiteral("items"))) {
            if (!parseItems(item.value(QStringLiteral("items")).toArray(), &content, error, where))
                return false;
        } else if (!parseBytes(item, &content, error, where)) {
            return false;
        }
        if (content.size() > 255)
            return fail(error, where + QStringLiteral(": item longer than 255 bytes"));
        *out += tag + char(content.size()) + content;
    }
    return true;
}

bool parseBytes(const QJsonValue &value, QByteArray *out, QString *error, const QString &where)
{
    if (value.isString()) {
        if (!parseHex(value.toString(), out))
            return fail(error, where + QStringLiteral(": not hex"));
        return true;
    }
    if (!value.isObject())
        return fail(error, where + QStringLiteral(": expected hex text or an object"));
    const QJsonObject object = value.toObject();
    if (object.contains(QStringLiteral("hex")))
        return parseBytes(object.value(QStringLiteral("hex")), out, error, where);
    if (object.contains(QStringLiteral("text"))) {
        *out = object.value(QStringLiteral("text")).toString().toUtf8();
        return true;
    }
    if (object.contains(QStringLiteral("tlv"))) {
        out->clear();
        if (!parseItems(object.value(QStringLiteral("tlv")).toArray(), out, error, where))
            return false;
        // Card files have a fixed size; the rest is zero.
        const int size = object.value(QStringLiteral("size")).toInt(out->size());
        if (size < out->size())
            return fail(error, where + QStringLiteral(": items exceed the file size"));
        out->append(QByteArray(size - out->size(), '\0'));
        return true;
    }
    if (object.contains(QStringLiteral("counter"))) {
        // Bytes 00 01 02 ... FF 00 ...: every offset shows in the content.
        const int size = object.value(QStringLiteral("counter")).toInt(-1);
        if (size < 0 || size > 0x10000)
            return fail(error, where + QStringLiteral(": counter size out of range"));
        out->resize(size);
        for (int i = 0; i < size; ++i)
            (*out)[i] = char(i & 0xFF);
        return true;
    }
    return fail(error, where + QStringLiteral(": needs hex, text or counter"));
}

bool parseFid(const QJsonValue &value, quint16 *fid)
{
    QByteArray bytes;
    if (!parseHex(value.toString(), &bytes) || bytes.size() != 2)
        return false;
    *fid = quint16(quint8(bytes[0]) << 8 | quint8(bytes[1]));
    return true;
}

bool parseFile(const QJsonObject &object, CardFile *parent, QSharedPointer<CardFile> *out, QString *error)
{
    auto file = QSharedPointer<CardFile>::create();
    file->parent = parent;
    if (!parseFid(object.value(QStringLiteral("fid")), &file->fid))
        return fail(error, QStringLiteral("file without a two-byte fid"));
    const QString where = QStringLiteral("file %1").arg(file->fid, 4, 16, QLatin1Char('0'));

    if (object.contains(QStringLiteral("proprietary"))
        && !parseBytes(object.value(QStringLiteral("proprietary")), &file->proprietary, error, where))
        return false;

    if (object.contains(QStringLiteral("files"))) {
        file->kind = CardFile::Kind::Dedicated;
        if (object.contains(QStringLiteral("aid"))
            && !parseBytes(object.value(QStringLiteral("aid")), &file->aid, error, where))
            return false;
        const QJsonArray children = object.value(QStringLiteral("files")).toArray();
        for (const QJsonValue &child : children) {
            QSharedPointer<CardFile> parsed;
            if (!parseFile(child.toObject(), file.data(), &parsed, error))
                return false;
            file->children.append(parsed);
        }
    } else if (object.contains(QStringLiteral("records"))) {
        file->kind = CardFile::Kind::Records;
        const QJsonArray records = object.value(QStringLiteral("records")).toArray();
        for (int i = 0; i < records.size(); ++i) {
            QByteArray record;
            if (!parseBytes(records.at(i), &record, error, where + QStringLiteral(" record %1").arg(i + 1)))
                return false;
            file->records.append(record);
            file->maxRecordSize = qMax(file->maxRecordSize, int(record.size()));
        }
        file->maxRecordSize = object.value(QStringLiteral("maxRecordSize")).toInt(file->maxRecordSize);
        file->maxRecords = object.value(QStringLiteral("maxRecords")).toInt(0);
        for (const QJsonValue &locked : object.value(QStringLiteral("lockedRecords")).toArray())
            file->lockedRecords.append(locked.toInt());
    } else if (object.contains(QStringLiteral("data"))) {
        file->kind = CardFile::Kind::Transparent;
        if (!parseBytes(object.value(QStringLiteral("data")), &file->data, error, where))
            return false;
        if (object.contains(QStringLiteral("shortReadStatus"))) {
            QByteArray sw;
            if (!parseHex(object.value(QStringLiteral("shortReadStatus")).toString(), &sw) || sw.size() != 2)
                return fail(error, where + QStringLiteral(": shortReadStatus needs two bytes"));
            file->shortReadStatus = quint16(quint8(sw[0]) << 8 | quint8(sw[1]));
        }
    } else {
        return fail(error, where + QStringLiteral(": needs files, records or data"));
    }
    *out = file;
    return true;
}

} // namespace

bool parseHex(const QString &text, QByteArray *out)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    digits.remove(QLatin1Char('\n'));
    if (digits.size() % 2 != 0)
        return false;
    for (const QChar c : qAsConst(digits)) {
        if (!isxdigit(c.toLatin1()))
            return false;
    }
    *out = QByteArray::fromHex(digits.toLatin1());
    return true;
}

CardImage CardImage::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return CardImage();
    }
    return fromJson(file.readAll(), error, QFileInfo(path).absolutePath());
}

CardImage CardImage::fromJson(const QByteArray &json, QString *error, const QString &baseDir)
{
    CardImage image;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
        return image;
    }
    const QJsonObject root = document.object();
    if (!parseHex(root.value(QStringLiteral("atr")).toString(), &image.atr) || image.atr.isEmpty()
        || image.atr.size() > 33) {
        fail(error, QStringLiteral("atr: 1 to 33 hex bytes expected"));
        return image;
    }
    const QJsonArray pins = root.value(QStringLiteral("pins")).toArray();
    for (const QJsonValue &value : pins) {
        const QJsonObject object = value.toObject();
        CardPin pin;
        pin.reference = object.value(QStringLiteral("reference")).toInt(1);
        pin.value = object.value(QStringLiteral("value")).toString().toUtf8();
        pin.maxRetries = object.value(QStringLiteral("retries")).toInt(3);
        for (const QJsonValue &alias : object.value(QStringLiteral("aliases")).toArray())
            pin.aliases.append(alias.toInt());
        if (pin.value.isEmpty() || pin.maxRetries < 1 || pin.maxRetries > 15) {
            fail(error, QStringLiteral("pin: a value and 1 to 15 retries expected"));
            return image;
        }
        image.pins.append(pin);
    }
    const QJsonArray keys = root.value(QStringLiteral("keys")).toArray();
    for (const QJsonValue &value : keys) {
        QByteArray key;
        if (!parseHex(value.toString(), &key) || key.isEmpty()) {
            fail(error, QStringLiteral("keys: hex key references expected"));
            return image;
        }
        image.keyReferences.append(key);
    }

    const QString authKeyFile = root.value(QStringLiteral("externalAuthKey")).toString();
    if (!authKeyFile.isEmpty()) {
        QFile file(QDir(baseDir).filePath(authKeyFile));
        if (!file.open(QIODevice::ReadOnly)) {
            fail(error, QStringLiteral("externalAuthKey: cannot read %1").arg(file.fileName()));
            return image;
        }
        image.externalAuthKeyPem = file.readAll();
    }

    const QString keyFile = root.value(QStringLiteral("signingKey")).toString();
    if (!keyFile.isEmpty()) {
        QFile file(QDir(baseDir).filePath(keyFile));
        if (!file.open(QIODevice::ReadOnly)) {
            fail(error, QStringLiteral("signingKey: cannot read %1").arg(file.fileName()));
            return image;
        }
        image.signingKeyPem = file.readAll();
    }

    QJsonObject master;
    master.insert(QStringLiteral("fid"), QStringLiteral("3F00"));
    master.insert(QStringLiteral("files"), root.value(QStringLiteral("files")).toArray());
    if (root.contains(QStringLiteral("proprietary")))
        master.insert(QStringLiteral("proprietary"), root.value(QStringLiteral("proprietary")));
    QSharedPointer<CardFile> masterFile;
    if (!parseFile(master, nullptr, &masterFile, error))
        return image;
    image.masterFile = masterFile;
    return image;
}

} // namespace virtualcard
