/*
 * Turns keysyms into fake key events on one X connection. A null m_display stands for every failed
 * start, and each method tests it first. Taps are queued by Xlib, so a caller that needs them
 * handled calls sync() after tapKey().
 */
#include "keyboard/xtestkeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

Q_LOGGING_CATEGORY(keyboardLogging, "ch.orlaxe.vumo.platform.keyboard")

namespace keyboard {

XTestKeyboard::XTestKeyboard(const QByteArray &displayName)
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) {
        qCWarning(keyboardLogging).noquote() << "Cannot type: no X display"
                                             << (displayName.isEmpty() ? qgetenv("DISPLAY") : displayName);
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
        qCWarning(keyboardLogging) << "Cannot type: the X server has no XTest extension";
        // Leaves the same state as a failed connection: isOpen() is false and the destructor has
        // nothing to close.
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

XTestKeyboard::~XTestKeyboard()
{
    if (m_display) {
        sync();
        XCloseDisplay(m_display);
    }
}

bool XTestKeyboard::tapKey(quint32 keysym)
{
    if (!m_display)
        return false;
    // Xlib answers 0 for a keysym that is on no key, and 0 is never a valid keycode.
    const KeyCode code = XKeysymToKeycode(m_display, KeySym(keysym));
    if (code == 0) {
        qCWarning(keyboardLogging) << "The keymap has no key for keysym" << Qt::hex << keysym;
        return false;
    }
    // Without the release the server would keep the key held.
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    return true;
}

void XTestKeyboard::sync()
{
    if (m_display)
        XSync(m_display, False);
}

} // namespace keyboard
