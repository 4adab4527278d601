#pragma once

#include "container.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(orlaxePersistanceDirectoryContainerLogging)

namespace orlaxe {
namespace persistance {

// One file "<id>.bin" per document in a directory, holding the document's
// text and nothing else. The directory must exist; it is not created.
//
// Ids are file names inside the directory. An absolute path also works when it
// names a file directly in the directory (list() yields such paths); any other
// id that could reach outside the directory is refused.
class DirectoryContainer : public Container
{
public:
    // A relative path is taken from the working directory at construction.
    explicit DirectoryContainer(const QString &directory);

    QString directory() const { return m_directory; }

    // Written to a temporary file and renamed over the old one, so a failed
    // write leaves the previous document as it was.
    bool set(const QString &id, const QByteArray &content) override;
    bool remove(const QString &id) override;
    void get(const QString &id, const ContentCallback &callback) override;
    // Paths (without ".bin") of the entries ending in ".bin", hidden ones skipped.
    void list(const ListCallback &callback) override;

private:
    bool pathOf(const QString &id, QString &path) const;

    QString m_directory;
};

} // namespace persistance
} // namespace orlaxe
