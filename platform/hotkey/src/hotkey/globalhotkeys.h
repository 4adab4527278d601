#pragma once

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QVector>

class QSocketNotifier;
struct _XCBKeySymbols;
struct xcb_connection_t;

Q_DECLARE_LOGGING_CATEGORY(globalHotKeysLogging)

namespace hotkey {

// X modifier masks of the combinations that can be grabbed.
enum Modifier : quint16 {
    Shift = 0x0001,
    Control = 0x0004,
    Alt = 0x0008,  // Mod1
    Meta = 0x0040, // Mod4, the "Windows" or "Super" key
};

// Key combinations grabbed on the root window of an X server: a press of a
// grabbed combination reaches this object whichever client has the keyboard
// focus, and goes to no other client.
//
// It talks to the server over a connection of its own, read by a socket
// notifier in the thread that created it. A combination is grabbed with its
// modifiers alone and with CapsLock, NumLock or both on, so the lock keys do
// not stop it. A held key is one press: the server's auto-repeat is ignored.
// The grabs end with the object (the server frees them with the connection).
class GlobalHotKeys : public QObject
{
    Q_OBJECT

public:
    // Connects to the display named (an empty name: the DISPLAY variable).
    explicit GlobalHotKeys(const QByteArray &displayName = QByteArray(), QObject *parent = nullptr);
    ~GlobalHotKeys() override;

    // False when there is no X server to talk to; every grab fails then.
    bool isConnected() const;

    // Grabs the key that carries the keysym with exactly the modifiers (a
    // combination of Modifier). False, with nothing grabbed, when there is no
    // server, no key on the keyboard carries the keysym or another client
    // holds the combination. A keysym can be grabbed once: grabbing it again
    // fails until it is released.
    bool grab(quint32 keysym, quint16 modifiers);
    // Releases the grab of the keysym, whatever its modifiers.
    void release(quint32 keysym);
    bool isGrabbed(quint32 keysym) const;

signals:
    // One press of a grabbed combination.
    void pressed(quint32 keysym, quint16 modifiers);

private:
    struct Grab
    {
        QVector<quint8> keycodes;
        quint16 modifiers = 0;
    };

    void readEvents();
    void keyPressed(quint8 keycode, quint32 time);
    void keyReleased(quint8 keycode, quint32 time);
    void ungrabKeycodes(const QVector<quint8> &keycodes, quint16 modifiers);
    QVector<quint16> lockVariants(quint16 modifiers) const;
    quint16 findNumLockMask();

    xcb_connection_t *m_connection = nullptr;
    _XCBKeySymbols *m_keySymbols = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    QSocketNotifier *m_notifier = nullptr;
    QHash<quint32, Grab> m_grabs;
    // Keys of grabbed combinations that are down.
    QVector<quint8> m_held;
    // The server's auto-repeat sends a release and a press of the held key
    // with one time stamp; the release is remembered to know the press.
    quint8 m_lastReleasedKeycode = 0;
    quint32 m_lastReleaseTime = 0;
};

} // namespace hotkey
