// Questionnaires, responses, attachments and document references.
#include "jsontestutil.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/documentreference.h"
#include "fhir/stu3/questionnaire.h"
#include "fhir/stu3/questionnaireresponse.h"
#include "fhir/stu3/serialization/attachmenttojson.h"
#include "fhir/stu3/serialization/documentreferencetojson.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/questionnairefromjson.h"
#include "fhir/stu3/serialization/questionnaireresponseitemtojson.h"
#include "fhir/stu3/serialization/questionnaireresponsetojson.h"
#include "fhir/stu3/serialization/questionnairetojson.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

#include <functional>
#include <stdexcept>

using namespace fhir::stu3;

namespace {

using testjson::kFull;


QJsonObject QuestionnaireResponseItemToJsonOf(const domain::QuestionnaireResponse::Item &item)
{
    return QuestionnaireResponseItemToJson(item).toJson();
}

TEST(Questionnaire, ReadsItemsAndWritesThemOnlyOutsideTheDefaultSummary)
{
    const QJsonObject source = testjson::object(R"({"resourceType": "Questionnaire", "title": "Anamnese", "item": [
        {"linkId": "1", "type": "group", "text": "Allgemein", "item": [
            {"linkId": "1.1", "type": "boolean", "required": true, "item": [
                {"linkId": "1.1.1", "type": "Group", "required": "true"}]}]},
        {"type": "string"},
        42]})");
    domain::Questionnaire questionnaire;
    questionnaire.setTitle(QStringLiteral("old"));
    QuestionnaireFromJson(questionnaire, source).parse();
    ASSERT_EQ(questionnaire.items().size(), 3);
    const auto &deepest = questionnaire.items().at(0).items().at(0).items().at(0);
    EXPECT_EQ(deepest.type(), domain::Questionnaire::Item::Display) << "types compare case-sensitively";
    EXPECT_FALSE(deepest.required());
    EXPECT_EQ(questionnaire.items().at(0).text(), "Allgemein");
    EXPECT_EQ(questionnaire.items().at(2).type(), domain::Questionnaire::Item::Display);

    EXPECT_EQ(QuestionnaireToJson(questionnaire).toJson(kFull),
              testjson::object(R"({"resourceType": "Questionnaire", "title": "Anamnese"})"));
    EXPECT_EQ(QuestionnaireToJson(questionnaire).toJson(FhirSerializer::SummaryOnly), testjson::object(R"({
        "resourceType": "Questionnaire", "title": "Anamnese", "item": [
          {"linkId": "1", "type": "group", "required": false, "item": [
            {"linkId": "1.1", "type": "boolean", "required": true, "item": [
              {"linkId": "1.1.1", "type": "display", "required": false}]}]},
          {"linkId": "", "type": "string", "required": false},
          {"linkId": "", "type": "display", "required": false}]})"));

    QuestionnaireFromJson(questionnaire, testjson::object(R"({"title": ""})")).parse();
    EXPECT_EQ(questionnaire.title(), "Anamnese");
    EXPECT_TRUE(questionnaire.items().isEmpty());
}

TEST(Questionnaire, ItemOfUnknownTypeIsRefused)
{
    domain::Questionnaire::Item item;
    item.setType(static_cast<domain::Questionnaire::Item::Type>(9));
    domain::Questionnaire questionnaire;
    questionnaire.setItems({item});
    EXPECT_THROW(QuestionnaireToJson(questionnaire).toJson(FhirSerializer::Data), std::runtime_error);
    EXPECT_NO_THROW(FhirToJson(questionnaire).toJson(kFull)) << "the default summary writes no items";
}

TEST(QuestionnaireResponse, AnswerKinds)
{
    using Item = domain::QuestionnaireResponse::Item;
    Item item;
    EXPECT_EQ(QuestionnaireResponseItemToJsonOf(item), testjson::object(R"({"linkId": ""})"));

    item.setLinkId(QStringLiteral("q1"));
    item.setValue(true);
    item.addItem().setLinkId(QStringLiteral("q1.1"));
    EXPECT_EQ(item.type(), Item::Group);
    EXPECT_EQ(QuestionnaireResponseItemToJsonOf(item), testjson::object(R"({"linkId": "q1", "item": [{"linkId": "q1.1"}]})"));
    item.setValue(5);
    EXPECT_EQ(QuestionnaireResponseItemToJsonOf(item),
              testjson::object(R"({"linkId": "q1", "answer": [{"valueInteger": 5}], "item": [{"linkId": "q1.1"}]})"));
    EXPECT_TRUE(item.valueBoolean()) << "other values are kept, only not written";

    Item text;
    text.setStringValue(QStringLiteral("s"));
    text.setUriValue(QStringLiteral("http://u"));
    EXPECT_TRUE(text.valueString().isEmpty());
    EXPECT_EQ(QuestionnaireResponseItemToJsonOf(text), testjson::object(R"({"linkId": "", "answer": [{"valueUri": "http://u"}]})"));

    const struct {
        std::function<void(Item &)> set;
        const char *answer;
    } answers[] = {
        {[](Item &i) { i.setValue(false); }, R"({"valueBoolean": false})"},
        {[](Item &i) { i.setValue(domain::Coding()); }, R"({"valueCoding": {}})"},
        {[](Item &i) { i.setValue(QDate()); }, R"({"valueDate": ""})"},
        {[](Item &i) { i.setValue(QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC)); }, R"({"valueDateTime": "2024-01-01T08:00:00Z"})"},
        {[](Item &i) { i.setValue(0.5); }, R"({"valueDecimal": 0.5})"},
        {[](Item &i) { i.setStringValue(QString()); }, R"({"valueString": ""})"},
        {[](Item &i) { i.setValue(QTime(7, 30)); }, R"({"valueTime": "07:30:00"})"},
    };
    for (const auto &a : answers) {
        Item answered;
        a.set(answered);
        EXPECT_EQ(QuestionnaireResponseItemToJsonOf(answered).value("answer").toArray().first().toObject(), testjson::object(a.answer));
    }
}

TEST(QuestionnaireResponse, ClonesCompletelyAndWritesThroughHolders)
{
    domain::QuestionnaireResponse response;
    EXPECT_EQ(QuestionnaireResponseToJson(response).toJson(), testjson::object(R"({"resourceType": "QuestionnaireResponse"})"));
    response.setTitle(QStringLiteral("Antwort"));
    domain::Reference questionnaire;
    questionnaire.setReference(QStringLiteral("Questionnaire/1"));
    response.setQuestionnaire(questionnaire);
    response.addItem().setStringValue(QStringLiteral("ja"));

    testsupport::LogCapture log;
    domain::Bundle::Entry entry;
    entry.setResource(response);
    domain::Bundle bundle;
    bundle.setEntry({entry});
    const QJsonObject written = FhirToJson(bundle).toJson(kFull);
    EXPECT_EQ(written.value("entry").toArray().first().toObject().value("resource").toObject(),
              QuestionnaireResponseToJson(response).toJson());
    EXPECT_FALSE(log.contains("Only Resource is copied."));
}

// --- Attachment and document reference --------------------------------------

TEST(Attachment, Forms)
{
    const auto write = [](const domain::Attachment &a) { return domain::AttachmentToJson(a).toJson(FhirSerializer::Full); };
    EXPECT_EQ(write(domain::Attachment()), testjson::object(R"({"size": 0})"));
    domain::Attachment attachment;
    attachment.setData(QByteArray("abc"));
    EXPECT_EQ(write(attachment).value("data").toString(), "abc");
    attachment.setData(QByteArray("ab\0cd", 5));
    EXPECT_EQ(write(attachment).value("data").toString(), "ab");
    attachment.setData(QByteArray("\0cd", 3));
    EXPECT_EQ(write(attachment).value("data"), QJsonValue(QString()));
    attachment.setCreation(QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
    attachment.setHash(QByteArray("h"));
    attachment.setTitle(QStringLiteral("Impfausweis.pdf"));
    const QJsonObject full = write(attachment);
    EXPECT_EQ(full.value("creation").toString(), "2024-03-01T09:00:00Z");
    EXPECT_EQ(full.value("hash").toString(), "h");
    EXPECT_EQ(domain::AttachmentToJson(attachment).toJson(FhirSerializer::SummaryOnly), full);

    domain::Attachment copy = attachment;
    copy.setTitle(QStringLiteral("other"));
    EXPECT_EQ(attachment.title(), "Impfausweis.pdf");
}

TEST(DocumentReference, FormsAndStatus)
{
    domain::DocumentReference document;
    EXPECT_EQ(domain::DocumentReferenceToJson(document).toJson(), testjson::object(R"({"resourceType": "DocumentReference"})"));
    document.setContent({domain::DocumentReference::Content()});
    document.setStatus(QStringLiteral("Current"));
    EXPECT_EQ(document.statusResolved(), domain::DocumentReference::InvalidStatus);
    EXPECT_EQ(domain::DocumentReferenceToJson(document).toJson(), testjson::object(R"({
        "resourceType": "DocumentReference", "status": "Current", "content": [{"attachment": {"size": 0}, "format": {}}]})"));
    document.setStatus(domain::DocumentReference::InvalidStatus);
    EXPECT_EQ(document.status(), "invalid");
    document.setStatus(domain::DocumentReference::Superseded);
    EXPECT_EQ(document.statusResolved(), domain::DocumentReference::Superseded);

    domain::DocumentReference assigned;
    assigned.setResourceType(domain::Resource::Unknown);
    assigned = document;
    EXPECT_EQ(assigned.resourceType(), domain::Resource::DocumentReference);
    EXPECT_EQ(FhirToJson(assigned).toJson(kFull), domain::DocumentReferenceToJson(document).toJson());

    std::unique_ptr<domain::Resource> clone(document.clone());
    static_cast<domain::DocumentReference &>(*clone).setContent({});
    EXPECT_EQ(document.content().size(), 1);
}

} // namespace
