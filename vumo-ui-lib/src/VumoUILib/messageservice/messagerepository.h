#pragma once

// The inbox: the messages the library's sources delivered, whether the user
// has been notified of it, kept in the document "inbox" of the data
// location. Each delivery is answered with the identifiers taken in.
// Notified messages older than 90 days and reminders that a newer one of the
// same subject replaced are pruned at load and save; their identifiers are
// remembered for 90 days, so nothing is taken in twice.

#include <VumoUILib/util/messagestorage.h>

#include <orlaxe/persistance/collection.h>
#include <structure/content/message.h>

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <list>

const QLoggingCategory &MessageRepositoryLogging();
const QLoggingCategory &VumoUiLibMessageProviderLogging();

// Stands for one message source: the source emits messageUpdateReceived, the
// inbox answers through sendMessageConsumptionResult.
class MessageProvider : public QObject
{
    Q_OBJECT

public:
    MessageProvider() = default;
    // A copy is a fresh provider without parent and connections.
    MessageProvider(const MessageProvider &) : QObject() {}
    MessageProvider(MessageProvider &&) : QObject() {}

signals:
    void messageUpdateReceived(structure::content::MessageUpdate messageUpdate);
    void sendMessageConsumptionResult(structure::content::MessageConsumption messageConsumption);
};

class MessageRepository : public QObject
{
    Q_OBJECT

public:
    using Inbox = QHash<QString, VumoUILib::MessageStorage>;
    using Clock = std::function<QDateTime()>;

    // How long notified messages stay, and pruned identifiers are remembered.
    static constexpr int KeepDays = 90;

    static const QString MessageCollectionUrlBase;
    static const QString MessageCollectionName;

    // Opens the collection over the data location; reads nothing yet.
    explicit MessageRepository(QObject *parent = nullptr);
    // Saves the inbox once more.
    ~MessageRepository() override;

    // Loads the stored inbox; once, before any source delivers.
    void initialize();
    void loadInbox();
    // A new provider, connected to the inbox; it lives as long as the inbox.
    MessageProvider &createProvider();
    void connectToProviderJson(MessageProvider &provider);
    // Takes in the new messages and returns the identifiers of all of them,
    // in order, known ones and repeats included.
    QVector<QString> processMessageUpdate(const structure::content::MessageUpdate &messageUpdate);
    Inbox &inbox() { return m_inbox; }
    void saveInbox();
    void synchroniseCollection() { saveInbox(); }
    // Tests set the clock; the product reads the system clock.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void inboxChanged();

public slots:
    void onMessageCollectionLoaded(QJsonDocument document);

private:
    void onMessageUpdate(MessageProvider &provider, const structure::content::MessageUpdate &messageUpdate);
    QDateTime currentDateTime() const;
    void prune();

    Inbox m_inbox;
    // Identifiers of pruned messages, with when they were pruned.
    QHash<QString, QDateTime> m_pruned;
    Clock m_clock;
    orlaxe::persistance::CollectionPointer m_collection;
    // A list, so handing out a new provider never moves another.
    std::list<MessageProvider> m_providers;
};
