#pragma once

#include <QMetaType>
#include <QtGlobal>
#include <QString>
#include <QVector>

namespace VumoUILib {

// The buttons or the reply field a notification offers, in display order.
class NotificationCategory
{
public:
    // One button or reply field. Its identifier is the key under which the
    // notification service finds the store action to dispatch.
    class Action
    {
    public:
        enum Type : qint32 {
            None = 0,
            Button = 1,
            // A reply field with its own reply button.
            TextField = 2,
        };

        Action();
        Action(Type type, QString identifier, QString buttonName, QString placeHolderText);

        static Action createButtonAction(const QString &identifier, const QString &buttonName);
        // The placeholder comes before the button's label here, unlike in
        // the constructor.
        static Action createTextFieldAction(const QString &identifier, const QString &placeHolderText,
                                            const QString &buttonName);

        const Type &type() const;
        const QString &identifier() const;
        // A button's label; for a text field the label of its reply button.
        const QString &buttonName() const;
        // Empty for a button.
        const QString &placeHolderText() const;

    private:
        Type m_type;
        QString m_identifier;
        QString m_buttonName;
        QString m_placeHolderText;
    };

    enum Type : qint32 {
        Standard = 0,
        Reminder = 1,
    };

    NotificationCategory();
    NotificationCategory(Type type, QVector<Action> actions);

    static NotificationCategory createStandardCategory(const QVector<Action> &actions);
    // A snooze and a dismiss button, in this order.
    static NotificationCategory createReminderCategory(const QString &snoozeButtonName,
                                                       const QString &dismissButtonName);

    static const QString &snoozeButtonIdentifier();
    static const QString &dismissButtonIdentifier();

    const Type &type() const;
    const QVector<Action> &action_vec() const;

private:
    static const QString c_snoozeButtonIdentifier;
    static const QString c_dismissButtonIdentifier;

    Type m_type;

public:
    QVector<Action> actions;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationCategory)
