#include "xmlexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QSettings>

namespace xmlexport {

QString directory()
{
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                             QCoreApplication::applicationName());
    return settings.value(QStringLiteral("ch.orlaxe.vumo-service.context/xml.directory")).toString();
}

void write(const QString &fileName, const QString &text)
{
    // An empty setting would mean the service's working directory: no place
    // for patient data.
    const QString dir = directory();
    if (dir.isEmpty())
        return;
    QSaveFile file(QDir(dir).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The card data are XML that declares UTF-8.
    file.write(text.toUtf8());
    file.commit();
}

} // namespace xmlexport
