#pragma once

#include "fhir/stu3/coding.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(contextServiceLogging)

class ChunkBehaviour;
class ChunkServiceProxy;
class FileService;
class QTimer;

// The shared contexts: JSON values in memory under random ids, with their
// files. Every change is announced by contextChanged and, unless only the
// matching items, action requests, inbox or attachments changed, by a
// "context-changed" chunk. Contexts that nobody uses expire when the
// "ch.orlaxe.vumo-service.context/ttl" setting (minutes) asks for it.
// The number of contexts and the bytes of their files are bounded
// ("limits.contexts", "limits.fileBytes" in that group): beyond them nothing
// new is taken, and nothing stored is dropped.
class ContextService : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxContexts = 10000;
    static constexpr qint64 DefaultMaxFileBytes = qint64(1) << 30;

    ContextService(ChunkServiceProxy &chunkServiceProxy, FileService &fileService);
    ~ContextService() override;

    // Takes ownership; deletes the behaviours held so far.
    void setBehaviours(std::vector<ChunkBehaviour *> &&behaviours);
    // Runs every behaviour on the chunk, in order.
    void pushChunk(const QJsonValue &chunk);

    // A fresh id that no stored context has; announced, but nothing is
    // stored until the caller sets the context. Empty, announcing nothing,
    // when no further context may be held.
    QString createContext();
    // True when no further context may be held.
    bool isFull() const { return m_contexts.size() >= m_maxContexts; }
    // Removes the context and its files.
    void deleteContext(const QString &id);
    // Null when there is none; reading never adds a context.
    QJsonValue getContext(const QString &id);
    // The context as indented JSON (the members of an object; "{}" for
    // anything else), made once per change; null when there is none.
    QByteArray getContextText(const QString &id);
    QList<QString> getContextKeys() const { return m_contexts.keys(); }
    // A null value deletes the context. False, changing nothing, when the id
    // is new and no further context may be held.
    bool setContext(const QString &id, QJsonValue value);
    // Replaces the top-level members given; creates the context when there is
    // none. Null, changing nothing, when either side is no object.
    QJsonValue updateContext(const QString &id, const QJsonValue &update);

    // The card in the reader, as the last update of every context carried it
    // ("currentCardContent"): a context stored anew without one of its own
    // starts with it, so a client that comes after the card sees it too. An
    // empty array (the card was removed) or anything but an array forgets it.
    void setCardInReader(const QJsonValue &cardContent);

    // False, storing nothing, when the file would take the files past their
    // bound or would need a new context that may not be held.
    bool addFile(const QString &id, const QString &fileName, const QByteArray &content, domain::Coding type,
                 const QString &contentType = QString());
    // Whether files of this many bytes in all would fit beside those stored.
    bool hasRoomForFiles(qint64 bytes) const { return m_fileBytes + bytes <= m_maxFileBytes; }
    // Does nothing for an id without a context.
    void removeFile(const QString &id, const QString &fileName);
    // Empty when there is no such file.
    QByteArray getFile(const QString &id, const QString &fileName) const;
    // The media type the file was stored with; empty when none was given.
    QString getFileContentType(const QString &id, const QString &fileName) const;

    // Milliseconds between expiry passes; 0 when contexts never expire.
    int expiryInterval() const { return m_expiryInterval; }
    // One expiry pass: deletes every context not used since the previous one
    // (or within the last interval). Run by the expiry timer.
    void expireUnusedContexts();

signals:
    void contextChanged(const QString &key, const QJsonValue &context);
    // The context was deleted or expired.
    void contextRemoved(const QString &key);

private:
    void use(const QString &id);
    void publish(const QJsonValue &chunk);
    void removeStoredFile(const QString &key);
    static QString fileKey(const QString &id, const QString &fileName);

    int m_maxContexts = DefaultMaxContexts;
    qint64 m_maxFileBytes = DefaultMaxFileBytes;
    qint64 m_fileBytes = 0;
    QTimer *m_expiryTimer = nullptr;
    int m_expiryInterval = 0;
    QMap<QString, QDateTime> m_lastUse;
    ChunkServiceProxy &m_chunkServiceProxy;
    FileService &m_fileService;
    QMap<QString, QJsonValue> m_contexts;
    QJsonArray m_cardInReader;
    // What getContextText made of a context since its last change.
    QHash<QString, QByteArray> m_texts;
    // The file names stored per context, so they go with it.
    QHash<QString, QSet<QString>> m_fileNames;
    std::vector<ChunkBehaviour *> m_behaviours;
};
