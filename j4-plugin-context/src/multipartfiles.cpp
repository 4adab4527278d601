#include "multipartfiles.h"

#include <QRegularExpression>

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
        QString name = headersEnd < position ? QString() : fileNameOf(m_body.mid(position, headersEnd - position));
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
        qCDebug(multipartFilesLogging) << name << "of size" << content.size();
        files.insert(name, content);
        // What follows the close delimiter is an epilogue, not a part.
        if (closed)
            break;
    }

    if (files.isEmpty())
        m_error = QStringLiteral("No file found in the multipart body.");
    return files;
}
