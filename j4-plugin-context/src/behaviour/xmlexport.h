#pragma once

#include <QString>

// Writing card data into the export directory, shared by the XML behaviours.
namespace xmlexport {

// The "ch.orlaxe.vumo-service.context/xml.directory" system-scope setting,
// read anew each time; empty when absent.
QString directory();

// Writes the text whole under the file name in the directory, through a
// temporary file of its own and a rename, so a reader never sees half a file
// and a symbolic link under the name is replaced, not followed. The file is
// mode 0640 whatever the umask, its group the directory's when that is
// set-group-ID. Nothing happens without a directory, or when it does not
// exist; a directory the service may not write is logged once as an error.
void write(const QString &fileName, const QString &text);

} // namespace xmlexport
