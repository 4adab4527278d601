#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace virtualcard {

// One node of a card's file tree: a dedicated file with children, a
// transparent file or a record file.
struct CardFile
{
    enum class Kind { Dedicated, Transparent, Records };

    Kind kind = Kind::Transparent;
    quint16 fid = 0;
    QByteArray aid;              // dedicated files may be selected by name
    QByteArray data;             // transparent content
    QVector<QByteArray> records; // record content, record 1 first
    int maxRecordSize = 0;
    int maxRecords = 0;             // capacity for APPEND RECORD; 0: no limit
    QList<int> lockedRecords;       // records that UPDATE RECORD may not change
    QByteArray proprietary;      // returned under tag A5 in the file information
    // Status word of a READ BINARY that returns fewer bytes than asked for.
    quint16 shortReadStatus = 0x9000;
    QList<QSharedPointer<CardFile>> children;
    CardFile *parent = nullptr;
};

struct CardPin
{
    int reference = 1;
    QByteArray value;
    int maxRetries = 3;
    // Further references the PIN answers to (some cards reset it under another).
    QList<int> aliases;
};

// A card as a fixture file describes it (JSON, see fixtures/README.md).
struct CardImage
{
    QByteArray atr;
    QList<CardPin> pins;
    QList<QByteArray> keyReferences;
    // PEM of the RSA key that PERFORM SECURITY OPERATION signs with.
    QByteArray signingKeyPem;
    // PEM of the public key whose signature of the last challenge EXTERNAL
    // AUTHENTICATE accepts.
    QByteArray externalAuthKeyPem;
    QSharedPointer<CardFile> masterFile;

    // Reads a fixture; on failure returns an image without master file and
    // sets error.
    static CardImage fromFile(const QString &path, QString *error);
    // A signingKey file is looked up relative to baseDir.
    static CardImage fromJson(const QByteArray &json, QString *error, const QString &baseDir = QString());

    bool isValid() const { return !masterFile.isNull() && !atr.isEmpty(); }
};

// "3B 8F 80" or "3b8f80"; false on anything but hex digits and blanks.
bool parseHex(const QString &text, QByteArray *out);

} // namespace virtualcard
