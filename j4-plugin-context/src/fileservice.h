#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

// The bytes of the contexts' files, in memory, under flat keys that the
// context store forms.
class FileService : public QObject
{
    Q_OBJECT

public:
    bool hasFile(const QString &key) const { return m_files.contains(key); }
    // Ask hasFile first.
    const QByteArray &getFile(const QString &key) const;
    void setFile(const QString &key, const QByteArray &content) { m_files.insert(key, content); }
    void setFile(const QString &key, QByteArray &&content) { m_files.insert(key, std::move(content)); }
    void removeFile(const QString &key)
    {
        m_files.remove(key);
        m_contentTypes.remove(key);
    }
    // The media type a file was stored with; empty when none was given.
    QString contentType(const QString &key) const { return m_contentTypes.value(key); }
    void setContentType(const QString &key, const QString &contentType)
    {
        if (contentType.isEmpty())
            m_contentTypes.remove(key);
        else
            m_contentTypes.insert(key, contentType);
    }

private:
    QMap<QString, QByteArray> m_files;
    QMap<QString, QString> m_contentTypes;
};
