#include "fhir/stu3/serialization/attachmenttojson.h"

#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/jsonlists.h"

namespace domain {

namespace {

// The bytes up to the first zero byte, as UTF-8; nothing is decoded.
QString textOf(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

} // namespace

QJsonObject AttachmentToJson::toJson(fhir::stu3::FhirSerializer::Summary) const
{
    using fhir::stu3::jsonlists::insertIfNotEmpty;
    QJsonObject object;
    insertIfNotEmpty(object, QStringLiteral("contentType"), m_value.contentType());
    insertIfNotEmpty(object, QStringLiteral("language"), m_value.language());
    if (!m_value.data().isEmpty())
        object.insert(QStringLiteral("data"), textOf(m_value.data()));
    insertIfNotEmpty(object, QStringLiteral("url"), m_value.url());
    object.insert(QStringLiteral("size"), m_value.size());
    if (!m_value.hash().isEmpty())
        object.insert(QStringLiteral("hash"), textOf(m_value.hash()));
    insertIfNotEmpty(object, QStringLiteral("title"), m_value.title());
    if (!m_value.creation().isNull())
        object.insert(QStringLiteral("creation"), fhir::stu3::QDateTimeToJson(m_value.creation()).toJson());
    return object;
}

} // namespace domain
