#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QMap>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(multipartFilesLogging)

// Splits a multipart/form-data body into its files, by the "filename=" of
// each part's Content-Disposition; a part without one is named by the number
// of files found before it. The body must outlive the parser.
class MultipartFiles
{
public:
    // The delimiter is "--" followed by the boundary.
    MultipartFiles(const QString &delimiter, const QByteArray &body);

    // "--" and the boundary parameter of a Content-Type header, quoted or not;
    // empty when the header names no boundary.
    static QString delimiterFromContentType(const QString &contentType);

    // File name to content, ordered by name; a later part of the same name
    // replaces an earlier one. Empty, with errorString() set, when there is
    // no boundary or no part.
    QMap<QString, QByteArray> getFiles();
    QString errorString() const { return m_error; }
    // The "Content-Type" of each part that gave one, by file name; filled
    // by getFiles.
    QMap<QString, QString> contentTypes() const { return m_contentTypes; }

private:
    QByteArray m_delimiter;
    QByteArray m_delimiterLine;
    const QByteArray &m_body;
    QString m_error;
    QMap<QString, QString> m_contentTypes;
};
