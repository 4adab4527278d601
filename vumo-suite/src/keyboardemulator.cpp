/*
 * Turns the decimal digits of a text into XTest key taps, one after another, and stops at the
 * first tap that fails.
 */
#include "keyboardemulator.h"

#include <keyboard/xtestkeyboard.h>

#include <X11/keysym.h>

void KeyboardEmulator::sendKeySequence(const QString &text) const
{
    if (text.isEmpty())
        return;
    keyboard::XTestKeyboard keyboard;
    for (const QChar character : text) {
        const ushort code = character.unicode();
        if (code < '0' || code > '9')
            continue;
        // The digit keysyms are consecutive: '7' gives XK_0 + 7, which is XK_7.
        if (!keyboard.tapKey(XK_0 + (code - '0')))
            break;
    }
}
