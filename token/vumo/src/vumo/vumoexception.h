#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace vumo {

// A failure of the token layer: a text and the device API return code
// where there is one (else 0).
class VumoException : public std::runtime_error
{
public:
    explicit VumoException(const QString &text, int32_t code = 0);
    int32_t code() const { return m_code; }

private:
    int32_t m_code;
};

// An operation needed the user's PIN log-in and the log-in failed.
class VumoForbiddenException : public VumoException
{
public:
    using VumoException::VumoException;
};

} // namespace vumo
