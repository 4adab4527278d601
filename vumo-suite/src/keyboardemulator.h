#pragma once

#include <QString>

// Types text into the program that has the keyboard focus.
class KeyboardEmulator
{
public:
    // Types the digits of the text, in order, each key pressed and released.
    // Other characters are skipped: a typed stand-in would change the number
    // the receiving program gets. Nothing is typed after the last digit.
    void sendKeySequence(const QString &text) const;
};
