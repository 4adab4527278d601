#pragma once

// The view models' setters store a value and announce it only when it
// differs from the stored one; QString, list and map equality decide (a null
// and an empty text count as equal).

namespace model {

template <typename T>
bool updateValue(T &stored, const T &value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}

} // namespace model
