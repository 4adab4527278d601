#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

// One running application per user. The first start holds a lock in the
// user's runtime directory and listens on a local socket beside it, which
// only the same user can reach; a later start hands its URL text over that
// socket and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The user's runtime directory ($XDG_RUNTIME_DIR, which Qt keeps private).
    static QString defaultDirectory();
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
