/*
 * Declares the state behind the settings page as Qt properties, most of them backed by one member
 * each. Writers call the setters, and the page reads the getters and follows the change signals.
 * The notification status and its text have no member: they are computed from the notification
 * switch and the server flag. The availability of the keyboard switch has no setter, as it comes
 * from the reader type.
 */
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

// Declares the category for code that includes this header; the definition stands in the source
// file.
Q_DECLARE_LOGGING_CATEGORY(settingsViewModelLogging)

// What the settings page of the tray popup shows: the card switches, the
// proxy choice, the notification switch and four status lights. The page
// only reads it; the configuration model and the setting service write it.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool switchToPatientOnCard READ switchToPatientOnCard WRITE setSwitchToPatientOnCard NOTIFY switchToPatientOnCardChanged)
    Q_PROPERTY(bool openSearchBarOnCard READ openSearchBarOnCard WRITE setOpenSearchBarOnCard NOTIFY openSearchBarOnCardChanged)
    Q_PROPERTY(bool writeVekaNumberToKeyboardOnCardAvailable READ writeVekaNumberToKeyboardOnCardAvailable NOTIFY writeVekaNumberToKeyboardOnCardAvailableChanged)
    Q_PROPERTY(bool writeVekaNumberToKeyboardOnCard READ writeVekaNumberToKeyboardOnCard WRITE setWriteVekaNumberToKeyboardOnCard NOTIFY writeVekaNumberToKeyboardOnCardChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(QString notificationStatus READ notificationStatus NOTIFY notificationStatusChanged)
    Q_PROPERTY(QString notificationStatusMessage READ notificationStatusMessage NOTIFY notificationStatusMessageChanged)
    Q_PROPERTY(bool useSystemProxy READ useSystemProxy WRITE setUseSystemProxy NOTIFY useSystemProxyChanged)
    Q_PROPERTY(bool useNoProxy READ useNoProxy WRITE setUseNoProxy NOTIFY useNoProxyChanged)
    Q_PROPERTY(QString readerStatus READ readerStatus WRITE setReaderStatus NOTIFY readerStatusChanged)
    Q_PROPERTY(QString readerStatusType READ readerStatusType WRITE setReaderStatusType NOTIFY readerStatusTypeChanged)
    Q_PROPERTY(QString readerStatusMessage READ readerStatusMessage WRITE setReaderStatusMessage NOTIFY readerStatusMessageChanged)
    Q_PROPERTY(QString contextStatus READ contextStatus WRITE setContextStatus NOTIFY contextStatusChanged)
    Q_PROPERTY(QString contextStatusMessage READ contextStatusMessage NOTIFY contextStatusMessageChanged)
    Q_PROPERTY(QString myvaccinesStatus READ myvaccinesStatus WRITE setMyvaccinesStatus NOTIFY myvaccinesStatusChanged)
    Q_PROPERTY(QString myvaccinesStatusMessage READ myvaccinesStatusMessage WRITE setMyvaccinesStatusMessage NOTIFY myvaccinesStatusMessageChanged)
    Q_PROPERTY(QString vekaStatus READ vekaStatus WRITE setVekaStatus NOTIFY vekaStatusChanged)
    Q_PROPERTY(QString vekaStatusMessage READ vekaStatusMessage WRITE setVekaStatusMessage NOTIFY vekaStatusMessageChanged)

public:
    // Sends no signals and leaves the members at the defaults below, so the status lights are
    // empty rather than "ok" until reset() or a report sets them.
    explicit SettingsViewModel(QObject *parent = nullptr);
    ~SettingsViewModel() override;

    // Back to the neutral look: switches off, status lights "ok" without
    // messages. Reader type, keyboard switch, notifications and proxy stay.
    void reset();

    // Like the other setters for single values, sends its signal only if the value differs from
    // the stored one.
    void setSwitchToPatientOnCard(bool value);
    void setOpenSearchBarOnCard(const bool &value);
    // The text is stored as given, without a check against a list of known states. The
    // configuration model's tests use "ok", "warning" and "error".
    void setReaderStatus(const QString &value);
    void setReaderStatusMessage(const QString &value);
    void setContextStatus(const QString &value);
    // The property behind this text has no WRITE, so QML cannot assign it; it changes through C++
    // calls and reset().
    void setContextStatusMessage(const QString &value);
    void setMyvaccinesStatus(const QString &value);
    void setMyvaccinesStatusMessage(const QString &value);
    void setVekaStatus(const QString &value);
    void setVekaStatusMessage(const QString &value);
    // Also decides whether the keyboard switch is offered: only for "cherry".
    void setReaderStatusType(const QString &value);
    // Does not look at the availability, so the choice may be true while the page does not offer
    // the switch. Code that acts on it has to look at both values.
    void setWriteVekaNumberToKeyboardOnCard(bool value);
    // QML cannot write this property, as it has no WRITE. A change may also move the notification
    // status and its text, which are then announced after the switch itself.
    void setNotificationsEnabled(bool value);
    // Whether the desktop's notification server answers; with the switch it
    // makes the notification light.
    void setNotificationServerAnswers(bool value);
    // Independent of setUseNoProxy: neither setter clears the other value, so keeping the two
    // exclusive is up to the caller.
    void setUseSystemProxy(bool value);
    void setUseNoProxy(bool value);

    bool switchToPatientOnCard() const { return m_switchToPatientOnCard; }
    bool openSearchBarOnCard() const { return m_openSearchBarOnCard; }
    bool writeVekaNumberToKeyboardOnCard() const { return m_writeVekaNumberToKeyboardOnCard; }
    // True exactly while the last reader type set was "cherry".
    bool writeVekaNumberToKeyboardOnCardAvailable() const { return m_writeVekaNumberToKeyboardOnCardAvailable; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    // "ok" while notifications reach the desktop, "error" while no server
    // answers, "" while the user switched them off.
    QString notificationStatus() const;
    // Has a text in all three cases, also while notifications are off and the status is empty.
    QString notificationStatusMessage() const;
    bool useSystemProxy() const { return m_useSystemProxy; }
    bool useNoProxy() const { return m_useNoProxy; }
    // The references stay tied to the members, so a kept reference shows later values; copy the
    // string to hold on to a state.
    const QString &readerStatus() const { return m_readerStatus; }
    const QString &readerStatusType() const { return m_readerStatusType; }
    const QString &readerStatusMessage() const { return m_readerStatusMessage; }
    const QString &contextStatus() const { return m_contextStatus; }
    const QString &contextStatusMessage() const { return m_contextStatusMessage; }
    const QString &myvaccinesStatus() const { return m_myvaccinesStatus; }
    const QString &myvaccinesStatusMessage() const { return m_myvaccinesStatusMessage; }
    const QString &vekaStatus() const { return m_vekaStatus; }
    const QString &vekaStatusMessage() const { return m_vekaStatusMessage; }

signals:
    void switchToPatientOnCardChanged(bool switchToPatientOnCard);
    void openSearchBarOnCardChanged(bool openSearchBarOnCard);
    void writeVekaNumberToKeyboardOnCardChanged(bool writeVekaNumberToKeyboardOnCard);
    // Follows readerStatusTypeChanged, so a listener to that signal still reads the former
    // availability.
    void writeVekaNumberToKeyboardOnCardAvailableChanged(bool writeVekaNumberToKeyboardOnCardAvailable);
    void notificationsEnabledChanged(bool notificationsEnabled);
    // Sent by a change of either notification flag, but only if the computed status really
    // differs.
    void notificationStatusChanged(QString notificationStatus);
    void notificationStatusMessageChanged(QString notificationStatusMessage);
    void useSystemProxyChanged(bool useSystemProxy);
    void useNoProxyChanged(bool useNoProxy);
    void readerStatusChanged(QString readerStatus);
    void readerStatusTypeChanged(QString readerStatusType);
    void readerStatusMessageChanged(QString readerStatusMessage);
    void contextStatusChanged(QString contextStatus);
    void contextStatusMessageChanged(QString contextStatusMessage);
    void myvaccinesStatusChanged(QString myvaccinesStatus);
    void myvaccinesStatusMessageChanged(QString myvaccinesStatusMessage);
    void vekaStatusChanged(QString vekaStatus);
    void vekaStatusMessageChanged(QString vekaStatusMessage);

private:
    // Takes the status and text as they were before a flag changed, because neither is stored
    // anywhere.
    void announceNotificationStatus(const QString &statusBefore, const QString &messageBefore);

    bool m_switchToPatientOnCard = false;
    bool m_openSearchBarOnCard = false;
    bool m_writeVekaNumberToKeyboardOnCard = false;
    // Fits the empty reader type at the start; both change only in setReaderStatusType.
    bool m_writeVekaNumberToKeyboardOnCardAvailable = false;
    // Off at the start, so the status is "" although the server flag starts as true; switching on
    // before the first server report gives "ok".
    bool m_notificationsEnabled = false;
    // Until the first report nothing speaks against the server.
    bool m_notificationServerAnswers = true;
    bool m_useSystemProxy = false;
    bool m_useNoProxy = false;
    QString m_readerStatus;
    // Survives reset(), and with it the availability derived from it, so the two cannot drift
    // apart there.
    QString m_readerStatusType;
    QString m_readerStatusMessage;
    QString m_contextStatus;
    QString m_contextStatusMessage;
    QString m_myvaccinesStatus;
    QString m_myvaccinesStatusMessage;
    QString m_vekaStatus;
    QString m_vekaStatusMessage;
};
