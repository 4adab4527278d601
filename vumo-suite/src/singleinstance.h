#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

// One running application per user. The first start holds a lock in a
// directory only the user can enter and listens on a local socket beside it,
// which only the same user can reach; a later start hands its URL text over
// that socket, only to a listener of its own user, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The first private directory of: $XDG_RUNTIME_DIR, /run/user/<uid>, and
    // "ch.orlaxe.vumo" under the user's cache directory (made 0700). Empty
    // when none can be had.
    static QString defaultDirectory();
    // The choice above from the given places. A directory qualifies when its
    // path is absolute, it is a directory (not a link) owned by the user and
    // no one else may enter it (mode 0700).
    static QString privateDirectory(const QString &runtimeDirectory, const QString &userRunDirectory,
                                    const QString &cacheDirectory);
    static bool isPrivateDirectory(const QString &path);
    // Longest text accepted from a later start.
    static constexpr int maximumTextSize = 64 * 1024;

    explicit SingleInstance(const QString &directory = defaultDirectory(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the user's lock; false when a running instance holds it. Needs no
    // Qt application.
    bool tryLock();
    // Starts accepting texts of later starts; needs the Qt application's loop.
    bool listen();
    QString socketPath() const;

    // Hands the text to the running instance; false when none took it
    // within the time (it may still be starting).
    static bool handOver(const QString &directory, const QString &text, int timeoutMs = 10000);

signals:
    // A later start's text, as it was given.
    void received(const QString &text);

private:
    void accept();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
