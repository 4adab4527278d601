#include "fhir/attachmentfromjson.h"
#include "fhir/documentreferencefromjson.h"

#include <testsupport/qtprinters.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using domain::Attachment;
using domain::DocumentReference;

namespace {

DocumentReference read(const char *text)
{
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    DocumentReference reference;
    domain::DocumentReferenceFromJson(reference, object).parse();
    return reference;
}

Attachment readAttachment(const char *text, Attachment attachment = Attachment())
{
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    domain::AttachmentFromJson(attachment, object).parse();
    return attachment;
}

} // namespace

TEST(DocumentReferenceFromJson, ReadsStatusIdentifiersAndContent)
{
    const DocumentReference reference = read(R"({
        "resourceType": "DocumentReference", "id": "d1", "status": "current",
        "identifier": [{"system": "urn:x", "value": "1"}, 7],
        "content": [{"attachment": {"contentType": "application/pdf", "url": "/context/a/file/x.pdf",
                                    "title": "X", "size": 12}},
                    "skipped",
                    {"format": {"system": "urn:f", "code": "pdf"}}]})");
    EXPECT_EQ(reference.id(), "d1");
    EXPECT_EQ(reference.status(), "current");
    ASSERT_EQ(reference.identifier().size(), 1);
    EXPECT_EQ(reference.identifier().at(0).value(), "1");
    EXPECT_TRUE(reference.type().isEmpty());
    ASSERT_EQ(reference.content().size(), 2);
    const Attachment &attachment = reference.content().at(0).attachment();
    EXPECT_EQ(attachment.contentType(), "application/pdf");
    EXPECT_EQ(attachment.url(), "/context/a/file/x.pdf");
    EXPECT_EQ(attachment.title(), "X");
    EXPECT_EQ(attachment.size(), 12);
    EXPECT_TRUE(reference.content().at(0).coding().isEmpty());
    EXPECT_EQ(reference.content().at(1).coding().code(), "pdf");
}

TEST(DocumentReferenceFromJson, MalformedMembersReadAsEmpty)
{
    DocumentReference reference = read(R"({"resourceType": "Patient", "status": 3,
        "identifier": {"value": "1"}, "content": {"attachment": {"url": "u"}}, "type": [1]})");
    EXPECT_EQ(reference.status(), "");
    EXPECT_TRUE(reference.identifier().isEmpty());
    ASSERT_EQ(reference.content().size(), 1);
    EXPECT_EQ(reference.content().at(0).attachment().url(), "u");
    EXPECT_TRUE(reference.type().isEmpty());

    EXPECT_TRUE(read(R"({"content": "x"})").content().isEmpty());

    // The form the context store writes: "coding" as an array reads as no coding.
    reference = read(R"({"type": {"coding": [{"code": "c"}], "text": "t"}})");
    EXPECT_TRUE(reference.type().coding().isEmpty());
    EXPECT_EQ(reference.type().text(), "t");
}

TEST(AttachmentFromJson, ConvertsLeniently)
{
    const struct
    {
        const char *size;
        int expected;
    } sizes[] = {{"12", 12}, {"12.5", 0}, {"\"12\"", 0}, {"null", 0}};
    for (const auto &c : sizes) {
        const QByteArray text = QByteArray(R"({"size": )") + c.size + "}";
        EXPECT_EQ(readAttachment(text.constData()).size(), c.expected) << c.size;
    }

    const Attachment attachment = readAttachment(R"({"data": "aGVsbG8=", "creation": "2024-03-01T10:20:30Z"})");
    EXPECT_EQ(attachment.data(), QByteArray("aGVsbG8="));
    EXPECT_EQ(attachment.creation(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_FALSE(readAttachment(R"({"creation": "yesterday"})").creation().isValid());

    // Present as null clears, absent leaves the value.
    Attachment before;
    before.setContentType("text/plain");
    EXPECT_EQ(readAttachment(R"({"contentType": null})", before).contentType(), "");
    EXPECT_EQ(readAttachment(R"({})", before).contentType(), "text/plain");
}
