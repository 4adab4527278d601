#pragma once

#include "fhir/stu3/coding.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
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
class ContextService : public QObject
{
    Q_OBJECT

public:
    ContextService(ChunkServiceProxy &chunkServiceProxy, FileService &fileService);
    ~ContextService() override;

    // Takes ownership; deletes the behaviours held so far.
    void setBehaviours(std::vector<ChunkBehaviour *> &&behaviours);
    // Runs every behaviour on the chunk, in order.
    void pushChunk(const QJsonValue &chunk);

    // A fresh id that no stored context has; announced, but nothing is
    // stored until the caller sets the context.
    QString createContext();
    // Removes the context and its files.
    void deleteContext(const QString &id);
    // Null when there is none; reading never adds a context.
    QJsonValue getContext(const QString &id);
    QList<QString> getContextKeys() const { return m_contexts.keys(); }
    // A null value deletes the context.
    void setContext(const QString &id, QJsonValue value);
    // Replaces the top-level members given; creates the context when there is
    // none. Null, changing nothing, when either side is no object.
    QJsonValue updateContext(const QString &id, const QJsonValue &update);

    void addFile(const QString &id, const QString &fileName, const QByteArray &content, domain::Coding type);
    // Does nothing for an id without a context.
    void removeFile(const QString &id, const QString &fileName);
    // Empty when there is no such file.
    QByteArray getFile(const QString &id, const QString &fileName) const;

    // Milliseconds between expiry passes; 0 when contexts never expire.
    int expiryInterval() const { return m_expiryInterval; }
    // One expiry pass: deletes every context not used since the previous one
    // (or within the last interval). Run by the expiry timer.
    void expireUnusedContexts();

signals:
    void contextChanged(const QString &key, const QJsonValue &context);

private:
    void use(const QString &id);
    void publish(const QJsonValue &chunk);
    static QString fileKey(const QString &id, const QString &fileName);

    QTimer *m_expiryTimer = nullptr;
    int m_expiryInterval = 0;
    QMap<QString, QDateTime> m_lastUse;
    ChunkServiceProxy &m_chunkServiceProxy;
    FileService &m_fileService;
    QMap<QString, QJsonValue> m_contexts;
    // The file names stored per context, so they go with it.
    QHash<QString, QSet<QString>> m_fileNames;
    std::vector<ChunkBehaviour *> m_behaviours;
};
