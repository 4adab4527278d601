#include "vumotestsupport.h"

#include <pbjson/pbjson.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vumotest {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray readData(const QString &name)
{
    QFile file(QStringLiteral(VUMO_PLUGIN_TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QByteArray golden(const QString &name, const QByteArray &actual)
{
    if (qEnvironmentVariableIsSet("VUMO_UPDATE_GOLDEN") && !actual.isNull()) {
        QFile file(QStringLiteral(VUMO_PLUGIN_TEST_DATA_DIR "/") + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(actual);
    }
    return readData(name);
}

QJsonValue goldenJson(const QString &name, const QJsonValue &actual)
{
    QByteArray text;
    if (actual.isObject())
        text = QJsonDocument(actual.toObject()).toJson();
    else if (actual.isArray())
        text = QJsonDocument(actual.toArray()).toJson();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(golden(name, text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString() << ": " << error.errorString().toStdString();
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QJsonDocument toJson(const google::protobuf::Message &message)
{
    std::string text;
    pbjson::pb2json(&message, text);
    return QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

QJsonValue normalisedEvent(const QJsonDocument &event)
{
    QJsonObject root = event.object();
    QJsonObject data = root.value(QStringLiteral("data")).toObject();
    QJsonObject cardReady = data.value(QStringLiteral("card_ready")).toObject();
    QJsonObject card = cardReady.value(QStringLiteral("card")).toObject();
    if (card.contains(QStringLiteral("id")))
        card.insert(QStringLiteral("id"), QStringLiteral("<card id>"));
    QJsonObject reader = card.value(QStringLiteral("reader")).toObject();
    if (reader.contains(QStringLiteral("host")))
        reader.insert(QStringLiteral("host"), QStringLiteral("<host>"));
    card.insert(QStringLiteral("reader"), reader);
    cardReady.insert(QStringLiteral("card"), card);
    data.insert(QStringLiteral("card_ready"), cardReady);
    root.insert(QStringLiteral("data"), data);
    return root;
}

EngineReaders::EngineReaders(ProviderPtr provider)
    : m_provider(std::move(provider))
{
}

EngineReaders::~EngineReaders() = default;

SCardPtr EngineReaders::insert(const QString &readerName, const virtualcard::CardImage &image)
{
    auto manager = QSharedPointer<smartcardtest::EngineManager>::create(image, m_provider.toWeakRef());
    m_managers.insert(readerName, manager);
    m_provider->newReader(manager, readerName);
    m_provider->newCard(manager, readerName, image.atr);
    return m_provider->getCardInReader(readerName);
}

void EngineReaders::remove(const QString &readerName)
{
    const auto manager = m_managers.value(readerName);
    if (!manager)
        return;
    manager->present = false;
    m_provider->removeCard(manager, readerName);
}

} // namespace vumotest
