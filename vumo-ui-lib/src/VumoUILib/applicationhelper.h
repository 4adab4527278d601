#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

// Three desktop operations the library calls directly. It has no state; the
// operations are static.
class ApplicationHelper : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationHelper(QObject *parent = nullptr);

    // Brings the library's visible windows to the front and gives them the
    // keyboard focus, whichever application had it.
    static void activate();
    // Opens the URL with the desktop's handler for it. The desktop starts
    // handlers as it sees fit, so the new-instance flag changes nothing.
    static void openURLInNewInstance(const QUrl &url, bool newInstance);
    // Shows a desktop notification at the delivery date (now when it is null
    // or past). Without a notification server it only logs. The desktop
    // closes notifications itself, so the other button's title is not shown.
    static void showNotification(const QString &title, const QString &subtitle, const QString &informativeText,
                                 const QString &otherButtonTitle, const QString &actionButtonTitle,
                                 const QDateTime &deliveryDate);
};
