#pragma once

#include "abstractstringappender.h"

#include <QFile>

// Writes formatted records to a file and rotates it by size: before a record
// would take the file past maxSize it becomes "<file>.1", older copies move up
// to "<file>.<count-1>", and the oldest is removed, so at most `count` files exist.
// The files are readable and writable by their owner only (0600). Only plain
// files are written or changed: a link, a FIFO or a file with a second name
// where a log file goes is left alone and the records are dropped.
class RotateFileAppender : public AbstractStringAppender
{
public:
    RotateFileAppender(const QString &fileName, int count, qint64 maxSize);
    ~RotateFileAppender() override;

    QString fileName() const { return m_fileName; }
    int count() const { return m_count; }
    qint64 maxSize() const { return m_maxSize; }

protected:
    void append(const LogRecord &record) override;
    void flushPending() override;

private:
    bool openFile();
    void rotate();
    int openFolder() const;
    // The file's name in its folder: index 0 for the log itself, n for "<file>.n".
    QByteArray entryName(int index) const;

    QString m_fileName;
    int m_count;
    qint64 m_maxSize;
    QFile m_file;
    qint64 m_size = 0; // of the open file, what is still buffered included
    bool m_modesChecked = false;
};
