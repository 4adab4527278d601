#pragma once

#include "smartcardtestsupport.h"

#include <QByteArray>
#include <QMap>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

namespace vumotest {

using namespace orlaxe::smartcard;

// Turns the event loop until the condition holds; false after the timeout.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

// A checked-in file of tests/data. VUMO_UPDATE_GOLDEN=1 writes actual into
// it first and then answers it.
QByteArray golden(const QString &name, const QByteArray &actual = QByteArray());
QJsonValue goldenJson(const QString &name, const QJsonValue &actual = QJsonValue(QJsonValue::Undefined));
QByteArray readData(const QString &name);

// The message in the JSON form that clients get.
QJsonDocument toJson(const google::protobuf::Message &message);
// A card event's JSON with what changes from run to run (the card's
// running id, the reader's host name) replaced by fixed texts.
QJsonValue normalisedEvent(const QJsonDocument &event);

// A real provider whose cards are virtual card engines in this process:
// each inserted card gets a reader of its own and a manager that serves it.
class EngineReaders
{
public:
    explicit EngineReaders(ProviderPtr provider);
    ~EngineReaders();

    // Announces the card in a new reader with this name; the provider makes
    // the card object through its factory and reports it.
    SCardPtr insert(const QString &readerName, const virtualcard::CardImage &image);
    // Takes the card out of the reader; the provider reports it gone.
    void remove(const QString &readerName);

private:
    ProviderPtr m_provider;
    QMap<QString, QSharedPointer<smartcardtest::EngineManager>> m_managers;
};

} // namespace vumotest
