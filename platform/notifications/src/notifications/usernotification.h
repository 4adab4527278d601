#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QVector>

namespace notifications {

// A further button of a notification.
struct UserNotificationAction
{
    QString identifier;
    QString title;
};

// One notification as the application hands it to the notification centre,
// and as the centre hands it back when the user answers it.
struct UserNotification
{
    // How the user answered. The centre reports only the last three: a click
    // on the body reports nothing.
    enum ActivationType {
        None = 0,
        ContentsClicked = 1,
        ActionButtonClicked = 2,
        Replied = 3,
        AdditionalActionClicked = 4,
    };

    // Names the notification for replacing and removing it: a notification
    // delivered again under the same identifier replaces the earlier one.
    QString identifier;
    QString title;
    // Shown above the text when not empty.
    QString subtitle;
    QString informativeText;

    bool hasActionButton = false;
    // The title of the action button, or of the reply button.
    QString actionButtonTitle;
    // A reply field with its button; it takes the place of the action button.
    bool hasReplyButton = false;
    QString responsePlaceholder;
    QVector<UserNotificationAction> additionalActions;
    // Kept by the centre and handed back untouched with the answer.
    QVariantMap userInfo;
    // When a scheduled notification is shown; a null or past time shows it at once.
    QDateTime deliveryDate;

    // Set in the answer only.
    ActivationType activationType = None;
    UserNotificationAction additionalActivationAction;
    // The text typed into the reply field; empty when the desktop offers no
    // reply field and the reply button was pressed.
    QString response;
};

} // namespace notifications

Q_DECLARE_METATYPE(notifications::UserNotification)
