/*
 * Stores the settings page's values and tells bound pages about changes. Nearly all setters follow
 * one pattern: storeIfChanged stores the value and reports whether it differed, and only then the
 * signal goes out. Two values are derived: the availability of the keyboard switch follows the
 * reader type, and the notification light and its text are computed on each read from two flags.
 * Setters of those flags therefore note the computed values first and let
 * announceNotificationStatus compare them afterwards.
 */
#include <VumoUILib/model/systray/settingsviewmodel.h>

#include <VumoUILib/model/systray/changedvalue.h>

Q_LOGGING_CATEGORY(settingsViewModelLogging, "ch.orlaxe.vumo.vumoui.settingsviewmodel")

namespace {
// Only this reader type can type the insurance-card number; the token's
// built-in reader ("vumo") cannot.
const QString keyboardReaderType = QStringLiteral("cherry");
const QString statusOk = QStringLiteral("ok");
} // namespace

SettingsViewModel::SettingsViewModel(QObject *parent) : QObject(parent) {}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::reset()
{
    // Going through the setters keeps bound pages informed, and a value that is already neutral
    // sends no signal.
    setSwitchToPatientOnCard(false);
    setOpenSearchBarOnCard(false);
    setReaderStatus(statusOk);
    setReaderStatusMessage(QString());
    setContextStatus(statusOk);
    setContextStatusMessage(QString());
    setMyvaccinesStatus(statusOk);
    setMyvaccinesStatusMessage(QString());
    setVekaStatus(statusOk);
    setVekaStatusMessage(QString());
}

void SettingsViewModel::setSwitchToPatientOnCard(bool value)
{
    if (storeIfChanged(m_switchToPatientOnCard, value))
        emit switchToPatientOnCardChanged(m_switchToPatientOnCard);
}

void SettingsViewModel::setOpenSearchBarOnCard(const bool &value)
{
    if (storeIfChanged(m_openSearchBarOnCard, value))
        emit openSearchBarOnCardChanged(m_openSearchBarOnCard);
}

void SettingsViewModel::setReaderStatus(const QString &value)
{
    if (storeIfChanged(m_readerStatus, value))
        emit readerStatusChanged(m_readerStatus);
}

void SettingsViewModel::setReaderStatusMessage(const QString &value)
{
    if (storeIfChanged(m_readerStatusMessage, value))
        emit readerStatusMessageChanged(m_readerStatusMessage);
}

void SettingsViewModel::setContextStatus(const QString &value)
{
    if (storeIfChanged(m_contextStatus, value))
        emit contextStatusChanged(m_contextStatus);
}

void SettingsViewModel::setContextStatusMessage(const QString &value)
{
    if (storeIfChanged(m_contextStatusMessage, value))
        emit contextStatusMessageChanged(m_contextStatusMessage);
}

void SettingsViewModel::setMyvaccinesStatus(const QString &value)
{
    if (storeIfChanged(m_myvaccinesStatus, value))
        emit myvaccinesStatusChanged(m_myvaccinesStatus);
}

void SettingsViewModel::setMyvaccinesStatusMessage(const QString &value)
{
    if (storeIfChanged(m_myvaccinesStatusMessage, value))
        emit myvaccinesStatusMessageChanged(m_myvaccinesStatusMessage);
}

void SettingsViewModel::setVekaStatus(const QString &value)
{
    if (storeIfChanged(m_vekaStatus, value))
        emit vekaStatusChanged(m_vekaStatus);
}

void SettingsViewModel::setVekaStatusMessage(const QString &value)
{
    if (storeIfChanged(m_vekaStatusMessage, value))
        emit vekaStatusMessageChanged(m_vekaStatusMessage);
}

// The type is announced first, then the availability if it changed. From "vumo" to "cherry" both
// signals go out; from "vumo" to another type without keyboard support only the first does.
void SettingsViewModel::setReaderStatusType(const QString &value)
{
    if (!storeIfChanged(m_readerStatusType, value))
        return;
    emit readerStatusTypeChanged(m_readerStatusType);

    // The comparison is exact and case-sensitive, so "Cherry" would not offer the switch.
    const bool available = m_readerStatusType == keyboardReaderType;
    if (storeIfChanged(m_writeVekaNumberToKeyboardOnCardAvailable, available))
        emit writeVekaNumberToKeyboardOnCardAvailableChanged(m_writeVekaNumberToKeyboardOnCardAvailable);
}

// Stores the choice whether or not the reader offers it; a change of reader type leaves it
// untouched as well.
void SettingsViewModel::setWriteVekaNumberToKeyboardOnCard(bool value)
{
    if (storeIfChanged(m_writeVekaNumberToKeyboardOnCard, value))
        emit writeVekaNumberToKeyboardOnCardChanged(m_writeVekaNumberToKeyboardOnCard);
}

void SettingsViewModel::setNotificationsEnabled(bool value)
{
    qCDebug(settingsViewModelLogging).nospace() << "setNotificationsEnabled(" << value << ")";
    // Both values are computed from the flag, so they have to be read before it is overwritten;
    // afterwards the former ones are gone.
    const QString status = notificationStatus();
    const QString message = notificationStatusMessage();
    if (storeIfChanged(m_notificationsEnabled, value)) {
        emit notificationsEnabledChanged(m_notificationsEnabled);
        // Switching on while the server answers moves the status from "" to "ok" and also changes
        // the text, so both signals follow.
        announceNotificationStatus(status, message);
    }
}

void SettingsViewModel::setNotificationServerAnswers(bool value)
{
    const QString status = notificationStatus();
    const QString message = notificationStatusMessage();
    // While notifications are switched off, the new answer is stored but neither status nor text
    // changes, so nothing is announced. It shows once they are switched on.
    if (storeIfChanged(m_notificationServerAnswers, value))
        announceNotificationStatus(status, message);
}

// Must run after the flag is stored, with the values read before. Status and text are compared
// separately, and each signal goes out only for a real difference.
void SettingsViewModel::announceNotificationStatus(const QString &statusBefore, const QString &messageBefore)
{
    if (notificationStatus() != statusBefore)
        emit notificationStatusChanged(notificationStatus());
    if (notificationStatusMessage() != messageBefore)
        emit notificationStatusMessageChanged(notificationStatusMessage());
}

QString SettingsViewModel::notificationStatus() const
{
    // The switch outranks the server: off gives an empty status even if no server answers.
    if (!m_notificationsEnabled)
        return QString();
    return m_notificationServerAnswers ? QStringLiteral("ok") : QStringLiteral("error");
}

QString SettingsViewModel::notificationStatusMessage() const
{
    if (!m_notificationsEnabled)
        return tr("Notifications are switched off in Vumo.");
    return m_notificationServerAnswers ? tr("The desktop shows notifications.")
                                       : tr("No notification server answers on this desktop.");
}

void SettingsViewModel::setUseSystemProxy(bool value)
{
    // Leaves the other proxy switch alone; the caller has to switch that one off first if both
    // must not show as on.
    if (storeIfChanged(m_useSystemProxy, value))
        emit useSystemProxyChanged(m_useSystemProxy);
}

void SettingsViewModel::setUseNoProxy(bool value)
{
    if (storeIfChanged(m_useNoProxy, value))
        emit useNoProxyChanged(m_useNoProxy);
}
