#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace domain {

// data and hash hold the characters of their JSON strings, not decoded bytes.
class Attachment
{
public:
    Attachment() = default;
    Attachment(const Attachment &) = default;
    Attachment &operator=(const Attachment &) = default;

    const QString &contentType() const { return m_contentType; }
    void setContentType(const QString &contentType) { m_contentType = contentType; }
    const QString &language() const { return m_language; }
    void setLanguage(const QString &language) { m_language = language; }
    const QByteArray &data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }
    const QString &url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    int size() const { return m_size; }
    void setSize(int size) { m_size = size; }
    const QByteArray &hash() const { return m_hash; }
    void setHash(const QByteArray &hash) { m_hash = hash; }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const QDateTime &creation() const { return m_creation; }
    void setCreation(const QDateTime &creation) { m_creation = creation; }

private:
    QString m_contentType;
    QString m_language;
    QByteArray m_data;
    QString m_url;
    int m_size = 0;
    QByteArray m_hash;
    QString m_title;
    QDateTime m_creation;
};

} // namespace domain
