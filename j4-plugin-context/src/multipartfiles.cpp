#include "multipartfiles.h"

#include <QRegularExpression>

#include <logvalue.h>

Q_LOGGING_CATEGORY(multipartFilesLogging, "ch.orlaxe.vumo-service.multipartfiles")

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");
const QByteArray blankLine = QByteArrayLiteral("\r\n\r\n");
const QByteArray closeMark = QByteArrayLiteral("--");

QString fileNameOf(const QByteArray &headers)
{
    QString name;
    for (const QByteArray &rawLine : headers.split('\n')) {
        const QList<QByteArray> fields = rawLine.trimmed().split(':');
        if (fields.size() < 2 || !fields.at(0).contains("Content-Disposition"))
            continue;
        const QStringList afterName = QString::fromUtf8(fields.at(1)).split(QStringLiteral("filename="));
        if (afterName.size() < 2)
            continue;
        QString candidate = afterName.at(1);
        if (candidate.startsWith(QLatin1Char('"')))
            candidate.remove(0, 1);
        if (candidate.endsWith(QLatin1Char('"')))
            candidate.chop(1);
        name = candidate;
    }
    return name;
}

// The media type a part declares, without parameters; empty when it names
// none or something that is no type/subtype token pair.
QString contentTypeOf(const QByteArray &headers)
{
    static const QRegularExpression mediaType(QStringLiteral("\\A[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+\\z"));
    QString type;
    for (const QByteArray &rawLine : headers.split('\n')) {
        const int colon = rawLine.indexOf(':');
        if (colon < 0 || rawLine.left(colon).trimmed().toLower() != "content-type")
            continue;
        const QString value = QString::fromLatin1(rawLine.mid(colon + 1)).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
        type = mediaType.match(value).hasMatch() ? value : QString();
    }
    return type;
}

} // namespace

MultipartFiles::MultipartFiles(const QString &delimiter, const QByteArray &body)
    : m_delimiter(delimiter.toLocal8Bit()), m_delimiterLine(m_delimiter + crlf), m_body(body)
{
}

QString MultipartFiles::delimiterFromContentType(const QString &contentType)
{
    static const QRegularExpression boundary(QString::fromLatin1(";\\s*boundary=(?:\"([^\"]+)\"|([^\\s;\"]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = boundary.match(contentType);
    if (!match.hasMatch())
        return QString();
    const QString quoted = match.captured(1);
    return QStringLiteral("--") + (quoted.isEmpty() ? match.captured(2) : quoted);
}

QMap<QString, QByteArray> MultipartFiles::getFiles()
{
    QMap<QString, QByteArray> files;
    m_error.clear();
    m_contentTypes.clear();
    if (m_delimiter.size() <= closeMark.size()) {
        m_error = QStringLiteral("No multipart boundary given.");
        return files;
    }

    // The first delimiter opens the body or follows a preamble.
    int position;
    if (m_body.startsWith(m_delimiterLine)) {
        position = m_delimiterLine.size();
    } else {
        const int first = m_body.indexOf(crlf + m_delimiterLine);
        position = first < 0 ? -1 : first + crlf.size() + m_delimiterLine.size();
    }

    const QByteArray delimiterAfterContent = crlf + m_delimiter;
    while (position >= 0 && position < m_body.size()) {
        qCDebug(multipartFilesLogging) << "Start header at" << position;
        // The delimiter line's CR LF may begin the blank line of a part
        // without headers.
        const int headersEnd = m_body.indexOf(blankLine, position - crlf.size());
        if (headersEnd < 0)
            break;
        const QByteArray partHeaders = headersEnd < position ? QByteArray() : m_body.mid(position, headersEnd - position);
        QString name = fileNameOf(partHeaders);
        const QString contentType = contentTypeOf(partHeaders);
        const int contentStart = headersEnd + blankLine.size();

        // The content ends before the CR LF of the next delimiter line or of
        // the close delimiter; without either it runs to the body's end.
        int contentEnd = -1;
        bool closed = false;
        for (int at = m_body.indexOf(delimiterAfterContent, contentStart); at >= 0;
             at = m_body.indexOf(delimiterAfterContent, at + 1)) {
            const int after = at + delimiterAfterContent.size();
            if (m_body.mid(after, crlf.size()) == crlf) {
                contentEnd = at;
                position = after + crlf.size();
                break;
            }
            if (m_body.mid(after, closeMark.size()) == closeMark) {
                contentEnd = at;
                closed = true;
                break;
            }
        }
        if (contentEnd < 0) {
            contentEnd = m_body.size();
            position = m_body.size();
        }

        if (name.isEmpty())
            name = QString::number(files.size());
        const QByteArray content = m_body.mid(contentStart, contentEnd - contentStart);
        qCDebug(multipartFilesLogging).noquote() << logvalue::text(name, 256) << "of size" << content.size();
        files.insert(name, content);
        if (contentType.isEmpty())
            m_contentTypes.remove(name);
        else
            m_contentTypes.insert(name, contentType);
        // What follows the close delimiter is an epilogue, not a part.
        if (closed)
            break;
    }

    if (files.isEmpty())
        m_error = QStringLiteral("No file found in the multipart body.");
    return files;
}
