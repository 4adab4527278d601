/*
 * Fetches the feed over https, picks the highest version in it and compares that with the running
 * application's version. Timer and user requests meet in check(), which either fails at once or
 * sends a request whose finished handler passes the reply to evaluate() and the result to
 * finish(). finish() stores the time of an answered check, has tell() open a box when one is
 * wanted, and emits the signal last. That stored time links one run to the next: the constructor
 * reads it through checkDue().
 */
#include "updater/feedautoupdater.h"

#include "updater/updatefeed.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslError>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(updaterLogging, "ch.orlaxe.vumo.platform.updater")

namespace updater {

namespace {

// The box shows rich text, so a "<" or "&" in a version, link or error text would otherwise be
// read as markup.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Read by checkDue() and written by finish(). Under another key the stored time would count as
// unknown and a check would be due at start.
const QString lastCheckKey = QStringLiteral("updates/lastCheck");

} // namespace

// The clock is filled in before the body runs because checkDue() calls it there, and calling an
// empty std::function throws.
FeedAutoUpdater::FeedAutoUpdater(const QString &feedUrl, const QString &installSettingsFile, QObject *parent,
                                 Clock clock)
    : QObject(parent)
    , m_network(this)
    , m_timer(this)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    qRegisterMetaType<CheckOutcome>();
    const QSettings settings(installSettingsFile, QSettings::IniFormat);
    const QString address = feedUrl.isEmpty() ? settings.value(QStringLiteral("updates/feedUrl")).toString() : feedUrl;
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    m_feedUrl = QUrl(address.trimmed(), QUrl::StrictMode);
    qCInfo(updaterLogging) << "Update feed:" << m_feedUrl;
    connect(&m_timer, &QTimer::timeout, this, [this] { check(false); });
    const int interval = settings.value(QStringLiteral("updates/checkInterval"), 0).toInt();
    // A missing or non-numeric interval reads as 0, which leaves the timer stopped.
    setCheckInterval(interval);
    // A user who starts the application each day would otherwise never
    // reach the timer's first check.
    if (interval > 0 && checkDue(interval)) {
        qCInfo(updaterLogging) << "An update check is due at start";
        // Waits for the event loop: a refused address finishes inside check(), so a direct call
        // would emit checkFinished before the creator could connect to it.
        QTimer::singleShot(0, this, [this] { check(false); });
    }
}

bool FeedAutoUpdater::checkDue(int intervalSeconds) const
{
    // QSettings() depends on the application's organization and name, which must be set before
    // construction. A missing key gives an invalid time, so a check is due.
    const QDateTime last = QSettings().value(lastCheckKey).toDateTime();
    const QDateTime now = m_clock();
    // A time ahead of the clock cannot be trusted either.
    if (!last.isValid() || last > now)
        return true;
    return last.secsTo(now) >= intervalSeconds;
}

FeedAutoUpdater::~FeedAutoUpdater() = default;

void FeedAutoUpdater::checkForUpdates()
{
    check(true);
}

// Starting a running timer restarts its wait from zero. Stopping it does not cancel a request
// already sent or a start check already queued.
void FeedAutoUpdater::setCheckInterval(int seconds)
{
    if (seconds <= 0) {
        m_timer.stop();
        return;
    }
    // Multiplied in 64 bits, since 30 days are 2,592,000,000 ms and an int ends at 2,147,483,647.
    const qint64 ms = std::min<qint64>(qint64(seconds) * 1000, std::numeric_limits<int>::max());
    m_timer.start(int(ms));
}

void FeedAutoUpdater::check(bool userInitiated)
{
    qCDebug(updaterLogging) << "Checking for updates at" << m_feedUrl << (userInitiated ? "for the user" : "on time");
    if (m_feedUrl.scheme() != QLatin1String("https") || m_feedUrl.host().isEmpty()) {
        qCWarning(updaterLogging) << "The update feed is not an https address:" << m_feedUrl;
        CheckOutcome outcome;
        outcome.userInitiated = userInitiated;
        outcome.error = tr("No valid update address is configured.");
        finish(outcome);
        return;
    }
    QNetworkRequest request(m_feedUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Running out of time aborts the reply, which evaluate() recognizes as OperationCanceledError.
    request.setTransferTimeout(TimeoutMs);
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, text/xml;q=0.8");
    QNetworkReply *reply = m_network.get(request);
    // Never ignored: the reply then fails with the handshake.
    connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError> &errors) {
        qCWarning(updaterLogging) << "The update server's certificate is not trusted:" << errors;
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        // Deletion waits for the event loop, so evaluate() can still read the reply.
        reply->deleteLater();
        CheckOutcome outcome = evaluate(reply);
        outcome.userInitiated = userInitiated;
        finish(outcome);
    });
}

CheckOutcome FeedAutoUpdater::evaluate(QNetworkReply *reply) const
{
    // Starts as Failed, so each early return below has only to set the error text.
    CheckOutcome outcome;
    // Tested before the general error, which would match too. Nothing in this class aborts a reply
    // itself, so a cancelled one means the time-out.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        outcome.error = tr("The update server did not answer within %1 seconds.").arg(TimeoutMs / 1000);
        return outcome;
    }
    if (reply->error() != QNetworkReply::NoError) {
        outcome.error = reply->errorString();
        return outcome;
    }
    // Statuses such as 404 are already network errors above; this catches successful ones without
    // a feed, such as 204.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        outcome.error = tr("The update server answered with status %1.").arg(status);
        return outcome;
    }
    QList<UpdateItem> items;
    QString error;
    if (!parseUpdateFeed(reply->readAll(), &items, &error)) {
        qCWarning(updaterLogging) << "Unreadable update feed:" << error;
        outcome.error = tr("The update information could not be read.");
        return outcome;
    }
    const QString current = QCoreApplication::applicationVersion();
    const auto newest = std::max_element(items.cbegin(), items.cend(), [](const UpdateItem &a, const UpdateItem &b) {
        return compareVersions(a.version, b.version) < 0;
    });
    // An empty feed gives cend(), which must be ruled out before the dereference; it counts as up
    // to date.
    if (newest != items.cend() && compareVersions(newest->version, current) > 0) {
        outcome.kind = CheckOutcome::NewerVersion;
        outcome.version = newest->version;
        outcome.link = newest->link;
    } else {
        outcome.kind = CheckOutcome::UpToDate;
    }
    return outcome;
}

void FeedAutoUpdater::finish(CheckOutcome outcome)
{
    switch (outcome.kind) {
    case CheckOutcome::NewerVersion:
        qCInfo(updaterLogging) << "Version" << outcome.version << "is available at" << outcome.link;
        break;
    case CheckOutcome::UpToDate:
        qCInfo(updaterLogging) << "The application is up to date";
        break;
    case CheckOutcome::Failed:
        qCWarning(updaterLogging) << "The update check failed:" << outcome.error;
        break;
    }
    // Only an answer counts: a failed check is tried again at the next start.
    if (outcome.kind != CheckOutcome::Failed)
        QSettings().setValue(lastCheckKey, m_clock().toUTC());
    if (outcome.userInitiated || outcome.kind == CheckOutcome::NewerVersion)
        tell(outcome);
    // Emitted last, so receivers find the time stored and the box already open.
    emit checkFinished(outcome);
}

void FeedAutoUpdater::tell(const CheckOutcome &outcome) const
{
    const QString current = QCoreApplication::applicationVersion();
    QMessageBox::Icon icon = QMessageBox::Information;
    QString text;
    switch (outcome.kind) {
    case CheckOutcome::NewerVersion:
        // Each arg() call with two values fills both markers in one pass. Chained calls could take
        // an escape such as %1F in the link for a marker.
        text = tr("Vumo %1 is available; you have %2.").arg(escaped(outcome.version), escaped(current))
               + QStringLiteral("<br>")
               + tr("Get it from %1").arg(QStringLiteral("<a href=\"%1\">%2</a>")
                                              .arg(escaped(outcome.link.toString(QUrl::FullyEncoded)),
                                                   escaped(outcome.link.toDisplayString())));
        break;
    case CheckOutcome::UpToDate:
        text = tr("Vumo %1 is up to date.").arg(escaped(current));
        break;
    case CheckOutcome::Failed:
        icon = QMessageBox::Warning;
        text = tr("The check for updates failed.") + QStringLiteral("<br>") + escaped(outcome.error);
        break;
    }
    // Not modal: the application goes on while the box is open.
    auto *box = new QMessageBox(icon, tr("Vumo Update"), text, QMessageBox::Ok);
    box->setTextFormat(Qt::RichText);
    // The box has no parent and no pointer to it is kept, so it must delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace updater
