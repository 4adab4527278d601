#include "keyboardlistener.h"

#include <hotkey/globalhotkeys.h>

#include <QHash>

#include <stdexcept>

Q_LOGGING_CATEGORY(keyboardListenerLogging, "ch.orlaxe.vumo.vumoui.keyboardlistener")

namespace X11KeyboardListener {

namespace {

// Qt key to X keysym. Letters map to their lower-case keysyms, the ones
// that the keyboard map names the keys by.
const QHash<quint32, quint32> &keyMap()
{
    static const QHash<quint32, quint32> map = [] {
        QHash<quint32, quint32> m;
        for (quint32 letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter)
            m.insert(letter, letter - Qt::Key_A + 0x61);
        for (quint32 digit = Qt::Key_0; digit <= Qt::Key_9; ++digit)
            m.insert(digit, digit);
        // XK_F1 to XK_F14
        for (quint32 f = 0; f < 14; ++f)
            m.insert(Qt::Key_F1 + f, 0xffbe + f);
        m.insert(Qt::Key_Space, 0x20);
        return m;
    }();
    return map;
}

// Qt modifier to X modifier mask, by the key's name: Control is the Control
// key and Meta the "Windows" key.
const QHash<quint32, quint32> &modifierMap()
{
    static const QHash<quint32, quint32> map{
        {Qt::ShiftModifier, hotkey::Shift},
        {Qt::AltModifier, hotkey::Alt},
        {Qt::ControlModifier, hotkey::Control},
        {Qt::MetaModifier, hotkey::Meta},
    };
    return map;
}

} // namespace

unsigned qtToX11(Qt::Key key)
{
    const auto it = keyMap().constFind(quint32(key));
    if (it == keyMap().constEnd())
        throw std::runtime_error("Invalid hotkey");
    return *it;
}

unsigned qtToX11(Qt::KeyboardModifiers modifiers)
{
    const auto it = modifierMap().constFind(quint32(modifiers));
    if (it == modifierMap().constEnd())
        throw std::runtime_error("Invalid hotkey modifier");
    return *it;
}

} // namespace X11KeyboardListener

KeyboardListener::KeyboardListener(QObject *parent)
    : QObject(parent)
{
}

KeyboardListener::~KeyboardListener() = default;

void KeyboardListener::setKey(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // Both conversions may throw; they come before any change.
    const unsigned keysym = X11KeyboardListener::qtToX11(key);
    const unsigned modifierMask = X11KeyboardListener::qtToX11(modifiers);

    if (!m_hotKeys) {
        m_hotKeys = new hotkey::GlobalHotKeys(QByteArray(), this);
        connect(m_hotKeys, &hotkey::GlobalHotKeys::pressed, this, &KeyboardListener::onHotKeyPressed);
    }
    m_hotKeys->release(keysym);
    if (!m_hotKeys->isConnected())
        qCDebug(keyboardListenerLogging) << "Could not install event filter";
    if (!m_hotKeys->grab(keysym, quint16(modifierMask)))
        qCDebug(keyboardListenerLogging) << "Could not register hot key";
}

bool KeyboardListener::nativeEventFilter(const QByteArray &, void *, long *)
{
    return false;
}

void KeyboardListener::onHotKeyPressed()
{
    qCDebug(keyboardListenerLogging) << "Hot key event";
    emit keyPressed();
}
