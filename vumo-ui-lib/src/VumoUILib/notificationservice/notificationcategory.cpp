/*
 * Describes what a user can press or type into on a notification: a kind, standard or reminder,
 * with an ordered list of actions. The create functions set the kind and leave the fields it does
 * not need empty, so callers choose a function instead of a combination of constructor arguments.
 * The accessors return references into the object, which are good only while that category or
 * action lives.
 */
#include "notificationcategory.h"

#include <utility>

namespace VumoUILib {

// An action of kind None has null strings and stands for no control at all.
NotificationCategory::Action::Action()
    : m_type(None)
{
}

NotificationCategory::Action::Action(Type type, QString identifier, QString buttonName, QString placeHolderText)
    : m_type(type)
    , m_identifier(std::move(identifier))
    , m_buttonName(std::move(buttonName))
    , m_placeHolderText(std::move(placeHolderText))
{
}

NotificationCategory::Action NotificationCategory::Action::createButtonAction(const QString &identifier,
                                                                              const QString &buttonName)
{
    return Action(Button, identifier, buttonName, QString());
}

// The placeholder comes before the button name here, but after it in the constructor. Both are
// plain strings, so a swapped pair would still compile.
NotificationCategory::Action NotificationCategory::Action::createTextFieldAction(const QString &identifier,
                                                                                 const QString &placeHolderText,
                                                                                 const QString &buttonName)
{
    return Action(TextField, identifier, buttonName, placeHolderText);
}

const NotificationCategory::Action::Type &NotificationCategory::Action::type() const
{
    return m_type;
}

const QString &NotificationCategory::Action::identifier() const
{
    return m_identifier;
}

const QString &NotificationCategory::Action::buttonName() const
{
    return m_buttonName;
}

const QString &NotificationCategory::Action::placeHolderText() const
{
    return m_placeHolderText;
}

// Every reminder carries these same two identifiers, so a press is told apart from another
// reminder's only by the notification identifier that comes with it.
const QString NotificationCategory::c_snoozeButtonIdentifier = QStringLiteral("ID_STD_REMINDER_ACTION_SNOOZE");
const QString NotificationCategory::c_dismissButtonIdentifier = QStringLiteral("ID_STD_REMINDER_ACTION_DISMISS");

NotificationCategory::NotificationCategory()
    : m_type(Standard)
{
}

NotificationCategory::NotificationCategory(Type type, QVector<Action> actions)
    : m_type(type)
    , actions(std::move(actions))
{
}

NotificationCategory NotificationCategory::createStandardCategory(const QVector<Action> &actions)
{
    return NotificationCategory(Standard, actions);
}

// Only the captions vary: "Later" and "Done" give two button actions in that order, snooze first,
// under the fixed identifiers.
NotificationCategory NotificationCategory::createReminderCategory(const QString &snoozeButtonName,
                                                                  const QString &dismissButtonName)
{
    return NotificationCategory(Reminder,
                                {Action::createButtonAction(snoozeButtonIdentifier(), snoozeButtonName),
                                 Action::createButtonAction(dismissButtonIdentifier(), dismissButtonName)});
}

const QString &NotificationCategory::snoozeButtonIdentifier()
{
    return c_snoozeButtonIdentifier;
}

const QString &NotificationCategory::dismissButtonIdentifier()
{
    return c_dismissButtonIdentifier;
}

const NotificationCategory::Type &NotificationCategory::type() const
{
    return m_type;
}

const QVector<NotificationCategory::Action> &NotificationCategory::action_vec() const
{
    return actions;
}

} // namespace VumoUILib
