#include "controller/session.h"

#include <QMetaMethod>

Q_LOGGING_CATEGORY(sessionLogging, "ch.orlaxe.vumo-service.vumo.session")

Session::Session(QString key, int maxQueuedMessages)
    : QObject(nullptr)
    , m_key(std::move(key))
    , m_maxQueuedMessages(qMax(1, maxQueuedMessages))
{
    m_lastSeen.start();
}

Session::~Session() = default;

QString Session::getKey() const
{
    return m_key;
}

void Session::pushMessage(QSharedPointer<google::protobuf::Message> message)
{
    if (m_messages.size() >= m_maxQueuedMessages) {
        m_messages.removeFirst();
        qCWarning(sessionLogging) << "Event queue of a session is full; dropped its oldest event.";
    }
    m_messages.append(std::move(message));
    emit messagesUpdated();
}

QSharedPointer<google::protobuf::Message> Session::popMessage()
{
    touch();
    if (m_messages.isEmpty())
        return QSharedPointer<google::protobuf::Message>();
    return m_messages.takeFirst();
}

void Session::touch()
{
    m_lastSeen.restart();
}

qint64 Session::idleTime() const
{
    return m_lastSeen.elapsed();
}

bool Session::isAwaited() const
{
    static const QMetaMethod updated = QMetaMethod::fromSignal(&Session::messagesUpdated);
    return isSignalConnected(updated);
}
