#pragma once

#include "updater/autoupdater.h"

#include <QDateTime>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkReply;

namespace updater {

struct CheckOutcome
{
    enum Kind {
        NewerVersion,
        UpToDate,
        Failed,
    };

    Kind kind = Failed;
    bool userInitiated = false;
    // The newest version offered and its page (NewerVersion only).
    QString version;
    QUrl link;
    // Why the check failed, for the user (Failed only).
    QString error;
};

// Update checks against an RSS feed (format in updatefeed.h): the newest
// version the feed offers is compared with the application's version
// (QCoreApplication::applicationVersion) and the user is told in a message
// box: of a newer version with its page, that the application is up to
// date, or that the check failed. Automatic checks speak only of a newer
// version. Nothing is ever downloaded or run.
//
// The feed must be an https address; its certificate is verified, redirects
// that keep https are followed, and a feed that sends nothing for
// TimeoutMs fails the check.
class FeedAutoUpdater : public QObject, public AutoUpdater
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 30000;

    using Clock = std::function<QDateTime()>;

    // A non-empty feed address is used as it is; otherwise the install-time
    // settings (INI) give it as "updates/feedUrl". Their
    // "updates/checkInterval" (seconds) sets the automatic checks: one soon
    // after construction when the last successful check, kept in the user
    // settings (QSettings()) as "updates/lastCheck", is that old or older
    // (or unknown), then one each interval. A failed check leaves the time
    // as it was, so the next start tries again. The clock defaults to the
    // system's.
    FeedAutoUpdater(const QString &feedUrl, const QString &installSettingsFile, QObject *parent = nullptr,
                    Clock clock = Clock());
    ~FeedAutoUpdater() override;

    QUrl feedUrl() const { return m_feedUrl; }

    void checkForUpdates() override;
    // Intervals beyond what a timer holds (about 24 days) are shortened to it.
    void setCheckInterval(int seconds) override;

signals:
    // After each check, once the user has been told (when that applies).
    void checkFinished(const updater::CheckOutcome &outcome);

private:
    void check(bool userInitiated);
    CheckOutcome evaluate(QNetworkReply *reply) const;
    void finish(CheckOutcome outcome);
    void tell(const CheckOutcome &outcome) const;

    // Whether the last successful check is at least an interval ago.
    bool checkDue(int intervalSeconds) const;

    QNetworkAccessManager m_network;
    QUrl m_feedUrl;
    QTimer m_timer;
    Clock m_clock;
};

} // namespace updater

Q_DECLARE_METATYPE(updater::CheckOutcome)
