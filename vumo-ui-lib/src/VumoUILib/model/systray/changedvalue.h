#pragma once

// The setters of the tray view models announce a value only when it changed.
// storeIfChanged writes the new value and reports whether the caller must emit.
template <typename T>
bool storeIfChanged(T &stored, const T &value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}
