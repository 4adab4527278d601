#include "attachmentfromjson.h"

#include "fhir/stu3/serialization/datetimejson.h"

namespace domain {

void AttachmentFromJson::parse()
{
    const auto has = [this](const char *key) { return m_source.contains(QLatin1String(key)); };
    const auto text = [this](const char *key) { return m_source.value(QLatin1String(key)).toString(); };

    if (has("contentType"))
        m_target.setContentType(text("contentType"));
    if (has("language"))
        m_target.setLanguage(text("language"));
    if (has("data"))
        m_target.setData(text("data").toLatin1());
    if (has("url"))
        m_target.setUrl(text("url"));
    if (has("size"))
        m_target.setSize(m_source.value(QLatin1String("size")).toInt());
    if (has("hash"))
        m_target.setHash(text("hash").toLatin1());
    if (has("title"))
        m_target.setTitle(text("title"));
    if (has("creation")) {
        const QString creation = text("creation");
        m_target.setCreation(fhir::stu3::QDateTimeFromJson(creation).parse());
    }
}

} // namespace domain
