// The FHIR mapping against the bare JSON work underneath it: reading a text
// into the model (QJsonDocument parse plus the readers) and writing the model
// back to text (the writers plus QJsonDocument serialise), each beside a
// plain QJsonDocument parse or serialise of the same text.
//
// Two documents: the card bundle as the device plug-in produces it, and a
// large context (current card content, many matching items, many
// attachments) of a few hundred KB.
#include "fhir/documentreferencefromjson.h"
#include "fhir/stu3/bundle.h"
#include "fhir/stu3/documentreference.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "resourcereader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QtGlobal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using fhir::stu3::FhirSerializer;
using fhir::stu3::FhirToJson;

QJsonObject loadObject(const char *path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + path);
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        throw std::runtime_error(std::string("not a JSON object: ") + path);
    return document.object();
}

QByteArray cardBundleText()
{
    return QJsonDocument(loadObject(VUMO_BENCH_CARD_BUNDLE)).toJson(QJsonDocument::Compact);
}

// A context as the context plug-in keeps it after a busy day: the card in
// the reader, a few hundred matching items from several cards and a few
// hundred files.
QByteArray largeContextText()
{
    const QJsonArray cardResources = [] {
        QJsonArray resources;
        for (const QJsonValue &entry : loadObject(VUMO_BENCH_CARD_BUNDLE).value(QStringLiteral("entry")).toArray())
            resources.append(entry.toObject().value(QStringLiteral("resource")));
        return resources;
    }();
    const QJsonObject fullPatient = loadObject(VUMO_BENCH_FULL_PATIENT);

    QJsonArray matchingItems;
    for (int card = 0; card < 100; ++card) {
        for (QJsonValue value : cardResources) {
            QJsonObject resource = value.toObject();
            resource.insert(QStringLiteral("id"), resource.value(QStringLiteral("id")).toString()
                                                      + QString::number(card));
            matchingItems.append(resource);
        }
        QJsonObject patient = fullPatient;
        patient.insert(QStringLiteral("id"), QStringLiteral("record-%1").arg(card));
        matchingItems.append(patient);
    }

    QJsonArray attachments;
    for (int file = 0; file < 200; ++file) {
        const QJsonObject attachment{
            {QStringLiteral("url"), QStringLiteral("/context/benchmark/file/report-%1.pdf").arg(file)}};
        const QJsonObject coding{{QStringLiteral("system"), QStringLiteral("urn:ietf:bcp:13")},
                                 {QStringLiteral("code"), QStringLiteral("application/pdf")}};
        attachments.append(QJsonObject{
            {QStringLiteral("resourceType"), QStringLiteral("DocumentReference")},
            {QStringLiteral("status"), QStringLiteral("superseded")},
            {QStringLiteral("type"), QJsonObject{{QStringLiteral("coding"), QJsonArray{coding}}}},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("attachment"), attachment}}},
        });
    }

    const QJsonObject context{
        {QStringLiteral("_id"), QStringLiteral("benchmark")},
        {QStringLiteral("currentCardContent"), cardResources},
        {QStringLiteral("matchingItems"), matchingItems},
        {QStringLiteral("attachments"), attachments},
    };
    return QJsonDocument(context).toJson(QJsonDocument::Compact);
}

const QByteArray &text(int which)
{
    static const QByteArray bundle = cardBundleText();
    static const QByteArray context = largeContextText();
    return which == 0 ? bundle : context;
}

// The model of a context: what the readers make of each of its resources.
struct ContextModel
{
    QString id;
    std::vector<std::unique_ptr<domain::Resource>> card;
    std::vector<std::unique_ptr<domain::Resource>> matchingItems;
    std::vector<domain::DocumentReference> attachments;
};

std::vector<std::unique_ptr<domain::Resource>> readAll(const QJsonArray &array)
{
    std::vector<std::unique_ptr<domain::Resource>> resources;
    resources.reserve(size_t(array.size()));
    for (const QJsonValue &value : array) {
        std::unique_ptr<domain::Resource> resource = fhirtool::readResource(value.toObject());
        if (!resource)
            throw std::runtime_error("a resource without a reader");
        resources.push_back(std::move(resource));
    }
    return resources;
}

ContextModel readContext(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    ContextModel model;
    model.id = object.value(QStringLiteral("_id")).toString();
    model.card = readAll(object.value(QStringLiteral("currentCardContent")).toArray());
    model.matchingItems = readAll(object.value(QStringLiteral("matchingItems")).toArray());
    for (const QJsonValue &value : object.value(QStringLiteral("attachments")).toArray()) {
        domain::DocumentReference reference;
        domain::DocumentReferenceFromJson(reference, value.toObject()).parse();
        model.attachments.push_back(reference);
    }
    return model;
}

QJsonArray writeAll(const std::vector<std::unique_ptr<domain::Resource>> &resources)
{
    QJsonArray array;
    for (const auto &resource : resources)
        array.append(FhirToJson(*resource).toJson(FhirSerializer::Full));
    return array;
}

QByteArray writeContext(const ContextModel &model)
{
    QJsonArray attachments;
    for (const domain::DocumentReference &reference : model.attachments)
        attachments.append(FhirToJson(reference).toJson(FhirSerializer::Full));
    const QJsonObject context{
        {QStringLiteral("_id"), model.id},
        {QStringLiteral("currentCardContent"), writeAll(model.card)},
        {QStringLiteral("matchingItems"), writeAll(model.matchingItems)},
        {QStringLiteral("attachments"), attachments},
    };
    return QJsonDocument(context).toJson(QJsonDocument::Compact);
}

std::unique_ptr<domain::Resource> readBundle(const QByteArray &json)
{
    return fhirtool::readResource(QJsonDocument::fromJson(json).object());
}

QByteArray writeBundle(const domain::Resource &bundle)
{
    return QJsonDocument(FhirToJson(bundle).toJson(FhirSerializer::Full)).toJson(QJsonDocument::Compact);
}

void setBytes(benchmark::State &state, const QByteArray &json)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
    state.counters["json_bytes"] = double(json.size());
}

// --- the card bundle ---------------------------------------------------------

void CardBundle_Read(benchmark::State &state)
{
    const QByteArray &json = text(0);
    for (auto _ : state) {
        std::unique_ptr<domain::Resource> bundle = readBundle(json);
        benchmark::DoNotOptimize(bundle);
    }
    setBytes(state, json);
}

void CardBundle_Parse(benchmark::State &state)
{
    const QByteArray &json = text(0);
    for (auto _ : state) {
        QJsonObject object = QJsonDocument::fromJson(json).object();
        benchmark::DoNotOptimize(object);
    }
    setBytes(state, json);
}

void CardBundle_Write(benchmark::State &state)
{
    const QByteArray &json = text(0);
    const std::unique_ptr<domain::Resource> bundle = readBundle(json);
    for (auto _ : state) {
        QByteArray written = writeBundle(*bundle);
        benchmark::DoNotOptimize(written);
    }
    setBytes(state, json);
    state.counters["written_bytes"] = double(writeBundle(*bundle).size());
}

void CardBundle_Serialise(benchmark::State &state)
{
    const QByteArray &json = text(0);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    for (auto _ : state) {
        // A fresh copy each time, so no cached form is reused.
        QByteArray written = QJsonDocument(document.object()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(written);
    }
    setBytes(state, json);
}

// --- the large context -------------------------------------------------------

void LargeContext_Read(benchmark::State &state)
{
    const QByteArray &json = text(1);
    for (auto _ : state) {
        ContextModel model = readContext(json);
        benchmark::DoNotOptimize(model);
    }
    setBytes(state, json);
}

void LargeContext_Parse(benchmark::State &state)
{
    const QByteArray &json = text(1);
    for (auto _ : state) {
        QJsonObject object = QJsonDocument::fromJson(json).object();
        benchmark::DoNotOptimize(object);
    }
    setBytes(state, json);
}

void LargeContext_Write(benchmark::State &state)
{
    const QByteArray &json = text(1);
    const ContextModel model = readContext(json);
    for (auto _ : state) {
        QByteArray written = writeContext(model);
        benchmark::DoNotOptimize(written);
    }
    setBytes(state, json);
    state.counters["written_bytes"] = double(writeContext(model).size());
}

void LargeContext_Serialise(benchmark::State &state)
{
    const QByteArray &json = text(1);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    for (auto _ : state) {
        QByteArray written = QJsonDocument(document.object()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(written);
    }
    setBytes(state, json);
}

BENCHMARK(CardBundle_Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(CardBundle_Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(CardBundle_Write)->Unit(benchmark::kMicrosecond);
BENCHMARK(CardBundle_Serialise)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeContext_Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeContext_Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeContext_Write)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeContext_Serialise)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The mapping logs at debug level; building those messages is part of
    // its cost, writing them to a terminal is not.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
