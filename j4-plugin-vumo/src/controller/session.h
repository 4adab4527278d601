#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

Q_DECLARE_LOGGING_CATEGORY(sessionLogging)

// One long-poll client's queue of pending card events, oldest first. The
// queue is bounded: when it is full the oldest event goes (and is logged),
// so a client that stops polling cannot grow the service's memory.
// Main thread only.
class Session : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxQueuedMessages = 100;

    explicit Session(QString key, int maxQueuedMessages = DefaultMaxQueuedMessages);
    ~Session() override;

    QString getKey() const;

    // Appends the message, then emits messagesUpdated.
    void pushMessage(QSharedPointer<google::protobuf::Message> message);
    // The oldest message, taken out of the queue; null when it is empty.
    QSharedPointer<google::protobuf::Message> popMessage();
    int queuedMessages() const { return m_messages.size(); }

    // Marks the client as having come by now.
    void touch();
    // Milliseconds since the client last came by.
    qint64 idleTime() const;
    // True while a request of the client waits for messagesUpdated.
    bool isAwaited() const;

signals:
    void messagesUpdated();

private:
    const QString m_key;
    const int m_maxQueuedMessages;
    QList<QSharedPointer<google::protobuf::Message>> m_messages;
    QElapsedTimer m_lastSeen;
};
